/*
 * Sends a desktop notification over the session bus and runs a callback when the user clicks its
 * action. Notify checks that a service can answer, subscribes to the ActionInvoked signal and
 * sends the call without waiting. The reply brings the notification's id, which Track stores
 * together with the callback. A later signal is compared with that id, so a click counts only once
 * the reply has been handled.
 */
#include "DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace mc::app {

const char* const kDesktopId = "com.tovalo.mediaconv";

namespace {
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kOpenFolderKey = "open-folder";
} // namespace

QVariantList NoticeArguments(const QString& icon, const QString& desktopId, const QString& summary,
                             const QString& body, const QString& actionKey,
                             const QString& actionText) {
    QStringList actions;
    if (!actionKey.isEmpty())
        actions << actionKey << actionText;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopId);
    // D-Bus matches argument types strictly, hence the casts: an unsigned 0 replaces no earlier
    // notification, and a signed -1 leaves the display time to the service.
    return {QStringLiteral("mediaconv"), uint(0), icon, summary, body, actions, hints, int(-1)};
}

DesktopNotice::DesktopNotice(QObject* parent) : QObject(parent) {}

bool DesktopNotice::Notify(const QString& summary, const QString& body, const QString& actionText,
                           std::function<void()> onAction) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QLatin1String(kService);
    // A service the bus starts on demand counts too.
    if (!bus.interface()->isServiceRegistered(service).value() &&
        !bus.interface()->activatableServiceNames().value().contains(service))
        return false;
    // A failed connect leaves the flag false, so the next Notify tries again.
    if (!m_listening)
        m_listening =
            bus.connect(service, QLatin1String(kPath), service, QStringLiteral("ActionInvoked"),
                        this, SLOT(onActionInvoked(uint, QString)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, QLatin1String(kPath), service,
                                                       QStringLiteral("Notify"));
    call.setArguments(NoticeArguments(QLatin1String(kDesktopId), QLatin1String(kDesktopId), summary,
                                      body, QLatin1String(kOpenFolderKey), actionText));
    // Forgets the previous callback before the new call goes out. Until a valid reply arrives the
    // id stays 0, which ActionInvoked rejects.
    Track(0, {});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onAction = std::move(onAction)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (!reply.isError())
                    Track(reply.value(), onAction);
            });
    return true;
}

void DesktopNotice::Track(uint id, std::function<void()> onAction) {
    m_id = id;
    m_onAction = std::move(onAction);
}

void DesktopNotice::ActionInvoked(uint id, const QString& key) {
    if (id != 0 && id == m_id && key == QLatin1String(kOpenFolderKey) && m_onAction)
        m_onAction();
}

} // namespace mc::app
