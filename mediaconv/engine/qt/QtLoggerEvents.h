#pragma once
// QtLoggerEvents: delivers FFLogger's lines on the thread that owns this object (the
// user-interface thread), in the order they were logged. Registers itself as a receiver of
// FFLogger::instance() on construction; unbind() or destruction removes it, after which no
// line is delivered.

#include <QObject>
#include <QString>

#include <memory>

namespace mc::engine {

class QtLoggerEvents : public QObject {
    Q_OBJECT
public:
    explicit QtLoggerEvents(QObject* parent = nullptr);
    ~QtLoggerEvents() override;

    void unbind();
    bool isBound() const;

signals:
    /// One formatted line ("[source] [level] text") with the id of the thread that logged it and
    /// its level (0 quiet .. 8 trace).
    void logLine(qulonglong threadId, int level, const QString& line);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    int m_receiverId = 0;
};

} // namespace mc::engine
