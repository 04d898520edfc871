#pragma once
// Where mediaconv keeps its own files. The program's folder is used while it is writable and
// the program is not installed (a portable copy, the build folder); an installed program (in a
// system folder of programs, or beside the share folder with its menu entry) and a read-only
// folder use the user's application data folder instead.

#include <QString>

namespace mc {

/// The folder of the running executable, without a trailing "/". Works before and after a
/// QCoreApplication exists.
QString ExecutableFolder();

/// The folder for the program's own files (setting.json, the working folder "tmp"): the
/// executable's folder when the program is not installed and a file can be created in it,
/// otherwise the application data folder of QStandardPaths::AppDataLocation, created when
/// missing. No trailing "/".
QString ProgramDataFolder();

/// ProgramDataFolder() for a program whose executable lies in `exeFolder`.
QString ProgramDataFolderFor(const QString& exeFolder);

/// The working folder of the watermark editor: ProgramDataFolder() + "/tmp". Not created here;
/// the watermark export creates it when it needs it and the main window deletes it at exit.
QString WorkFolder();

} // namespace mc
