#include "StatusSummary.h"

#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace mc::app {

StatusSummary::StatusSummary(QMainWindow* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
    connect(window->statusBar(), &QStatusBar::messageChanged, this, &StatusSummary::messageChanged);
}

void StatusSummary::Show(const QString& text) {
    m_text = text;
    m_window->statusBar()->setToolTip(text);
    if (text.isEmpty())
        m_window->statusBar()->clearMessage();
    else
        m_window->statusBar()->showMessage(text);
}

void StatusSummary::Clear() {
    Show(QString());
}

void StatusSummary::messageChanged(const QString& message) {
    // A note shown for a while, or a status tip, has gone: the summary comes back.
    if (message.isEmpty() && !m_text.isEmpty())
        m_window->statusBar()->showMessage(m_text);
}

bool StatusSummary::eventFilter(QObject* watched, QEvent* event) {
    // Leaving a menu item sends an empty status tip, which would clear the bar.
    if (watched == m_window && event->type() == QEvent::StatusTip && !m_text.isEmpty() &&
        static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
        m_window->statusBar()->showMessage(m_text);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mc::app
