#pragma once
// The font dialog of the watermark editor: face, style and size of a text watermark together
// with its colour, which the conversion draws the text in.

#include <QColor>
#include <QDialog>
#include <QFont>

class QFontDialog;
class QPushButton;

class TWaterFontDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWaterFontDialog(QWidget* parent = nullptr);

    void SetChosen(const QFont& font, const QColor& color);
    QFont ChosenFont() const;
    QColor ChosenColor() const { return m_color; }

    /// Shows the dialog modally starting from `font` and `color`; on OK both take the choice and
    /// the result is true.
    static bool Choose(QWidget* parent, QFont& font, QColor& color);

private:
    void chooseColor();
    void showColor();

    QFontDialog* m_fonts = nullptr;
    QPushButton* m_colorButton = nullptr;
    QColor m_color = Qt::red;
};
