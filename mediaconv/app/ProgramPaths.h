#pragma once
// The program's own folders and the removal of its working folder at exit. (Where setting.json
// and tmp live is decided by mc::ProgramDataFolder of the watermark module.)

#include <QString>

namespace mc::app {

/// The executable's folder with a trailing "/".
QString ProgramFolder();

/// The FFmpeg libraries' folder next to the program: ProgramFolder() + "LibAV".
QString LibAVFolder();

/// Deletes `path` with everything in it, depth first. A symbolic link (also `path` itself) is
/// removed as a link; its target is never entered or touched. Entries that cannot be deleted
/// stay; a folder that is not empty then stays too. Returns true when `path` is gone.
bool RemoveTreeNoFollow(const QString& path);

} // namespace mc::app
