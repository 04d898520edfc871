#include "LogFollower.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace mc::app {

LogFollower::LogFollower(QPlainTextEdit* view) : QObject(view), m_view(view) {
    view->setFocusPolicy(Qt::StrongFocus);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QScrollBar* bar = view->verticalScrollBar();
    m_lastMaximum = bar->maximum();
    connect(bar, &QScrollBar::rangeChanged, this, &LogFollower::rangeChanged);
}

bool LogFollower::Following() const {
    const QScrollBar* bar = m_view->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void LogFollower::rangeChanged(int, int maximum) {
    // New lines (or lines dropped at the top) change the range once they are laid out. The view
    // scrolls without telling (keys move it with the bar's signals blocked): whether it showed
    // the last line is told by where it stands against the end before the change.
    QScrollBar* bar = m_view->verticalScrollBar();
    const bool following = bar->value() >= m_lastMaximum || bar->value() >= maximum;
    m_lastMaximum = maximum;
    if (following)
        bar->setValue(maximum);
}

} // namespace mc::app
