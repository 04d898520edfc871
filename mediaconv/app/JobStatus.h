#pragma once
// The state of one job of the list and of the batch as a whole: the texts of the "状态" column,
// the summary of the status bar with the time left, and the number of jobs that convert at once.
// Pure data, no widgets: the window feeds it events and shows the texts.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace mc::app {

enum class JobState {
    Idle,             ///< in the list, no batch started yet (empty cell)
    Waiting,          ///< 等待: the batch runs, the job has not started
    Converting,       ///< 转换中
    Paused,           ///< 已暂停
    Done,             ///< 完成
    DoneWithProblems, ///< 完成(有错误): the source was damaged or ended early
    Failed,           ///< 失败
    Stopped,          ///< 已停止
    Interrupted,      ///< 已中断: it was converting when the program ended without stopping it
};

/// How one job ended, as the encoder reports it.
struct JobEnd {
    bool Finished = false;
    bool Exception = false;
    bool Problems = false;
    bool Started = true;
    QString Reason; ///< failure or problem text
};

/// The state a job ends in.
JobState EndState(const JobEnd& end);

/// True for the states a job ends in.
bool IsEnded(JobState s);

/// True for the states of a job whose output is done (完成, 完成(有错误)): it is never
/// converted again.
bool IsFinished(JobState s);

/// Text of the "状态" cell. A stopped job with an output says its file is incomplete.
QString JobStateText(JobState s, bool stoppedWithOutput = false);

/// A job's failure or problem text as shown: the engine's text (the FFmpeg libraries' English
/// wording), after a short Chinese reason of our own when the text is one we know («找不到文件:
/// a.avi: No such file or directory»); other texts unchanged.
QString ExplainedReason(const QString& engineText);

/// The number of jobs that convert at once from the text of the "线程数" box: its number when
/// it is a whole number above 0, else the number of logical processors.
int TasksAtOnceFromText(const QString& text);

/// The most jobs that convert at once: twice the logical processors (`cpus`). More only cost
/// threads and memory, no file is finished sooner.
int MostTasksAtOnce(int cpus);

/// The batch as a whole: every job's state, progress and end, and the texts shown about them.
class BatchStatus {
public:
    /// A new batch of `jobs` jobs started at `nowMs` (a monotonic clock): every job waits but
    /// those the encoder passes over (`passOver`, by row; missing entries count as false),
    /// which keep their state and reason.
    void Start(int jobs, int64_t nowMs, const std::vector<bool>& passOver = {});
    /// The list without a batch (all Idle).
    void Reset(int jobs);
    int Count() const { return int(m_jobs.size()); }

    /// A progress report of job `i`: it converts (or stays paused) and has done
    /// `currentUs` of `totalUs` (0: unknown).
    void Progress(int i, int64_t currentUs, int64_t totalUs);
    /// Job `i` has ended.
    void Ended(int i, const JobEnd& end);
    /// Pause and resume of the whole batch; the time paused does not count for the time left.
    void Pause(int64_t nowMs);
    void Resume(int64_t nowMs);
    /// The batch-end event: every job not yet ended counts as stopped without an output.
    void BatchEnded();
    void Remove(int i);
    void Append();
    /// Sets job `i` as a saved list had it (no batch running): its state, reason and whether
    /// its output was begun.
    void Restore(int i, JobState state, const QString& reason, bool outputWritten);

    JobState State(int i) const;
    QString StateText(int i) const;
    const QString& Reason(int i) const;
    /// Whether job `i` began writing its output (a stopped job's text says it is incomplete).
    bool OutputWritten(int i) const;
    bool Paused() const { return m_paused; }
    bool Running() const { return m_running; }

    /// Share of the whole batch done, 0..1: ended jobs count whole, running ones by their
    /// progress.
    double Fraction() const;
    /// Seconds left, estimated from the progress so far; -1 when it cannot be told yet.
    int SecondsLeft(int64_t nowMs) const;
    /// The status bar while the batch runs: «完成 3/12, 总进度 45%, 剩余约 00:02:10».
    QString RunningSummary(int64_t nowMs) const;
    /// One line on how the batch ended: «4 个完成, 1 个失败» (only the kinds that occurred).
    QString EndSummary() const;
    /// The one message shown at the end of a batch with failed jobs: a line per failed job, its
    /// name (`names`, by row) and reason, at most `maxLines` of them and a count of the rest.
    /// Empty when no job failed.
    QString FailureReport(const QStringList& names, int maxLines = 15) const;

private:
    struct Job {
        JobState state = JobState::Idle;
        bool outputWritten = false;
        double fraction = 0;
        QString reason;
    };
    std::vector<Job> m_jobs;
    bool m_running = false;
    bool m_paused = false;
    int64_t m_startMs = 0;
    int64_t m_pausedMs = 0;    // paused time before the current pause
    int64_t m_pauseStart = -1; // start of the current pause
};

} // namespace mc::app
