#include "ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mc::app {

namespace {
QString withSlash(QString p) {
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

} // namespace

QString ProgramFolder() {
    return withSlash(QCoreApplication::applicationDirPath());
}

QString LibAVFolder() {
    return ProgramFolder() + QStringLiteral("LibAV");
}

bool RemoveTreeNoFollow(const QString& path) {
    const QFileInfo top(path);
    if (top.isSymLink())
        return QFile::remove(path);
    if (!top.exists())
        return true;
    if (!top.isDir())
        return QFile::remove(path);

    const QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const QString p = e.absoluteFilePath();
        // isSymLink must be asked first: isDir() follows the link.
        if (e.isSymLink() || !e.isDir())
            QFile::remove(p);
        else
            RemoveTreeNoFollow(p);
    }
    return QDir().rmdir(path);
}

} // namespace mc::app
