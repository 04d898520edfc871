/*
 * Forwards log lines from whichever thread logs them to the thread owning the QObject. The
 * receiver callback copies what it needs under the shared mutex and posts it; the queued call
 * emits logLine only if the object is still bound.
 */
#include "QtLoggerEvents.h"

#include "FFLogger.h"

#include <QMetaObject>

#include <mutex>

namespace mc::engine {

struct QtLoggerEvents::Shared {
    std::mutex mutex;
    QtLoggerEvents* receiver = nullptr;
};

QtLoggerEvents::QtLoggerEvents(QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->receiver = this;
    std::weak_ptr<Shared> weak = m_shared;
    m_receiverId = FFLogger::instance().AddReceiver([weak](const TLogLine& line) {
        auto s = weak.lock();
        if (!s)
            return;
        std::lock_guard<std::mutex> lock(s->mutex);
        if (!s->receiver)
            return;
        QtLoggerEvents* r = s->receiver;
        // Values are copied because the queued call runs after the callback, and its reference to
        // the line, has ended.
        const qulonglong tid = line.ThreadId;
        const int level = line.Level;
        // The raw text stands in when no formatted line was made.
        const QString text = QString::fromStdString(line.Line.empty() ? line.Text : line.Line);
        QMetaObject::invokeMethod(
            r,
            [r, tid, level, text] {
                if (r->isBound())
                    emit r->logLine(tid, level, text);
            },
            Qt::QueuedConnection);
    });
}

QtLoggerEvents::~QtLoggerEvents() {
    unbind();
}

void QtLoggerEvents::unbind() {
    // The zeroed id makes a second call harmless, as when the destructor follows an explicit
    // unbind(). The mutex is not yet taken, since a running callback may hold it.
    if (m_receiverId > 0) {
        FFLogger::instance().RemoveReceiver(m_receiverId);
        m_receiverId = 0;
    }
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->receiver = nullptr;
}

bool QtLoggerEvents::isBound() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->receiver != nullptr;
}

} // namespace mc::engine
