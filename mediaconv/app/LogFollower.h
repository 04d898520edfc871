#pragma once
// The log panel's scrolling: it follows new lines while its view is at the last line, stops
// following once the user scrolls up (mouse, wheel or keys), and follows again when the user
// comes back to the last line. The panel also takes the keyboard focus (Tab, a click), so that
// the arrow keys, Page Up/Down and Ctrl+Home/End move through it.

#include <QObject>

class QPlainTextEdit;

namespace mc::app {

class LogFollower : public QObject {
    Q_OBJECT
public:
    /// Follows `view` (not owned; the follower is its child and goes with it).
    explicit LogFollower(QPlainTextEdit* view);
    /// Whether new lines are followed: the view shows the last line.
    bool Following() const;

private:
    void rangeChanged(int minimum, int maximum);

    QPlainTextEdit* m_view;
    int m_lastMaximum = 0; // the end of the range before its latest change
};

} // namespace mc::app
