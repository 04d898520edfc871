/*
 * Embeds Qt's font chooser in a dialog and adds a colour button plus OK and Cancel below it. The
 * chosen font lives in the embedded chooser and the colour in m_color, so SetChosen fills both and
 * the getters read each from its own place. Choose is the modal path: it fills a dialog on the
 * stack, runs it and reads both values back.
 */
#include "TWaterFontDialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

TWaterFontDialog::TWaterFontDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgFont1"));
    setWindowTitle(tr("字体"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    // The standard font chooser, embedded, without buttons of its own.
    m_fonts = new QFontDialog(this);
    // The system's native font dialog is a window of its own and cannot sit in this layout, so
    // Qt's widget version is required.
    m_fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // A QDialog is a top-level window by default; Qt::Widget turns it into an ordinary child.
    m_fonts->setWindowFlags(Qt::Widget);
    m_fonts->setSizeGripEnabled(false);

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(tr("颜色："), this));
    m_colorButton = new QPushButton(this);
    m_colorButton->setObjectName(QStringLiteral("btnFontColor"));
    m_colorButton->setMinimumWidth(120);
    connect(m_colorButton, &QPushButton::clicked, this, &TWaterFontDialog::chooseColor);
    colorRow->addWidget(m_colorButton);
    colorRow->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_fonts);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
    showColor();
}

void TWaterFontDialog::SetChosen(const QFont& font, const QColor& color) {
    m_fonts->setCurrentFont(font);
    m_color = color;
    showColor();
}

QFont TWaterFontDialog::ChosenFont() const {
    return m_fonts->currentFont();
}

void TWaterFontDialog::chooseColor() {
    const QColor c = QColorDialog::getColor(m_color, this, tr("文字颜色"));
    // A cancelled colour dialog returns an invalid colour; m_color then keeps its value.
    if (c.isValid()) {
        m_color = c;
        showColor();
    }
}

void TWaterFontDialog::showColor() {
    QPixmap swatch(40, 14);
    swatch.fill(m_color);
    // With a one-pixel pen drawRect covers one pixel more than the given size, so 39 x 13 just
    // fits the 40 x 14 swatch.
    QPainter(&swatch).drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
    m_colorButton->setIcon(QIcon(swatch));
    m_colorButton->setIconSize(swatch.size());
    m_colorButton->setText(m_color.name(QColor::HexRgb).toUpper());
}

bool TWaterFontDialog::Choose(QWidget* parent, QFont& font, QColor& color) {
    TWaterFontDialog dialog(parent);
    dialog.SetChosen(font, color);
    // On Cancel the caller's font and colour stay untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    font = dialog.ChosenFont();
    color = dialog.ChosenColor();
    return true;
}
