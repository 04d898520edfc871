#pragma once
// The login manager (systemd-logind, org.freedesktop.login1 on the system bus) as the window
// uses it for unattended batches: an inhibitor that keeps the machine from suspending and the
// screen from idling into sleep while jobs run, and suspending or powering off after a batch.
// Every call is asynchronous, so the window never waits for the bus. Without a bus or a login
// manager nothing is held and the power actions report their refusal.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace mc::app {

class LoginManager : public QObject {
    Q_OBJECT
public:
    /// Talks to the login manager on `bus` (the system bus in the program, a private bus in
    /// the tests).
    explicit LoginManager(QDBusConnection bus, QObject* parent = nullptr);
    /// Lets an inhibitor that is held go.
    ~LoginManager() override;

    /// Asks for the "sleep:idle" inhibitor in block mode, `why` as its reason; held until
    /// ReleaseInhibitor(). Asking again while one is held or asked for does nothing.
    void HoldInhibitor(const QString& why);
    /// Lets the inhibitor go (also one whose answer has not arrived yet).
    void ReleaseInhibitor();
    /// True while the login manager's inhibitor is held.
    bool InhibitorHeld() const { return m_lock.isValid(); }

    enum class PowerAction { Suspend, PowerOff };
    /// Asks the login manager to suspend or power off the machine (interactive: the login
    /// manager may ask the user for permission). The answer comes as PowerActionAnswered.
    void RequestPowerAction(PowerAction action);

signals:
    /// The answer to RequestPowerAction: `error` is empty when the login manager accepted.
    void PowerActionAnswered(const QString& error);

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_lock;
    bool m_asked = false;  // an Inhibit call is under way
    bool m_wanted = false; // the inhibitor should be held when the answer comes
};

} // namespace mc::app
