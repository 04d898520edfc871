/*
 * Turns batch events into per-row states, an overall progress share and the texts shown for both.
 * Start puts rows to Waiting, Progress and Ended move them on by index, and BatchEnded closes
 * whatever is left. Pause and Resume switch running rows between two states and add up the paused
 * time, which SecondsLeft subtracts before it extrapolates from Fraction. The summaries and the
 * failure report are computed from the rows on each call, so nothing has to be refreshed after a
 * change.
 */
#include "JobStatus.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

namespace mc::app {

namespace {

// The translation tools file the texts of this file under "mc::app" (the free functions) and
// "mc::app::BatchStatus" (its members); look them up where they are filed.
QString tr(const char* text) {
    // translate() returns the source text when a context has no entry, so a differing result means
    // the entry was found.
    const QString source = QString::fromUtf8(text);
    for (const char* context : {"mc::app", "mc::app::BatchStatus"}) {
        const QString t = QCoreApplication::translate(context, text);
        if (t != source)
            return t;
    }
    return source;
}

// 3725 s gives 01:02:05. Hours are not wrapped into days, so 360000 s gives 100:00:00.
QString clockText(int seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The order decides: an exception outweighs Finished, and Problems counts only for a finished job.
// An end with neither Exception nor Finished is a stop.
JobState EndState(const JobEnd& end) {
    if (end.Exception)
        return JobState::Failed;
    if (end.Finished)
        return end.Problems ? JobState::DoneWithProblems : JobState::Done;
    return JobState::Stopped;
}

bool IsFinished(JobState s) {
    return s == JobState::Done || s == JobState::DoneWithProblems;
}

// Interrupted is left out on purpose of the rules below: such a row still accepts progress, and
// Restore gives it a fraction of 0.
bool IsEnded(JobState s) {
    return s == JobState::Done || s == JobState::DoneWithProblems || s == JobState::Failed ||
           s == JobState::Stopped;
}

QString JobStateText(JobState s, bool stoppedWithOutput) {
    switch (s) {
    case JobState::Idle:
        return QString();
    case JobState::Waiting:
        return tr("等待");
    case JobState::Converting:
        return tr("转换中");
    case JobState::Paused:
        return tr("已暂停");
    case JobState::Done:
        return tr("完成");
    case JobState::DoneWithProblems:
        return tr("完成(有错误)");
    case JobState::Failed:
        return tr("失败");
    case JobState::Stopped:
        return stoppedWithOutput ? tr("已停止 - 文件不完整") : tr("已停止");
    case JobState::Interrupted:
        return tr("已中断");
    }
    // Reached only by a value outside the enum. With no default label, a compiler can warn when a
    // new state lacks its text.
    return QString();
}

int TasksAtOnceFromText(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // " 4 " gives 4; "", "abc", "0" and "-2" fall back to the processor count, which is held to at
    // least 1.
    return ok && n > 0 ? n : std::max(1, QThread::idealThreadCount());
}

int MostTasksAtOnce(int cpus) {
    return 2 * std::max(1, cpus);
}

// Resizes instead of assigning, because passed-over rows must keep their old entry. The pause
// figures are cleared so that an earlier batch does not distort the time left.
void BatchStatus::Start(int jobs, int64_t nowMs, const std::vector<bool>& passOver) {
    m_jobs.resize(size_t(std::max(0, jobs)));
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        if (i < passOver.size() && passOver[i])
            continue;
        m_jobs[i] = Job{};
        m_jobs[i].state = JobState::Waiting;
    }
    m_running = true;
    m_paused = false;
    m_startMs = nowMs;
    m_pausedMs = 0;
    m_pauseStart = -1;
}

void BatchStatus::Reset(int jobs) {
    m_jobs.assign(size_t(std::max(0, jobs)), Job{});
    m_running = m_paused = false;
}

void BatchStatus::Progress(int i, int64_t currentUs, int64_t totalUs) {
    // A report that arrives after the job's end is dropped; otherwise it would bring an ended row
    // back to Converting.
    if (i < 0 || i >= Count() || IsEnded(m_jobs[size_t(i)].state))
        return;
    Job& j = m_jobs[size_t(i)];
    // A first report during a pause marks the row Paused, so Resume later turns it to Converting
    // with the others.
    j.state = m_paused ? JobState::Paused : JobState::Converting;
    j.outputWritten = true;
    // With an unknown total the last fraction stays. The clamp covers positions outside the total:
    // 11 s of 10 s counts as 1.
    if (totalUs > 0)
        j.fraction = std::clamp(double(currentUs) / double(totalUs), 0.0, 1.0);
}

QString ExplainedReason(const QString& engineText) {
    // the wording of the FFmpeg libraries and of our engine, in the order they are tried
    static const struct {
        const char* english;
        const char* reason;
    } known[] = {
        {"No such file or directory", QT_TRANSLATE_NOOP("mc::app", "找不到文件")},
        {"No space left on device", QT_TRANSLATE_NOOP("mc::app", "磁盘空间不足")},
        {"Disk quota exceeded", QT_TRANSLATE_NOOP("mc::app", "磁盘空间不足")},
        {"Permission denied", QT_TRANSLATE_NOOP("mc::app", "没有读写权限")},
        {"Read-only file system", QT_TRANSLATE_NOOP("mc::app", "没有读写权限")},
        {"does not contain any stream", QT_TRANSLATE_NOOP("mc::app", "没有可转换的流")},
        {"the file holds no streams", QT_TRANSLATE_NOOP("mc::app", "没有可转换的流")},
        {"No frame of any stream reached the output",
         QT_TRANSLATE_NOOP("mc::app", "没有可转换的流")},
        {"codec not currently supported in container",
         QT_TRANSLATE_NOOP("mc::app", "该格式不支持所选编码")},
        {"Could not find tag for codec", QT_TRANSLATE_NOOP("mc::app", "该格式不支持所选编码")},
        {"Unknown encoder", QT_TRANSLATE_NOOP("mc::app", "找不到编码器")},
        {"Invalid data found when processing input",
         QT_TRANSLATE_NOOP("mc::app", "文件已损坏或格式无法识别")},
        {"the file is empty", QT_TRANSLATE_NOOP("mc::app", "文件是空的")},
    };
    // The check of a finished output, in our own words with its figures.
    static const QRegularExpression shortOutput(
        QStringLiteral("^The output is only ([0-9.]+) s long, ([0-9.]+) s were expected$"));
    static const QRegularExpression fewFrames(
        QStringLiteral("^The output holds only ([0-9]+) of ([0-9]+) video frames$"));
    // The two patterns with figures come first and replace the whole text: "The output holds only
    // 90 of 100 video frames" becomes "输出只有 90 帧视频, 应为 100 帧". They are anchored at both ends, so
    // a text with anything added is not matched.
    if (const QRegularExpressionMatch m = shortOutput.match(engineText); m.hasMatch())
        return tr("输出只有 %1 秒, 应为 %2 秒").arg(m.captured(1), m.captured(2));
    if (const QRegularExpressionMatch m = fewFrames.match(engineText); m.hasMatch())
        return tr("输出只有 %1 帧视频, 应为 %2 帧").arg(m.captured(1), m.captured(2));
    // The first matching row wins, so the table's order matters for a text that holds two known
    // phrases. The engine's text stays behind the reason, which keeps file names and details.
    for (const auto& k : known) {
        if (engineText.contains(QLatin1String(k.english), Qt::CaseInsensitive))
            return tr(k.reason) + QStringLiteral(": ") + engineText;
    }
    return engineText;
}

// Sets the end whatever the state was, so a later report for the same row replaces an earlier one.
// A failed job counts as having no output, even if progress had marked it as written.
void BatchStatus::Ended(int i, const JobEnd& end) {
    if (i < 0 || i >= Count())
        return;
    Job& j = m_jobs[size_t(i)];
    j.state = EndState(end);
    j.reason = end.Reason;
    j.outputWritten = end.Started && !end.Exception;
    j.fraction = 1;
}

void BatchStatus::Pause(int64_t nowMs) {
    // A second Pause must not move m_pauseStart, or the time already paused would count as work.
    if (!m_running || m_paused)
        return;
    m_paused = true;
    m_pauseStart = nowMs;
    for (Job& j : m_jobs)
        if (j.state == JobState::Converting)
            j.state = JobState::Paused;
}

void BatchStatus::Resume(int64_t nowMs) {
    if (!m_paused)
        return;
    m_paused = false;
    // Paused at 10000 and resumed at 25000 adds 15000 ms. Going back to -1 tells SecondsLeft that
    // no pause is open.
    if (m_pauseStart >= 0)
        m_pausedMs += std::max<int64_t>(0, nowMs - m_pauseStart);
    m_pauseStart = -1;
    for (Job& j : m_jobs)
        if (j.state == JobState::Paused)
            j.state = JobState::Converting;
}

// Rows that already ended keep their result. The others get fraction 1 as well, and a repeated
// call changes nothing more.
void BatchStatus::BatchEnded() {
    for (Job& j : m_jobs) {
        if (!IsEnded(j.state)) {
            j.state = JobState::Stopped;
            j.fraction = 1;
        }
    }
    m_running = m_paused = false;
}

// Later rows move down by one, so the caller's row numbers must shift in step.
void BatchStatus::Remove(int i) {
    if (i >= 0 && i < Count())
        m_jobs.erase(m_jobs.begin() + i);
}

void BatchStatus::Append() {
    m_jobs.push_back(Job{});
}

void BatchStatus::Restore(int i, JobState state, const QString& reason, bool outputWritten) {
    if (i < 0 || i >= Count())
        return;
    Job& j = m_jobs[size_t(i)];
    j.state = state;
    j.reason = reason;
    j.outputWritten = outputWritten;
    j.fraction = IsEnded(state) ? 1 : 0;
}

JobState BatchStatus::State(int i) const {
    return i >= 0 && i < Count() ? m_jobs[size_t(i)].state : JobState::Idle;
}

QString BatchStatus::StateText(int i) const {
    if (i < 0 || i >= Count())
        return QString();
    const Job& j = m_jobs[size_t(i)];
    return JobStateText(j.state, j.outputWritten);
}

// Returns a reference, hence the static empty string for a bad index. Do not hold the result
// across a change of the job list.
const QString& BatchStatus::Reason(int i) const {
    static const QString none;
    return i >= 0 && i < Count() ? m_jobs[size_t(i)].reason : none;
}

bool BatchStatus::OutputWritten(int i) const {
    return i >= 0 && i < Count() && m_jobs[size_t(i)].outputWritten;
}

// Each job weighs the same whatever its length: of four jobs, two ended, one half done and one
// waiting give 2.5 / 4 = 0.625.
double BatchStatus::Fraction() const {
    if (m_jobs.empty())
        return 0;
    double sum = 0;
    for (const Job& j : m_jobs)
        sum += IsEnded(j.state) ? 1.0 : j.fraction;
    return sum / double(m_jobs.size());
}

// 60 s after the start with 10 s paused leaves 50 s of work; at a fraction of 0.25 that gives 50 *
// 0.75 / 0.25 = 150 s. During an open pause the active time stands still. The 1 % limit also keeps
// the division away from zero.
int BatchStatus::SecondsLeft(int64_t nowMs) const {
    const double f = Fraction();
    int64_t activeMs = nowMs - m_startMs - m_pausedMs;
    if (m_pauseStart >= 0)
        activeMs -= std::max<int64_t>(0, nowMs - m_pauseStart);
    // Too early to tell: under 2 s of work or under 1 % done.
    if (f < 0.01 || activeMs < 2000)
        return -1;
    if (f >= 1)
        return 0;
    return int(double(activeMs) * (1 - f) / f / 1000.0 + 0.5);
}

QString BatchStatus::RunningSummary(int64_t nowMs) const {
    int ended = 0;
    for (const Job& j : m_jobs)
        ended += IsEnded(j.state) ? 1 : 0;
    // The first number counts failed and stopped jobs too. The percentage is cut, not rounded, so
    // 99.9 % shows as 99.
    QString s = tr("完成 %1/%2, 总进度 %3%").arg(ended).arg(Count()).arg(int(Fraction() * 100));
    const int left = SecondsLeft(nowMs);
    if (m_paused)
        s += tr(", 已暂停");
    else if (left >= 0)
        s += tr(", 剩余约 %1").arg(clockText(left));
    return s;
}

QString BatchStatus::EndSummary() const {
    int done = 0, problems = 0, failed = 0, stopped = 0;
    for (const Job& j : m_jobs) {
        done += j.state == JobState::Done;
        problems += j.state == JobState::DoneWithProblems;
        failed += j.state == JobState::Failed;
        stopped += j.state == JobState::Stopped;
    }
    QStringList parts;
    // The done part also appears when no other kind occurred, so an empty list yields "0 个完成"
    // instead of an empty line.
    if (done > 0 || (problems == 0 && failed == 0 && stopped == 0))
        parts << tr("%1 个完成").arg(done);
    if (problems > 0)
        parts << tr("%1 个有错误").arg(problems);
    if (failed > 0)
        parts << tr("%1 个失败").arg(failed);
    if (stopped > 0)
        parts << tr("%1 个已停止").arg(stopped);
    return parts.join(QStringLiteral(", "));
}

} // namespace mc::app

namespace mc::app {

QString BatchStatus::FailureReport(const QStringList& names, int maxLines) const {
    QStringList lines;
    int failed = 0;
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        if (m_jobs[i].state != JobState::Failed)
            continue;
        // Counting goes on past maxLines because the heading and the closing line need the full
        // number: 18 failures with a limit of 15 give 15 lines and a remainder of 3.
        if (++failed > maxLines)
            continue;
        // A row without a name is shown by its number, counted from 1.
        const QString name = int(i) < names.size() ? names[int(i)] : QString::number(i + 1);
        lines << (m_jobs[i].reason.isEmpty() ? name
                                             : name + QStringLiteral(": ") + m_jobs[i].reason);
    }
    if (failed == 0)
        return {};
    if (failed > maxLines)
        lines << tr("还有 %1 个失败的文件 (见日志)").arg(failed - maxLines);
    return tr("%1 个文件转换失败:").arg(failed) + QStringLiteral("\n") +
           lines.join(QStringLiteral("\n"));
}

} // namespace mc::app
