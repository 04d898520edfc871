// mediaconv: batch media converter. Files named on the command line (as a file manager's
// "Open with" passes them) are added to the list as if they were dropped on it.
#include "AppIcon.h"
#include "LaunchFiles.h"
#include "ProgramComponents.h"
#include "ProgramPaths.h"
#include "ProgramStyle.h"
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

    mc::app::TfrmConverter frmConverter(mc::app::ProgramComponents(
        mc::app::ProgramDataFolder() + QLatin1Char('/'), mc::app::LibAVFolder()));
    frmConverter.show();
    const QStringList files =
        mc::desktop::LaunchFiles(QCoreApplication::arguments().mid(1), QDir::currentPath());
    if (!files.isEmpty())
        QTimer::singleShot(0, &frmConverter,
                           [&frmConverter, files]() { frmConverter.DropFiles(files); });
    return app.exec();
}
