#pragma once
// A desktop notification through the freedesktop notification service of the session bus.

#include <QString>

namespace mc::app {

/// Shows `body` under `summary` as a desktop notification when the session has the
/// freedesktop notification service; returns false and does nothing when it has none (no
/// session bus, no service). Does not wait for the service's answer.
bool NotifyDesktop(const QString& summary, const QString& body);

} // namespace mc::app
