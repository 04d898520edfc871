#pragma once
// The language of the user interface. The programs' own texts are Chinese; an English
// translation is built into both programs. The user's languages are taken in their order of
// preference (QLocale::uiLanguages(), so LANGUAGE=de:en counts): the first Chinese or English
// one decides, and English serves every language the programs have no texts for (German,
// French, the "C" locale ...). Qt's own texts (standard buttons, file and colour dialogs) follow
// the same language.

#include <QLocale>
#include <QString>
#include <QStringList>

namespace mc::i18n {

enum class UiLanguage { Chinese, English };

/// The interface language for the user's languages `uiLanguages` in their order of preference
/// (BCP 47 or POSIX names: "zh-CN", "zh_TW", "de", "en-US", "C"): Chinese when a "zh" language
/// comes before any English one, else English.
UiLanguage UiLanguageFor(const QStringList& uiLanguages);

/// True when `locale` gets the English texts: UiLanguageFor(locale.uiLanguages()).
bool WantsEnglish(const QLocale& locale);

/// Installs on the running application the translations of `program` ("mediaconv" or
/// "amvconv") for `locale`: the program's English texts and Qt's English texts when the locale
/// gets English, Qt's Chinese texts otherwise (when Qt's translations are installed). Needs a
/// QCoreApplication; the translators live as long as it. Returns true when the program's own
/// English texts were installed.
bool InstallTranslations(const QString& program, const QLocale& locale = QLocale::system());

} // namespace mc::i18n
