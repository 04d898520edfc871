#pragma once
// Where mediaconv keeps its own files. The program's folder is used while it is writable (a
// portable installation); otherwise the user's application data folder takes its place, so an
// installation in a read-only system folder still works.

#include <QString>

namespace mc {

/// The folder of the running executable, without a trailing "/". Works before and after a
/// QCoreApplication exists.
QString ExecutableFolder();

/// The folder for the program's own files (setting.json, the working folder "tmp"): the
/// executable's folder when a file can be created in it, otherwise the application data
/// folder of QStandardPaths::AppDataLocation, created when missing. No trailing "/".
QString ProgramDataFolder();

/// The working folder of the watermark editor: ProgramDataFolder() + "/tmp". Not created here;
/// the watermark export creates it when it needs it and the main window deletes it at exit.
QString WorkFolder();

} // namespace mc
