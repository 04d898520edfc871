#pragma once
// Input rules of the two custom frame size boxes (width and height): typed characters other than
// the digits 0 to 9 are dropped with a message, and leaving a box that holds a whole number of 0
// or less shows the same message. Watch a QLineEdit with installEventFilter.

#include <QObject>
#include <QString>
#include <functional>

namespace mc {

class FrameSizeKeyFilter : public QObject {
    Q_OBJECT
public:
    /// `refuse` shows the message; it is called once per refused key or box.
    FrameSizeKeyFilter(std::function<void()> refuse, QObject* parent = nullptr);

    /// Whether a typed character reaches the box: digits and the control characters (Backspace,
    /// Enter, Tab, Escape ...); every other printable character is dropped.
    static bool CharAccepted(QChar c);
    /// Whether a text pasted into the box is accepted: digits only.
    static bool PasteAccepted(const QString& text);
    /// Whether leaving a box with `text` shows the message: the text, trimmed of blanks, reads as
    /// a signed 32-bit whole number of 0 or less. Text that is no such number passes.
    static bool TextRefusedOnLeave(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_refuse;
};

} // namespace mc
