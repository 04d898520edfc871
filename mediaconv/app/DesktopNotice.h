#pragma once
// A desktop notification through the freedesktop notification service of the session bus, with
// the program's icon, the desktop entry it belongs to, and one action the user can click.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace mc::app {

/// The desktop id of mediaconv's menu entry (com.tovalo.mediaconv.desktop without ".desktop"),
/// which is also the name of its installed icon.
extern const char* const kDesktopId;

/// The arguments of one org.freedesktop.Notifications.Notify call: the application name, the
/// installed icon `icon`, `summary` and `body`, the action `actionKey` labelled `actionText`
/// (none when the key is empty), and the hint "desktop-entry" naming `desktopId`.
QVariantList NoticeArguments(const QString& icon, const QString& desktopId, const QString& summary,
                             const QString& body, const QString& actionKey,
                             const QString& actionText);

/// Sends notifications and runs the action of the last one when the user picks it. Lives on the
/// user-interface thread; the action runs there.
class DesktopNotice : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotice(QObject* parent = nullptr);

    /// Shows `body` under `summary` with the action `actionText`; `onAction` runs when the user
    /// clicks it. Returns false and does nothing when the session has no notification service
    /// (no session bus, no service). Does not wait for the service's answer.
    bool Notify(const QString& summary, const QString& body, const QString& actionText,
                std::function<void()> onAction);

    /// What the service's ActionInvoked signal tells: runs the action when `id` is the last
    /// notification and `key` its action.
    void ActionInvoked(uint id, const QString& key);
    /// Makes `onAction` the action of notification `id` (what the service answered Notify); an
    /// earlier notification's action is forgotten.
    void Track(uint id, std::function<void()> onAction);

private slots:
    void onActionInvoked(uint id, const QString& key) { ActionInvoked(id, key); }

private:
    bool m_listening = false;
    uint m_id = 0;
    std::function<void()> m_onAction;
};

} // namespace mc::app
