/*
 * Sends sleep-inhibitor and power requests to logind over D-Bus without blocking, and handles the
 * answers in watcher callbacks. The inhibitor lasts as long as the descriptor in m_lock stays
 * open. m_wanted records the caller's latest wish and m_asked a call under way, so holding and
 * releasing may overlap a pending answer.
 */
#include "LoginManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace mc::app {

namespace {
const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";
} // namespace

LoginManager::LoginManager(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

LoginManager::~LoginManager() = default; // the descriptor closes with m_lock

void LoginManager::HoldInhibitor(const QString& why) {
    m_wanted = true;
    // Holding again after a release, while the first call is pending, only sets m_wanted; that
    // call's answer then supplies the lock.
    if (m_asked || m_lock.isValid() || !m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("mediaconv") << why
         << QStringLiteral("block");
    m_asked = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Cleared on an error too, so a later HoldInhibitor can ask again.
        m_asked = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // Released (or the batch ended) before the answer came: the lock goes at once.
        if (!reply.isError() && m_wanted)
            m_lock = reply.value();
    });
}

void LoginManager::ReleaseInhibitor() {
    m_wanted = false;
    m_lock = QDBusUnixFileDescriptor(); // closing our copy of the descriptor lets it go
}

void LoginManager::RequestPowerAction(PowerAction action) {
    // Here the signal is emitted before this method returns, so connect to it first.
    if (!m_bus.isConnected()) {
        emit PowerActionAnswered(tr("没有系统总线, 无法联系登录管理器"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
        action == PowerAction::Suspend ? QStringLiteral("Suspend") : QStringLiteral("PowerOff"));
    call << true; // interactive
    // The watcher is a child of this object, so no callback runs after its destruction.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        emit PowerActionAnswered(reply.isError() ? reply.error().message() : QString());
    });
}

} // namespace mc::app
