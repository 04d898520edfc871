#pragma once
// Where mediaconv keeps its own files, and the removal of its working folder at exit. The
// program's folder is used while it is writable and the program is not installed (a portable
// copy, the build folder); an installed program (in a system folder of programs, or beside the
// share folder with its menu entry) and a read-only folder use the user's application data
// folder instead. That folder holds the preset file (SettingsFileIn) and the working folder of
// the watermark pictures (WorkFolderIn).

#include <QString>

namespace mc::app {

/// The folder of the running executable, without a trailing "/". Works before and after a
/// QCoreApplication exists.
QString ExecutableFolder();

/// The executable's folder with a trailing "/".
QString ProgramFolder();

/// The folder for the program's own files (setting.json, the working folder "tmp"): the
/// executable's folder when the program is not installed and a file can be created in it,
/// otherwise the application data folder of QStandardPaths::AppDataLocation, created when
/// missing. No trailing "/".
QString ProgramDataFolder();

/// ProgramDataFolder() for a program whose executable lies in `exeFolder`.
QString ProgramDataFolderFor(const QString& exeFolder);

/// The preset file in the program's data folder `dataFolder` (given with a trailing "/").
QString SettingsFileIn(const QString& dataFolder);

/// The saved job list in `dataFolder` (given with a trailing "/"): "joblist.json".
QString JobListFileIn(const QString& dataFolder);

/// The folder of the working folders in `dataFolder` (given with a trailing "/"): each running
/// program makes its own inside it (ProcessWorkFolder) and removes it at exit.
QString WorkFolderIn(const QString& dataFolder);

/// The FFmpeg libraries' folder next to the program: ProgramFolder() + "LibAV".
QString LibAVFolder();

/// Deletes `path` with everything in it, depth first. A symbolic link (also `path` itself) is
/// removed as a link; its target is never entered or touched. Entries that cannot be deleted
/// stay; a folder that is not empty then stays too. Returns true when `path` is gone.
bool RemoveTreeNoFollow(const QString& path);

} // namespace mc::app
