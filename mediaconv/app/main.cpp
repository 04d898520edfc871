// mediaconv: batch media converter. Takes no command-line arguments.
#include "AppIcon.h"
#include "Components.h"
#include "TfrmConverter.h"
#include "UiLanguage.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>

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

    mc::app::TfrmConverter frmConverter(mc::app::MakeProgramComponents());
    frmConverter.show();
    return app.exec();
}
