/*
 * Hands encoder events from worker threads to the thread that owns the QObject. Each callback
 * locks the shared state, checks that a receiver is still set and posts a queued call; that call
 * checks again before it emits, so an unbind() in between silences events already in the queue.
 */
#include "QtEncoderEvents.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>

namespace mc::engine {

// Shared between this object and the encoder's callbacks, which may outlive it.
struct QtEncoderEvents::Shared {
    std::mutex mutex;
    QtEncoderEvents* receiver = nullptr; // null once unbound
};

QtEncoderEvents::QtEncoderEvents(FFEncoder& encoder, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
    // Signals with these argument types can cross threads by queued connection only once the types
    // are registered.
    qRegisterMetaType<mc::engine::TProgressInfo>("mc::engine::TProgressInfo");
    qRegisterMetaType<mc::engine::TTerminateInfo>("mc::engine::TTerminateInfo");
    m_shared->receiver = this;
    // Callbacks left in the encoder hold no ownership, so after destruction lock() yields null and
    // they return.
    std::weak_ptr<Shared> weak = m_shared;
    // Each event is posted to this object's thread and emitted there unless unbound by then.
    auto post = [weak](auto signal) {
        return [weak, signal](const auto&... info) {
            auto s = weak.lock();
            if (!s)
                return;
            // Held until the call is posted, so the destructor's unbind() waits and r stays valid
            // here.
            std::lock_guard<std::mutex> lock(s->mutex);
            if (!s->receiver)
                return;
            QtEncoderEvents* r = s->receiver;
            QMetaObject::invokeMethod(
                r,
                [r, signal, info...] {
                    // isBound() releases the mutex before the emit, so a slot may itself call
                    // unbind().
                    if (r->isBound())
                        emit(r->*signal)(info...);
                },
                Qt::QueuedConnection);
        };
    };
    encoder.OnProgress = post(&QtEncoderEvents::progress);
    encoder.OnPaused = post(&QtEncoderEvents::paused);
    encoder.OnTerminate = post(&QtEncoderEvents::terminated);
}

QtEncoderEvents::~QtEncoderEvents() {
    unbind();
}

void QtEncoderEvents::unbind() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->receiver = nullptr;
}

bool QtEncoderEvents::isBound() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->receiver != nullptr;
}

} // namespace mc::engine
