// mediaconv: batch media converter. Files named on the command line (as a file manager's
// "Open with" passes them) are added to the list as if they were dropped on it.
#include "AppIcon.h"
#include "LaunchFiles.h"
#include "OptionDialogAdapter.h"
#include "ProgramPaths.h"
#include "RealEngine.h"
#include "TfrmConverter.h"
#include "UiLanguage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QTimer>

namespace {

// The FFmpeg engine, the option dialog, the working folder and the LibAV folder of this
// installation.
mc::app::Components programComponents() {
    mc::app::Components c;
    c.WorkingFolder = mc::app::ProgramDataFolder() + QLatin1Char('/');
    c.LibAVFolder = mc::app::LibAVFolder();
    c.Encoder = std::make_unique<mc::app::RealEncoder>();
    auto decoder = std::make_unique<mc::app::RealDecoder>();
    c.Logger = std::make_unique<mc::app::RealLogger>();
    mc::engine::FFDecoder* native = &decoder->Native();
    const QString presetPath = mc::app::SettingsFileIn(c.WorkingFolder);
    const QString workFolder = mc::app::WorkFolderIn(c.WorkingFolder);
    c.MakeOptionDialog = [native, presetPath, workFolder](QWidget* owner) {
        auto dialog = std::make_unique<mc::app::OptionDialogAdapter>(presetPath, owner, *native);
        dialog->SetWorkFolder(workFolder);
        return dialog;
    };
    c.Decoder = std::move(decoder);
    return c;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mediaconv"));
    QApplication::setOrganizationName(QStringLiteral("Tovalo"));
    QApplication::setWindowIcon(mc::app::AppIcon());
    mc::i18n::InstallTranslations(QStringLiteral("mediaconv"));

    // The "Sapphire Kamri" look, stored among the program's resources.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFile style(QStringLiteral(":/styles/Sapphire Kamri"));
    if (style.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));

    mc::app::TfrmConverter frmConverter(programComponents());
    frmConverter.show();
    const QStringList files =
        mc::desktop::LaunchFiles(QCoreApplication::arguments().mid(1), QDir::currentPath());
    if (!files.isEmpty())
        QTimer::singleShot(0, &frmConverter,
                           [&frmConverter, files]() { frmConverter.DropFiles(files); });
    return app.exec();
}
