/*
 * Puts together the engine objects, file paths and option dialog factory that the main window runs
 * on. The decoder is made early so that the factory can lend it to each dialog, and the work
 * folder is made before the factory copies its path.
 */
#include "ProgramComponents.h"

#include "OptionDialogAdapter.h"
#include "ProgramPaths.h"
#include "RealEngine.h"

namespace mc::app {

Components ProgramComponents(const QString& dataFolder, const QString& libAvFolder) {
    Components c;
    c.WorkingFolder = dataFolder;
    c.LibAVFolder = libAvFolder;
    c.JobListFile = JobListFileIn(dataFolder);
    c.Encoder = std::make_unique<RealEncoder>();
    auto decoder = std::make_unique<RealDecoder>();
    c.Logger = std::make_unique<RealLogger>();
    // Moving `decoder` into `c` below leaves this pointer valid, but no dialog may outlive that
    // decoder.
    mc::engine::FFDecoder* native = &decoder->Native();
    const QString presetPath = SettingsFileIn(dataFolder);
    // A folder of this process's own: a second window never shares it, nor deletes it.
    c.WorkFolder = ProcessWorkFolder::Create(dataFolder);
    const QString workFolder = c.WorkFolder ? c.WorkFolder->Path() : QString();
    c.MakeOptionDialog = [native, presetPath,
                          workFolder](QWidget* owner) -> std::unique_ptr<OptionDialogPort> {
        auto dialog = std::make_unique<OptionDialogAdapter>(presetPath, owner, *native);
        dialog->SetWorkFolder(workFolder);
        return dialog;
    };
    c.Decoder = std::move(decoder);
    return c;
}

} // namespace mc::app
