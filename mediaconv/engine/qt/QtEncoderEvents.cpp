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
    qRegisterMetaType<mc::engine::TProgressInfo>("mc::engine::TProgressInfo");
    qRegisterMetaType<mc::engine::TTerminateInfo>("mc::engine::TTerminateInfo");
    m_shared->receiver = this;
    std::weak_ptr<Shared> weak = m_shared;
    encoder.OnProgress = [weak](const TProgressInfo& info) {
        auto s = weak.lock();
        if (!s)
            return;
        std::lock_guard<std::mutex> lock(s->mutex);
        if (!s->receiver)
            return;
        QtEncoderEvents* r = s->receiver;
        QMetaObject::invokeMethod(
            r,
            [r, info] {
                if (r->isBound())
                    emit r->progress(info);
            },
            Qt::QueuedConnection);
    };
    encoder.OnTerminate = [weak](const TTerminateInfo& info) {
        auto s = weak.lock();
        if (!s)
            return;
        std::lock_guard<std::mutex> lock(s->mutex);
        if (!s->receiver)
            return;
        QtEncoderEvents* r = s->receiver;
        QMetaObject::invokeMethod(
            r,
            [r, info] {
                if (r->isBound())
                    emit r->terminated(info);
            },
            Qt::QueuedConnection);
    };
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
