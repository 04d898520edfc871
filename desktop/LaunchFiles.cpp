/*
 * Turns a command line into absolute local paths in one pass, where a flag set by the first "--"
 * switches off option and address handling for the rest.
 */
#include "LaunchFiles.h"

#include <QDir>
#include <QUrl>

namespace mc::desktop {

QStringList LaunchFiles(const QStringList& arguments, const QString& workingFolder) {
    QStringList files;
    bool onlyFiles = false;
    for (const QString& a : arguments) {
        if (a.isEmpty())
            continue;
        if (!onlyFiles && a == QLatin1String("--")) {
            onlyFiles = true;
            continue;
        }
        if (!onlyFiles && a.startsWith(QLatin1Char('-')))
            continue;
        QString path = a;
        if (!onlyFiles && a.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(a);
            if (!url.isLocalFile())
                continue;
            path = url.toLocalFile();
        } else if (!onlyFiles && a.contains(QLatin1String("://"))) {
            continue; // a remote address: the programs read local files only
        }
        // An already absolute path ignores the folder; cleanPath works on the text alone, so a
        // missing file is still listed.
        files << QDir::cleanPath(QDir(workingFolder).absoluteFilePath(path));
    }
    return files;
}

} // namespace mc::desktop
