// The job states, the batch summary with its time left, and the number of jobs at once.
#include "JobStatus.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace mc::app;

namespace {

// Checks the bookkeeping of a batch of jobs by driving BatchStatus through its events and reading
// back states, texts and summaries. Start comes first with the number of rows, Progress and Ended
// then move single rows, and BatchEnded closes the batch before its end summary is read. Times are
// passed in as milliseconds, so no test waits on a real clock. Two free functions, for the thread
// count box and for engine messages, are checked from tables.
JobEnd end(bool finished, bool exception, bool problems, bool started = true,
           const char* reason = "") {
    JobEnd e;
    e.Finished = finished;
    e.Exception = exception;
    e.Problems = problems;
    e.Started = started;
    e.Reason = QString::fromUtf8(reason);
    return e;
}

} // namespace

// Problems tells two finished jobs apart, Started two stopped ones: a job stopped after it started
// leaves an incomplete file and says so. The reason is kept for a job done with problems too, not
// just for a failed one.
TEST(JobStatus, EveryWayAJobEndsHasItsText) {
    struct Case {
        JobEnd end;
        JobState state;
        QString text;
    } cases[] = {
        {end(true, false, false), JobState::Done, QStringLiteral("完成")},
        {end(true, false, true, true, "ended early"), JobState::DoneWithProblems,
         QStringLiteral("完成(有错误)")},
        {end(false, true, false, true, "no encoder"), JobState::Failed, QStringLiteral("失败")},
        {end(false, false, false, true), JobState::Stopped, QStringLiteral("已停止 - 文件不完整")},
        {end(false, false, false, false), JobState::Stopped, QStringLiteral("已停止")},
    };
    for (const Case& c : cases) {
        BatchStatus b;
        b.Start(1, 0);
        EXPECT_EQ(b.StateText(0), QStringLiteral("等待"));
        b.Ended(0, c.end);
        EXPECT_EQ(b.State(0), c.state);
        EXPECT_EQ(b.StateText(0), c.text);
        EXPECT_EQ(b.Reason(0), c.end.Reason);
    }
}

TEST(JobStatus, PauseAndResumeChangeTheRunningRowsOnly) {
    BatchStatus b;
    b.Start(3, 0);
    // The progress report alone takes row 0 out of waiting, which gives Pause a running row to act
    // on.
    b.Progress(0, 1000000, 10000000);
    b.Ended(1, end(true, false, false));
    b.Pause(5000);
    EXPECT_EQ(b.StateText(0), QStringLiteral("已暂停"));
    EXPECT_EQ(b.StateText(1), QStringLiteral("完成"));
    EXPECT_EQ(b.StateText(2), QStringLiteral("等待"));
    // Progress reports that arrive while paused keep the row paused.
    b.Progress(0, 1000000, 10000000);
    EXPECT_EQ(b.State(0), JobState::Paused);
    b.Resume(9000);
    EXPECT_EQ(b.StateText(0), QStringLiteral("转换中"));
    EXPECT_EQ(b.StateText(2), QStringLiteral("等待"));
}

TEST(JobStatus, SummaryCountsEndedJobsAndEstimatesTheTimeLeftWithoutPauses) {
    BatchStatus b;
    b.Start(4, 0);
    // Too early to tell.
    EXPECT_EQ(b.SecondsLeft(1000), -1);
    EXPECT_EQ(b.RunningSummary(1000), QStringLiteral("完成 0/4, 总进度 0%"));
    // After 10 s: one job done, one half way: 1.5 of 4 jobs, 25 s left at that pace.
    b.Ended(0, end(true, false, false));
    // Half a job on top of one whole job: (1 + 0.5) / 4 = 0.375.
    b.Progress(1, 5000000, 10000000);
    EXPECT_DOUBLE_EQ(b.Fraction(), 0.375);
    // 10 s of work gave 0.375 of the batch, so the rest takes 10 * 0.625 / 0.375 = 16.67 s, shown
    // as 17. The percentage is cut instead: 37.5 reads 37.
    EXPECT_EQ(b.SecondsLeft(10000), 17);
    EXPECT_EQ(b.RunningSummary(10000), QStringLiteral("完成 1/4, 总进度 37%, 剩余约 00:00:17"));
    // 60 s of pause do not count as work.
    b.Pause(10000);
    EXPECT_EQ(b.RunningSummary(70000), QStringLiteral("完成 1/4, 总进度 37%, 已暂停"));
    b.Resume(70000);
    // 70 s on the clock less 60 s paused is again 10 s of work, hence the same estimate.
    EXPECT_EQ(b.SecondsLeft(70000), 17);
}

// Kinds come in a fixed order (done, with errors, failed, stopped) whatever the order of the rows,
// and kinds without a job are left out. An empty batch still names the done jobs, with 0.
TEST(JobStatus, EndSummaryNamesTheKindsThatOccurred) {
    struct Case {
        std::vector<JobEnd> ends;
        QString summary;
    } cases[] = {
        {{end(true, false, false), end(true, false, false)}, QStringLiteral("2 个完成")},
        {{end(true, false, false), end(true, false, false), end(true, false, false),
          end(true, false, false), end(false, true, false)},
         QStringLiteral("4 个完成, 1 个失败")},
        {{end(true, false, true), end(false, false, false), end(false, true, false)},
         QStringLiteral("1 个有错误, 1 个失败, 1 个已停止")},
        {{}, QStringLiteral("0 个完成")},
    };
    for (const Case& c : cases) {
        BatchStatus b;
        b.Start(int(c.ends.size()), 0);
        for (size_t i = 0; i < c.ends.size(); ++i)
            b.Ended(int(i), c.ends[i]);
        b.BatchEnded();
        EXPECT_EQ(b.EndSummary(), c.summary);
    }
    // Jobs without an end event when the batch ends count as stopped, without an output.
    BatchStatus b;
    b.Start(2, 0);
    b.Ended(0, end(true, false, false));
    b.BatchEnded();
    EXPECT_EQ(b.StateText(1), QStringLiteral("已停止"));
    EXPECT_EQ(b.EndSummary(), QStringLiteral("1 个完成, 1 个已停止"));
}

// Spaces around the number are ignored. Text that is not a whole number above zero, or is too
// large for an int, falls back to the processor count.
TEST(JobStatus, TasksAtOnceFromTheThreadCountBox) {
    const int cpus = QThread::idealThreadCount();
    struct Case {
        const char* text;
        int n;
    } cases[] = {{"5", 5},     {" 3 ", 3},    {"1", 1},      {"", cpus},           {"0", cpus},
                 {"-2", cpus}, {"abc", cpus}, {"2.5", cpus}, {"99999999999", cpus}};
    for (const Case& c : cases)
        EXPECT_EQ(TasksAtOnceFromText(QString::fromUtf8(c.text)), c.n) << c.text;
}

// Most known messages get a Chinese prefix and keep the engine's text. The two short-output
// messages are rewritten whole with their figures carried over, but not when other text such as
// "x: " stands in front.
TEST(JobStatus, KnownEngineFailuresGetAChineseReasonFirst) {
    const struct {
        const char* engine;
        const char* shown;
    } rows[] = {
        {"/v/a.avi: No such file or directory", "找不到文件: /v/a.avi: No such file or directory"},
        {"Error writing trailer: No space left on device",
         "磁盘空间不足: Error writing trailer: No space left on device"},
        {"Output file '/o/a.mp4' does not contain any stream",
         "没有可转换的流: Output file '/o/a.mp4' does not contain any stream"},
        {"Could not write header: codec not currently supported in container",
         "该格式不支持所选编码: Could not write header: codec not currently supported in "
         "container"},
        {"Unknown encoder 'x'", "找不到编码器: Unknown encoder 'x'"},
        {"The output is only 4.7 s long, 10.0 s were expected", "输出只有 4.7 秒, 应为 10.0 秒"},
        {"The output holds only 117 of 250 video frames", "输出只有 117 帧视频, 应为 250 帧"},
        {"x: The output is only 4.7 s long, 10.0 s were expected",
         "x: The output is only 4.7 s long, 10.0 s were expected"},
        {"Conversion failed for a reason we do not know",
         "Conversion failed for a reason we do not know"},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ExplainedReason(QString::fromUtf8(r.engine)), QString::fromUtf8(r.shown))
            << r.engine;
}

// Names are looked up by row, so rows 1 and 3 give b.mp4 and d.mp4. Row 2 has a reason but did
// finish, so it is not reported.
TEST(JobStatus, OneFailureReportForTheWholeBatch) {
    BatchStatus b;
    b.Start(4, 0);
    b.Ended(0, end(true, false, false));
    b.Ended(1, end(false, true, false, true, "bad 1"));
    b.Ended(2, end(true, false, true, true, "ended early"));
    b.Ended(3, end(false, true, false, true, "bad 3"));
    const QStringList names = {"a.mp4", "b.mp4", "c.mp4", "d.mp4"};
    EXPECT_EQ(b.FailureReport(names),
              QStringLiteral("2 个文件转换失败:\nb.mp4: bad 1\nd.mp4: bad 3"));
    // The second argument limits the files named, not the count in the heading: 2 failed, 1 is
    // named, 1 is left for the last line.
    EXPECT_EQ(b.FailureReport(names, 1),
              QStringLiteral("2 个文件转换失败:\nb.mp4: bad 1\n还有 1 个失败的文件 (见日志)"));
    BatchStatus good;
    good.Start(1, 0);
    good.Ended(0, end(true, false, true, true, "ended early"));
    EXPECT_EQ(good.FailureReport({"a.mp4"}), QString());
}
