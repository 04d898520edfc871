/*
 * Keeps a job list in one file, replaces it whole on saving, and on loading either parses it or
 * moves an unreadable one aside. Save, Load and Remove do not check the lock themselves, so the
 * caller must take it first and leave the list alone when that fails. The sweep for leftover
 * temporaries is separate and works on the folder of a conversion's target.
 */
#include "JobListStore.h"

#include "OutputTempName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mc::app {

namespace {
// A saved list larger than this is not one this program wrote.
constexpr qint64 kMaxListBytes = 512LL * 1024 * 1024;
} // namespace

JobListStore::~JobListStore() {
    // Closing the descriptor releases the flock; the ".lock" file itself stays on disk.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool JobListStore::Lock() {
    if (m_lockFd >= 0)
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray lock = QFile::encodeName(m_path + QStringLiteral(".lock"));
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
    // the lock after this process ends. O_NOFOLLOW makes the open fail when the lock name is a
    // symbolic link.
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool JobListStore::Save(const std::vector<SavedJob>& jobs, QString* err) const {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (err)
            *err = f.errorString();
        return false;
    }
    const QByteArray text = SerializeJobList(jobs);
    if (f.write(text) != text.size()) {
        // Discards the partial temporary file, so the saved list keeps its previous content.
        f.cancelWriting();
        if (err)
            *err = f.errorString();
        return false;
    }
    if (!f.commit()) {
        if (err)
            *err = f.errorString();
        return false;
    }
    return true;
}

void JobListStore::Remove() const {
    QFile::remove(m_path);
}

JobListStore::Loaded JobListStore::Load() const {
    Loaded result;
    const QFileInfo info(m_path);
    // exists() follows links and is false for a dangling one; the second test sends that case on
    // to be set aside instead of passing for "no list".
    if (!info.exists() && !info.isSymLink())
        return result;
    QFile f(m_path);
    QString why;
    if (!info.isFile() || info.isSymLink()) {
        why = QStringLiteral("not a regular file");
    } else if (info.size() > kMaxListBytes) {
        why = QStringLiteral("too large");
    } else if (!f.open(QIODevice::ReadOnly)) {
        why = f.errorString();
    } else {
        std::optional<std::vector<SavedJob>> jobs = ParseJobList(f.readAll(), &why);
        f.close();
        if (jobs) {
            result.Jobs = std::move(*jobs);
            return result;
        }
    }
    result.Damaged = true;
    result.Why = why;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // A name already taken leads to the next suffix, from none through "-1" up to "-99". A failed
    // rename ends the loop and leaves SetAsideAs empty.
    for (int n = 0; n < 100; ++n) {
        const QString aside = m_path + QStringLiteral(".damaged-") + stamp +
                              (n > 0 ? QStringLiteral("-%1").arg(n) : QString());
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        // QFile::rename never replaces an existing file.
        if (QFile::rename(m_path, aside))
            result.SetAsideAs = aside;
        break;
    }
    return result;
}

int RemoveLeftTemporaries(const QString& target) {
    const QFileInfo t(target);
    const QDir folder = t.absoluteDir();
    int removed = 0;
    const QFileInfoList entries =
        folder.entryInfoList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    const std::string targetPath = t.absoluteFilePath().toStdString();
    for (const QFileInfo& e : entries) {
        if (e.isSymLink() || !e.isFile())
            continue;
        if (mc::engine::IsTemporaryNameOf(e.absoluteFilePath().toStdString(), targetPath) &&
            QFile::remove(e.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace mc::app
