#pragma once
// QtEncoderEvents: delivers FFEncoder's progress, pause and terminate events on the thread that
// owns this object (the user-interface thread), in the order the workers sent them.
//
// The constructor takes over the encoder's OnProgress, OnPaused and OnTerminate; the encoder must outlive
// this object or be stopped first. After unbind() (or destruction) nothing more is delivered,
// also no event that was already on its way.

#include "FFEncoder.h"

#include <QObject>

#include <memory>

Q_DECLARE_METATYPE(mc::engine::TProgressInfo)
Q_DECLARE_METATYPE(mc::engine::TTerminateInfo)

namespace mc::engine {

class QtEncoderEvents : public QObject {
    Q_OBJECT
public:
    explicit QtEncoderEvents(FFEncoder& encoder, QObject* parent = nullptr);
    ~QtEncoderEvents() override;

    /// Stops delivery for good: no signal is emitted after this returns. Call on the owning thread.
    void unbind();
    bool isBound() const;

signals:
    void progress(const mc::engine::TProgressInfo& info);
    /// Pause() has taken effect: every running task holds still.
    void paused();
    void terminated(const mc::engine::TTerminateInfo& info);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace mc::engine
