// The program's components: the FFmpeg engine and the option dialog when the program is built
// with them, else stand-ins that explain that conversions are not available.
#include "Components.h"
#include "ProgramPaths.h"
#include "UnavailableComponents.h"

#ifdef MC_HAVE_ENGINE
#include "RealEngine.h"
#endif
#ifdef MC_HAVE_OPTION_DIALOG
#include "OptionDialogAdapter.h"
#endif
#ifdef MC_HAVE_WORK_FOLDERS
#include "WorkFolders.h"
#endif

namespace mc::app {

Components MakeProgramComponents() {
    Components c;
#ifdef MC_HAVE_WORK_FOLDERS
    c.WorkingFolder = mc::ProgramDataFolder() + QLatin1Char('/');
#else
    c.WorkingFolder = ProgramFolder();
#endif
    c.LibAVFolder = LibAVFolder();
#ifdef MC_HAVE_ENGINE
    c.Encoder = std::make_unique<RealEncoder>();
    auto decoder = std::make_unique<RealDecoder>();
    c.Logger = std::make_unique<RealLogger>();
#ifdef MC_HAVE_OPTION_DIALOG
    mc::engine::FFDecoder* native = &decoder->Native();
    const QString presetPath = c.WorkingFolder + QStringLiteral("setting.json");
    c.MakeOptionDialog = [native, presetPath](QWidget* owner) {
        return std::make_unique<OptionDialogAdapter>(presetPath, owner, *native);
    };
#else
    c.MakeOptionDialog = [](QWidget*) { return std::make_unique<unavailable::NoOptionDialog>(); };
#endif
    c.Decoder = std::move(decoder);
#else
    c.Encoder = std::make_unique<unavailable::NoEncoder>();
    c.Decoder = std::make_unique<unavailable::NoDecoder>();
    c.Logger = std::make_unique<unavailable::NoLogger>();
    c.MakeOptionDialog = [](QWidget*) { return std::make_unique<unavailable::NoOptionDialog>(); };
#endif
    return c;
}

} // namespace mc::app
