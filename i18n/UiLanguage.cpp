#include "UiLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace mc::i18n {

namespace {

// Loads `file` into a translator owned by the application and installs it.
bool install(const QString& file) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(file) && QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace

UiLanguage UiLanguageFor(const QStringList& uiLanguages) {
    for (const QString& name : uiLanguages) {
        // The language part of "zh-Hans-CN", "zh_TW.UTF-8", "en-US" ...
        const QString language =
            name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (language == QLatin1String("zh"))
            return UiLanguage::Chinese;
        if (language == QLatin1String("en"))
            return UiLanguage::English;
    }
    return UiLanguage::English;
}

bool WantsEnglish(const QLocale& locale) {
    return UiLanguageFor(locale.uiLanguages()) == UiLanguage::English;
}

bool InstallTranslations(const QString& program, const QLocale& locale) {
    if (!QCoreApplication::instance())
        return false;
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!WantsEnglish(locale)) {
        // Qt's standard dialogs and buttons in the programs' language.
        install(qtFolder + QStringLiteral("/qtbase_zh_CN.qm"));
        return false;
    }
    install(qtFolder + QStringLiteral("/qtbase_en.qm"));
    return install(QStringLiteral(":/i18n/%1_en.qm").arg(program));
}

} // namespace mc::i18n
