#pragma once
// The working folder of one running mediaconv: a folder of its own inside the data folder's
// "tmp" (the watermark pictures and texts go there), so that several windows never share one.
// The owner holds a lock on the file "owner.lock" inside it for as long as it runs; the kernel
// lets the lock go when the process ends, however it ends. A folder whose lock nobody holds was
// left by a process that crashed, and the next one to start removes it.

#include <QString>

#include <memory>

namespace mc::app {

class ProcessWorkFolder {
public:
    /// Removes the folders in `dataFolder` + "tmp" that no running process owns (see
    /// RemoveAbandonedWorkFolders) and makes a new one, owned by this object. Returns null when
    /// no folder can be made there (a read-only data folder, "tmp" a link or a file); the
    /// caller then goes without one.
    static std::unique_ptr<ProcessWorkFolder> Create(const QString& dataFolder);
    /// Removes the folder with everything in it, then lets its lock go.
    ~ProcessWorkFolder();
    ProcessWorkFolder(const ProcessWorkFolder&) = delete;
    ProcessWorkFolder& operator=(const ProcessWorkFolder&) = delete;

    /// The folder, without a trailing "/".
    const QString& Path() const { return m_path; }

private:
    ProcessWorkFolder(QString path, int lockFd) : m_path(std::move(path)), m_lockFd(lockFd) {}
    QString m_path;
    int m_lockFd;
};

/// Removes every working folder in `parent` whose owner lock no running process holds, also
/// one without a lock file (its owner ended before it made one). Folders of running processes
/// stay. Returns how many folders were removed.
int RemoveAbandonedWorkFolders(const QString& parent);

} // namespace mc::app
