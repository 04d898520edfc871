#pragma once
// The files a program is started with, as a file manager's "Open with" or the menu entry's
// "%F" passes them: local paths, or file:// addresses from launchers that pass addresses.

#include <QString>
#include <QStringList>

namespace mc::desktop {

/// The local files named by `arguments` (the command line without the program name and
/// without Qt's own options), as absolute paths in the order given. file:// addresses become
/// their paths; other addresses and arguments that begin with "-" are left out, except after
/// a "--" argument, after which every argument names a file. `workingFolder` completes
/// relative paths.
QStringList LaunchFiles(const QStringList& arguments, const QString& workingFolder);

} // namespace mc::desktop
