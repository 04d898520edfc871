/*
 * Builds a group box of radio buttons whose ids in a QButtonGroup equal their item indexes, so the
 * checked id serves directly as the group's value. SetItems fills the grid and the button list;
 * InsertAfter later lays the same grid out again as one row with other widgets between the
 * buttons. A newly chosen item is reported through the button group's toggle signal, while
 * SetItemIndex itself reports a cleared choice.
 */
#include "RadioGroup.h"

#include <QGridLayout>
#include <QSlider>

#include <algorithm>

namespace mc {

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), m_group(this) {
    // A switch toggles two buttons, the one left and the one entered. The one left is ignored
    // here, so listeners get one signal per change.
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
    // Rounded up: 7 items in 3 columns give 3 rows, and item 4 then lands in row 4 % 3 = 1, column
    // 4 / 3 = 1.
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

void RadioGroup::InsertAfter(int index, const QList<QWidget*>& widgets) {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid || index < 0 || index >= Count())
        return;
    // The row starts as the buttons alone and is kept between calls, so a second call finds the
    // widgets of the first still in place.
    if (m_cells.empty())
        m_cells.assign(m_buttons.begin(), m_buttons.end());
    auto at = std::find(m_cells.begin(), m_cells.end(), m_buttons[index]) + 1;
    for (QWidget* w : widgets)
        at = m_cells.insert(at, w) + 1;
    for (QWidget* w : m_cells)
        grid->removeWidget(w);
    // SetItems gave its columns equal stretch; that is cleared so that the first slider's column
    // alone takes the spare room.
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnStretch(c, 0);
    bool stretched = false;
    for (int c = 0; c < static_cast<int>(m_cells.size()); ++c) {
        QWidget* w = m_cells[c];
        grid->addWidget(w, 0, c);
        w->show();
        if (!stretched && qobject_cast<QSlider*>(w)) {
            grid->setColumnStretch(c, 1);
            stretched = true;
        }
    }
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
        // An exclusive button group does not let its checked button be unchecked, so exclusivity
        // is lifted for this one step. The toggle handler ignores unchecking, hence the explicit
        // signal with -1.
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
