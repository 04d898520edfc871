#include "RadioGroup.h"

#include <QGridLayout>

namespace mc {

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), m_group(this) {
    connect(&m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit ItemIndexChanged(id);
    });
}

RadioGroup::RadioGroup(const QString& objectName, const QString& title, const QStringList& items,
                       int columns, QWidget* parent)
    : RadioGroup(parent) {
    setObjectName(objectName);
    setTitle(title);
    SetItems(items, columns);
}

void RadioGroup::SetItems(const QStringList& items, int columns) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    const int count = static_cast<int>(items.size());
    const int cols = columns > 0 ? columns : 1;
    const int rows = (count + cols - 1) / cols;
    // Buttons made after the rest of the window still come right after their group in the tab
    // order; Qt orders only widgets that take the focus, which a plain group box does not.
    const Qt::FocusPolicy policy = focusPolicy();
    setFocusPolicy(Qt::TabFocus);
    QWidget* before = this;
    for (int i = 0; i < count; ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setObjectName(objectName() + "_" + QString::number(i));
        m_group.addButton(b, i);
        m_buttons.push_back(b);
        grid->addWidget(b, rows > 0 ? i % rows : 0, rows > 0 ? i / rows : i);
        QWidget::setTabOrder(before, b);
        before = b;
    }
    setFocusPolicy(policy);
    for (int c = 0; c < cols; ++c)
        grid->setColumnStretch(c, 1);
}

int RadioGroup::ItemIndex() const {
    return m_group.checkedId();
}

void RadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < Count()) {
        m_buttons[index]->setChecked(true);
        return;
    }
    if (QAbstractButton* b = m_group.checkedButton()) {
        m_group.setExclusive(false);
        b->setChecked(false);
        m_group.setExclusive(true);
        emit ItemIndexChanged(-1);
    }
}

QString RadioGroup::ItemText(int index) const {
    return index >= 0 && index < Count() ? m_buttons[index]->text() : QString();
}

QRadioButton* RadioGroup::Button(int index) const {
    return index >= 0 && index < Count() ? m_buttons[index] : nullptr;
}

void RadioGroup::SetInline(int indent) {
    if (layout())
        layout()->setContentsMargins(indent, 0, 0, 0);
    setStyleSheet("QGroupBox { border: none; margin: 0; padding: 0; } "
                  "QGroupBox::title { height: 0; }");
}

} // namespace mc
