// mediaconv: batch media converter. Files named on the command line (as a file manager's
// "Open with" passes them) are added to the list as if they were dropped on it; when mediaconv
// already runs for this user and data folder, they go to its window instead.
#include "AppIcon.h"
#include "LaunchFiles.h"
#include "ProgramComponents.h"
#include "ProgramPaths.h"
#include "ProgramStyle.h"
#include "SingleInstance.h"
#include "TfrmConverter.h"
#include "UiLanguage.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mediaconv"));
    QApplication::setOrganizationName(QStringLiteral("Tovalo"));
    // Docks and Wayland compositors find the menu entry (and its icon) by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tovalo.mediaconv"));
    QApplication::setWindowIcon(mc::app::AppIcon());
    mc::i18n::InstallTranslations(QStringLiteral("mediaconv"));

    // The "Sapphire Kamri" look, stored among the program's resources, light or dark as the
    // desktop asks.
    mc::app::ApplyProgramStyle(app, mc::app::DesktopColorScheme());

    const QString dataFolder = mc::app::ProgramDataFolder();
    const QStringList files =
        mc::desktop::LaunchFiles(QCoreApplication::arguments().mid(1), QDir::currentPath());
    const QString socketName = mc::app::SingleInstance::SocketNameFor(dataFolder);
    if (mc::app::SingleInstance::HandOver(socketName, files))
        return 0;

    mc::app::TfrmConverter frmConverter(
        mc::app::ProgramComponents(dataFolder + QLatin1Char('/'), mc::app::LibAVFolder()));
    mc::app::SingleInstance instance;
    instance.Listen(socketName);
    QObject::connect(
        &instance, &mc::app::SingleInstance::FilesHandedOver, &frmConverter,
        [&frmConverter](const QStringList& handed) { frmConverter.TakeHandedOverFiles(handed); });
    frmConverter.show();
    if (!files.isEmpty())
        QTimer::singleShot(0, &frmConverter,
                           [&frmConverter, files]() { frmConverter.DropFiles(files); });
    return app.exec();
}
