#include "AmvArguments.h"
#include "ConverterLocator.h"
#include "SystemMountTable.h"
#include "TForm1.h"
#include "UiLanguage.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

#ifndef MC_WEBPAGE_URL
#define MC_WEBPAGE_URL ""
#endif
#ifndef MC_UPDATE_URL
#define MC_UPDATE_URL ""
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("amvconv"));
    mc::i18n::InstallTranslations(QStringLiteral("amvconv"));

    AmvConfig config;
    config.ffmpegPath =
        amv::findConverter(QApplication::applicationDirPath(), qEnvironmentVariable("PATH"));
    config.mounts = std::make_shared<amv::SystemMountTable>();
    config.webPage = amv::amvWebPageUrl(QString::fromUtf8(MC_WEBPAGE_URL));
    config.updateAddress = QUrl(QString::fromUtf8(MC_UPDATE_URL));

    TForm1 window(config);
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           window.screen()->availableGeometry()));
    window.show();
    return app.exec();
}
