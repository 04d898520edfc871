#include "ProcessWorkFolder.h"

#include "ProgramPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mc::app {

namespace {
const char* const kLockName = "owner.lock";
const char* const kFolderPattern = "run-XXXXXX";

int openNoFollow(const QString& path, int flags) {
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The lock of the whole "tmp" folder, held while folders are removed and while a new one is made
// and locked: a process that is making its folder is never taken for one that crashed.
class ParentLock {
public:
    explicit ParentLock(const QString& parent)
        : m_fd(openNoFollow(parent + QStringLiteral("/.lock"), O_RDWR | O_CREAT)) {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~ParentLock() {
        if (m_fd >= 0)
            ::close(m_fd); // lets the lock go
    }
    ParentLock(const ParentLock&) = delete;
    ParentLock& operator=(const ParentLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

int removeAbandonedLocked(const QString& parent) {
    int removed = 0;
    const QFileInfoList entries =
        QDir(parent).entryInfoList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot |
                                                                  QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& e : entries) {
        const QString folder = e.absoluteFilePath();
        const int fd = openNoFollow(folder + QLatin1Char('/') + QLatin1String(kLockName), O_RDWR);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // its owner runs
            continue;
        }
        // No lock file (its owner ended before it made one) or a lock nobody holds.
        if (RemoveTreeNoFollow(folder))
            ++removed;
        if (fd >= 0)
            ::close(fd);
    }
    return removed;
}
} // namespace

int RemoveAbandonedWorkFolders(const QString& parent) {
    ParentLock lock(parent);
    if (!lock.held())
        return 0;
    return removeAbandonedLocked(parent);
}

std::unique_ptr<ProcessWorkFolder> ProcessWorkFolder::Create(const QString& dataFolder) {
    const QString parent = WorkFolderIn(dataFolder);
    const QFileInfo info(parent);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return nullptr;
    if (!QDir().mkpath(parent))
        return nullptr;
    ParentLock lock(parent);
    if (!lock.held())
        return nullptr;
    removeAbandonedLocked(parent);

    QTemporaryDir dir(parent + QLatin1Char('/') + QLatin1String(kFolderPattern));
    if (!dir.isValid())
        return nullptr;
    const QString path = dir.path();
    const int fd =
        openNoFollow(path + QLatin1Char('/') + QLatin1String(kLockName), O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            ::close(fd);
        return nullptr; // the temporary folder removes itself
    }
    dir.setAutoRemove(false);
    return std::unique_ptr<ProcessWorkFolder>(new ProcessWorkFolder(path, fd));
}

ProcessWorkFolder::~ProcessWorkFolder() {
    RemoveTreeNoFollow(m_path);
    ::close(m_lockFd);
}

} // namespace mc::app
