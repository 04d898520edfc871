#pragma once
// A stand-in for the login manager (org.freedesktop.login1.Manager) on a private bus started
// for the test: it records Inhibit, Suspend and PowerOff calls, hands out the read end of a pipe
// as the inhibitor (the lock is held while the caller keeps its end open), and can refuse.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <poll.h>
#include <unistd.h>

namespace mc::app::test {

class FakeLogin : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList calls;      ///< "Inhibit sleep:idle block", "PowerOff true" ...
    QString refusal;        ///< when set, Suspend and PowerOff answer with this error
    std::vector<int> locks; ///< our ends of the inhibitors handed out

    ~FakeLogin() override {
        for (int fd : locks)
            ::close(fd);
    }
    /// True while the caller keeps the inhibitor `i` open.
    bool held(size_t i) const {
        if (i >= locks.size())
            return false;
        pollfd p{locks[i], POLLIN, 0};
        return ::poll(&p, 1, 0) == 0; // the other end closed: readable (end of file)
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        calls << QStringLiteral("Inhibit %1 %2 %3").arg(what, mode, who);
        (void)why;
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        locks.push_back(fds[0]);
        QDBusUnixFileDescriptor theirs(fds[1]); // a copy of it goes to the caller
        ::close(fds[1]);
        return theirs;
    }
    void Suspend(bool interactive) { power(QStringLiteral("Suspend"), interactive); }
    void PowerOff(bool interactive) { power(QStringLiteral("PowerOff"), interactive); }

private:
    void power(const QString& name, bool interactive) {
        calls << name + (interactive ? QStringLiteral(" true") : QStringLiteral(" false"));
        if (!refusal.isEmpty())
            sendErrorReply(QStringLiteral("org.freedesktop.login1.OperationInProgress"), refusal);
    }
};

/// A private message bus for one test, ended with it.
class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    /// The bus's address; empty when no bus could be started.
    const QString& Address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace mc::app::test
