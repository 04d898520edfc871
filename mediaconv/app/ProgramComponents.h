#pragma once
// The main window's components as the program runs it: the FFmpeg engine (encoder, decoder,
// logger) and the program's own option dialog.

#include "Ports.h"

#include <QString>

namespace mc::app {

/// The program's components keeping their files in `dataFolder` (given with a trailing "/"):
/// the preset file (SettingsFileIn) and the watermark pictures in a working folder of this
/// process's own inside WorkFolderIn (ProcessWorkFolder; folders that crashed processes left
/// there are removed).
/// The FFmpeg libraries are looked for in `libAvFolder`.
Components ProgramComponents(const QString& dataFolder, const QString& libAvFolder);

} // namespace mc::app
