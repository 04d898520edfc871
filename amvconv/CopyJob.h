#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace amv {

// Copies a list of files, in list order, into one folder (the player's drive) on a thread of
// its own, so that the window stays responsive. Progress and questions arrive as signals on
// the thread that owns the job; the owner answers a replace question with answerReplace().
// A target file that is only partly written (failed or cancelled copy) is removed.
class CopyJob : public QObject {
    Q_OBJECT
public:
    enum class ReplaceAnswer { Yes, YesToAll, No, Cancel };
    Q_ENUM(ReplaceAnswer)
    enum class Outcome { Done, Cancelled, Failed };
    Q_ENUM(Outcome)

    // sources: full paths of the files, copied in this order and under their own names.
    // targetFolder: the folder the files are copied into.
    CopyJob(QStringList sources, QString targetFolder, QObject* parent = nullptr);
    // Cancels a running copy and waits until its thread has ended.
    ~CopyJob() override;

    const QStringList& sources() const { return m_sources; }
    const QString& targetFolder() const { return m_targetFolder; }

    // Starts the copy; call once.
    void start();
    // Stops the copy as soon as possible (thread-safe); the job then ends Cancelled.
    void cancel();
    // Answers the pending replaceQuestion: Yes replaces this file, YesToAll this and every
    // later one, No skips this file, Cancel ends the job.
    void answerReplace(ReplaceAnswer answer);
    // Whether the job has ended (finished was emitted).
    bool isFinished() const { return m_ended; }

signals:
    // A file begins to be copied: its index in sources(), its name and size.
    void fileStarted(int index, const QString& fileName, qint64 fileSize);
    // Bytes copied so far of all files, and the bytes of all files.
    void progress(qint64 bytesDone, qint64 bytesTotal);
    // A file of that name exists in the target folder; the job waits for answerReplace().
    void replaceQuestion(const QString& fileName);
    // A file was copied completely to targetPath.
    void fileCopied(const QString& targetPath);
    // The job has ended. errorText says what failed when outcome is Failed.
    void finished(amv::CopyJob::Outcome outcome, const QString& errorText);

private:
    void run();
    // Copies one file; returns an error text, or an empty text on success or cancel.
    QString copyFile(const QString& source, const QString& target, qint64& bytesDone,
                     qint64 bytesTotal);
    // Waits for the owner's answer to a replace question; Cancel when the job is cancelled.
    ReplaceAnswer waitForAnswer();

    const QStringList m_sources;
    const QString m_targetFolder;
    std::thread m_thread;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_ended{false};
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_hasAnswer = false;
    ReplaceAnswer m_answer = ReplaceAnswer::No;
};

} // namespace amv
