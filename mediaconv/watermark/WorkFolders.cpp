#include "WorkFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace mc {

QString ExecutableFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // No application object yet: ask the kernel where the executable lies.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.canonicalFilePath();
    if (!target.isEmpty())
        return QFileInfo(target).absolutePath();
    return QDir::currentPath();
}

namespace {
// Asks the file system itself: permission bits alone miss read-only mounts and ACLs.
bool canCreateFileIn(const QString& folder) {
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/.mediaconv-write-XXXXXX"));
    return probe.open();
}
} // namespace

QString ProgramDataFolder() {
    const QString exeFolder = ExecutableFolder();
    if (canCreateFileIn(exeFolder))
        return exeFolder;
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.mediaconv");
    QDir().mkpath(data);
    return QDir::cleanPath(data);
}

QString WorkFolder() {
    return ProgramDataFolder() + QStringLiteral("/tmp");
}

} // namespace mc
