#pragma once
// Where the program keeps its files: the program's folder (the executable's folder) when it is
// writable, else the user's application data folder, so presets and watermark working files work
// for a system-wide installation too.

#include <QString>

namespace mc::app {

/// The executable's folder with a trailing "/".
QString ProgramFolder();

/// `programFolder` when a file can be created in it, else `appDataFolder` (created when
/// missing). Both arguments and the result end with "/".
QString ChooseWorkingFolder(const QString& programFolder, const QString& appDataFolder);

/// ChooseWorkingFolder of the executable's folder and QStandardPaths::AppDataLocation.
QString WorkingFolder();

/// The FFmpeg libraries' folder next to the program: ProgramFolder() + "LibAV".
QString LibAVFolder();

/// Deletes `path` with everything in it, depth first. A symbolic link (also `path` itself) is
/// removed as a link; its target is never entered or touched. Entries that cannot be deleted
/// stay; a folder that is not empty then stays too. Returns true when `path` is gone.
bool RemoveTreeNoFollow(const QString& path);

} // namespace mc::app
