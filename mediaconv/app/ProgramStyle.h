#pragma once
// The program's look: the "Sapphire Kamri" style sheet among the program's resources on Qt's
// Fusion style, light by default and in a dark variant of the same sheet when the desktop asks
// for a dark colour scheme.

#include <QString>
#include <QStringList>

class QApplication;

namespace mc::app {

enum class ColorScheme { Light, Dark };

/// The colour scheme the desktop asks for: Qt's own reading of it where Qt has one, else the
/// freedesktop settings portal ("org.freedesktop.appearance" "color-scheme"), a GTK_THEME that
/// ends in ":dark", or a dark window colour in the platform's palette. Light when none tells.
ColorScheme DesktopColorScheme();

/// The dark variant of `sheet`: every colour replaced by its dark counterpart, text colours
/// ("color", "selection-color") from one table, backgrounds, borders and gradients from
/// another. Colours that neither table knows stay and are listed in `unmapped` (when given).
QString DarkVariant(const QString& sheet, QStringList* unmapped = nullptr);

/// The program's style sheet for `scheme` (empty when the resource is missing).
QString ProgramStyleSheet(ColorScheme scheme);

/// Gives `app` the Fusion style, the style sheet for `scheme` and, for the dark scheme, a dark
/// palette for what the sheet does not draw (standard dialogs, check marks, tool tips).
void ApplyProgramStyle(QApplication& app, ColorScheme scheme);

} // namespace mc::app
