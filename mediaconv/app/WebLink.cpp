/*
 * Builds the site address that carries the program file's name, and extracts the host from an
 * address; both functions work on their arguments alone.
 */
#include "WebLink.h"

#include <QFileInfo>
#include <QUrl>

namespace mc::app {

QString WebSiteAddress(const QString& siteBase, const QString& programFilePath) {
    if (siteBase.isEmpty())
        return QString();
    // Only the last extension is the program's own ("a.b.exe" keeps "a.b").
    QString name = QFileInfo(programFilePath).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 is kept, since cutting ".conv" there would leave no name.
    if (dot > 0)
        name.truncate(dot);
    name.remove(QLatin1Char('['))
        .remove(QLatin1Char(']'))
        .replace(QLatin1Char(' '), QLatin1Char('_'));
    return (siteBase + QStringLiteral("/?from=exe_") + name).toLower();
}

QString SiteHostName(const QString& siteAddress) {
    return QUrl(siteAddress).host();
}

} // namespace mc::app
