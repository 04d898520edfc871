// The translation tests start the application the way the programs do, in the locale of the
// environment (CTest sets LANG=en_US.UTF-8), with both programs' translations installed.
#include "UiLanguage.h"

#include <QApplication>

#include <gtest/gtest.h>

bool g_englishInstalled = false;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_englishInstalled = mc::i18n::InstallTranslations(QStringLiteral("mediaconv")) &&
                         mc::i18n::InstallTranslations(QStringLiteral("amvconv"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
