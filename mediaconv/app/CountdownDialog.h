#pragma once
// The dialog that counts down before the machine is suspended or powered off after a batch:
// the action's text with the seconds left, and a 取消 button.

#include <QDialog>

class QLabel;
class QTimer;

namespace mc::app {

class CountdownDialog : public QDialog {
    Q_OBJECT
public:
    /// `text` holds "%1" for the seconds left («60 秒后关机»).
    CountdownDialog(const QString& text, int seconds, QWidget* parent = nullptr);
    /// Shows the dialog modally; true when the time ran out, false when 取消 was pressed.
    bool RunOut();

private:
    void tick();
    QString m_text;
    int m_left;
    QLabel* m_label;
    QTimer* m_timer;
};

} // namespace mc::app
