/*
 * Copies files one after another on a worker thread and reports back through signals. start()
 * launches run(), which settles each name clash and then hands the file to copyFile. On a clash
 * the worker emits replaceQuestion and sleeps in waitForAnswer until answerReplace() or cancel()
 * wakes it. The mutex guards the answer and its flag, while the cancel flag is atomic so that the
 * copy loop can read it without locking.
 */
#include "CopyJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace amv {

namespace {

// 1 MiB is also the step at which a cancel is noticed and progress is reported.
constexpr qint64 kChunkSize = 1 << 20;
// Flush to the drive every so many bytes, so that the progress shows what has really reached
// a slow USB stick rather than what sits in the page cache, and a pulled stick loses little.
constexpr qint64 kSyncEvery = 16 << 20;

} // namespace

CopyJob::CopyJob(QStringList sources, QString targetFolder, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_targetFolder(std::move(targetFolder)) {}

CopyJob::~CopyJob() {
    // The worker may be asleep waiting for an answer; joining without this cancel would then block
    // forever.
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void CopyJob::start() {
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

void CopyJob::cancel() {
    // Setting the flag under the mutex keeps the wake-up from slipping in between the waiter's
    // test of the flag and its going to sleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_answered.notify_all();
}

void CopyJob::answerReplace(ReplaceAnswer answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = answer;
    m_hasAnswer = true;
    m_answered.notify_all();
}

CopyJob::ReplaceAnswer CopyJob::waitForAnswer() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_answered.wait(lock, [this] { return m_hasAnswer || m_cancelled; });
    if (m_cancelled)
        return ReplaceAnswer::Cancel;
    // Uses up the answer, so that the next clash waits for one of its own.
    m_hasAnswer = false;
    return m_answer;
}

void CopyJob::run() {
    qint64 bytesTotal = 0;
    for (const QString& source : m_sources)
        bytesTotal += QFileInfo(source).size();
    qint64 bytesDone = 0;
    emit progress(0, bytesTotal);

    bool replaceAll = false;
    const QDir folder(m_targetFolder);
    auto finish = [this](Outcome outcome, const QString& error) {
        // Set before the signal, so a receiver of finished already sees isFinished() as true.
        m_ended = true;
        emit finished(outcome, error);
    };

    for (int index = 0; index < m_sources.size(); ++index) {
        if (m_cancelled)
            return finish(Outcome::Cancelled, {});
        const QString& source = m_sources[index];
        const QFileInfo sourceInfo(source);
        const QString name = sourceInfo.fileName();
        const QString target = folder.absoluteFilePath(name);
        const QFileInfo targetInfo(target);

        // exists() follows links and is false for a dangling one; isSymLink() makes that count as
        // a clash too.
        if (targetInfo.exists() || targetInfo.isSymLink()) {
            // The file already on the drive is this very file: copying it onto itself would
            // truncate it before reading it.
            if (targetInfo.canonicalFilePath() == sourceInfo.canonicalFilePath()) {
                // A skipped file counts as done, so the progress can still reach the total:
                // skipping the first of two files of 3 and 5 MB moves it to 3 of 8.
                bytesDone += sourceInfo.size();
                emit progress(bytesDone, bytesTotal);
                continue;
            }
            if (!replaceAll) {
                emit replaceQuestion(name);
                const ReplaceAnswer answer = waitForAnswer();
                if (answer == ReplaceAnswer::Cancel)
                    return finish(Outcome::Cancelled, {});
                if (answer == ReplaceAnswer::No) {
                    bytesDone += sourceInfo.size();
                    emit progress(bytesDone, bytesTotal);
                    continue;
                }
                // Only Yes and YesToAll get here; Yes leaves the flag false, so the next clash
                // asks again.
                replaceAll = answer == ReplaceAnswer::YesToAll;
            }
        }

        emit fileStarted(index, name, sourceInfo.size());
        const QString error = copyFile(source, target, bytesDone, bytesTotal);
        if (!error.isEmpty())
            return finish(Outcome::Failed, error);
        // copyFile returns an empty text for a cancel as well as for success, so the flag has to
        // tell them apart before fileCopied is emitted.
        if (m_cancelled)
            return finish(Outcome::Cancelled, {});
        emit fileCopied(target);
    }
    finish(Outcome::Done, {});
}

QString CopyJob::copyFile(const QString& source, const QString& target, qint64& bytesDone,
                          qint64 bytesTotal) {
    const QString name = QFileInfo(source).fileName();
    auto failure = [&name](const QString& reason) {
        return tr("复制“%1”失败：%2").arg(name, reason);
    };

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return failure(in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failure(out.errorString());

    // From here on the target holds a partial copy; it must not survive a failure or cancel.
    auto abandon = [&out]() {
        out.close();
        out.remove();
    };
    QByteArray buffer;
    qint64 sinceSync = 0;
    while (!in.atEnd()) {
        if (m_cancelled) {
            abandon();
            return {};
        }
        buffer = in.read(kChunkSize);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) {
            // Taken before abandon(), because closing and removing the file resets its error text.
            const QString reason = in.errorString();
            abandon();
            return failure(reason);
        }
        // flush() hands QFile's own buffer to the system, so a write error shows up at this chunk
        // and the sync below covers these bytes.
        if (out.write(buffer) != buffer.size() || !out.flush()) {
            const QString reason = out.errorString();
            abandon();
            return failure(reason);
        }
        sinceSync += buffer.size();
        // With full chunks of 1 MiB this is true after every 16th one.
        if (sinceSync >= kSyncEvery) {
            sinceSync = 0;
            ::fdatasync(out.handle());
        }
        // This is run()'s own counter, passed by reference, so the progress runs on across files.
        bytesDone += buffer.size();
        emit progress(bytesDone, bytesTotal);
    }
    // Writes can be accepted into the page cache and fail later on the drive; the copy counts as
    // good only once this final sync succeeds.
    if (::fsync(out.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        abandon();
        return failure(reason);
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        const QString reason = out.errorString();
        out.remove();
        return failure(reason);
    }
    // Keep the source's modification time, as a copy in a file manager does.
    if (out.open(QIODevice::ReadWrite)) {
        // ReadWrite opens the file without emptying it, which WriteOnly alone would do. The time
        // is set after the last write, since writing would change it again. If the file can't be
        // reopened, the copy still counts as done.
        out.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
        out.close();
    }
    return {};
}

} // namespace amv
