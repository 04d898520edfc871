#include "ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace mc::app {

namespace {
QString withSlash(QString p) {
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

} // namespace

QString ProgramFolder() {
    return withSlash(ExecutableFolder());
}

QString SettingsFileIn(const QString& dataFolder) {
    return dataFolder + QStringLiteral("setting.json");
}

QString JobListFileIn(const QString& dataFolder) {
    return dataFolder + QStringLiteral("joblist.json");
}

QString WorkFolderIn(const QString& dataFolder) {
    return dataFolder + QStringLiteral("tmp");
}

QString LibAVFolder() {
    return ProgramFolder() + QStringLiteral("LibAV");
}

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

// An installed program lives in a system folder of programs, next to the share folder that holds
// its menu entry. Its files then go to the user's folder even when the user could write beside
// it (root), so that nothing is ever written into a folder of programs.
bool isInstalled(const QString& exeFolder) {
    const QString folder = QFileInfo(exeFolder).canonicalFilePath();
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/games"})
        if (folder == QLatin1String(system))
            return true;
    return QFileInfo::exists(folder +
                             QStringLiteral("/../share/applications/com.tovalo.mediaconv.desktop"));
}
} // namespace

QString ProgramDataFolder() {
    return ProgramDataFolderFor(ExecutableFolder());
}

QString ProgramDataFolderFor(const QString& exeFolder) {
    if (!isInstalled(exeFolder) && canCreateFileIn(exeFolder))
        return exeFolder;
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.mediaconv");
    QDir().mkpath(data);
    return QDir::cleanPath(data);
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
