#pragma once
// The language of the user interface. The programs' own texts are Chinese; an English
// translation is built into both programs and used when the user's locale language is English.
// Qt's own texts (standard buttons, file and colour dialogs) follow the same language.

#include <QLocale>
#include <QString>

namespace mc::i18n {

/// True when `locale` asks for the English texts (its language is English). Every other
/// language, and the "C" locale, keeps the programs' own Chinese texts.
bool WantsEnglish(const QLocale& locale);

/// Installs on the running application the translations of `program` ("mediaconv" or
/// "amvconv") for `locale`: the program's English texts and Qt's English texts for an English
/// locale, Qt's Chinese texts otherwise (when Qt's translations are installed). Needs a
/// QCoreApplication; the translators live as long as it. Returns true when the program's own
/// English texts were installed.
bool InstallTranslations(const QString& program, const QLocale& locale = QLocale::system());

} // namespace mc::i18n
