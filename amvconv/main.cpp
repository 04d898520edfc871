#include "AmvArguments.h"
#include "ConverterLocator.h"
#include "LaunchFiles.h"
#include "SystemMountTable.h"
#include "TForm1.h"
#include "UiLanguage.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#ifndef MC_WEBPAGE_URL
#define MC_WEBPAGE_URL ""
#endif
#ifndef MC_UPDATE_URL
#define MC_UPDATE_URL ""
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("amvconv"));
    // Docks and Wayland compositors find the menu entry (and its icon) by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tovalo.amvconv"));
    mc::i18n::InstallTranslations(QStringLiteral("amvconv"));
    // The icon theme's copy when the program is installed, else the built-in one.
    QIcon builtIn;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/%1/com.tovalo.amvconv.png").arg(size),
                        QSize(size, size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.tovalo.amvconv"), builtIn));

    AmvConfig config;
    config.ffmpegPath =
        amv::findConverter(QApplication::applicationDirPath(), qEnvironmentVariable("PATH"));
    config.mounts = std::make_shared<mc::SystemMountTable>();
    config.webPage = amv::amvWebPageUrl(QString::fromUtf8(MC_WEBPAGE_URL));
    config.updateAddress = QUrl(QString::fromUtf8(MC_UPDATE_URL));

    TForm1 window(config);
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           window.screen()->availableGeometry()));
    window.show();
    // Files named on the command line (a file manager's "Open with") convert as a drop does.
    const QStringList files =
        mc::desktop::LaunchFiles(QCoreApplication::arguments().mid(1), QDir::currentPath());
    if (!files.isEmpty())
        QTimer::singleShot(0, &window, [&window, files]() { window.WMDropFiles(files); });
    return app.exec();
}
