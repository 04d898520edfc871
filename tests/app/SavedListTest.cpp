// The saved job list: its format and restore rules, and the window bringing a list back (with
// the scripted components): states, temporary files, a damaged list, a finished list.
#include "FakeComponents.h"
#include "JobListStore.h"
#include "SavedJobList.h"
#include "WindowTestUtil.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace mc::app;
using namespace mc::app::test;

namespace {

// Output.FileName and OutputPath start out equal here; a test that needs the name asked for and
// the name really written to differ sets OutputPath afterwards. The quotes inside the output
// options must survive the JSON escaping.
SavedJob job(const QString& source, const QString& output, JobState state) {
    SavedJob j;
    j.Input.FileName = source.toStdString();
    j.Input.Options = " -ss 2";
    j.Output.FileName = output.toStdString();
    j.Output.Options = " -c:v mpeg4 -vf \"scale=320:-2\"";
    j.OutputPath = output;
    j.State = state;
    return j;
}

} // namespace

// Two jobs go through SerializeJobList and ParseJobList in memory, without a file. Quotes and
// non-ASCII text in the source name and the reason check the escaping and the encoding.
TEST(SavedJobList, EveryPartOfAJobComesBack) {
    SavedJob a = job("/m/片段 \"1\".mkv", "/o/a_(new).mp4", JobState::DoneWithProblems);
    // Two hooks are set and VideoInputHook is left alone, so reading one flag in place of another
    // shows up.
    a.Output.VideoOutputHook = a.Output.AudioOutputHook = true;
    a.Output.Overwrite = true;
    a.Output.NumberWhenTaken = false;
    a.OutputPath = "/o/a_(new_1).mp4";
    a.Produced = true;
    a.Reason = "输出只有 4.7 秒, 应为 10.0 秒";
    a.Progress = "100%";
    a.SourceDuration = "10";
    a.SourceSize = "20 MB";
    a.OutputDuration = "4";
    a.OutputSize = "3 MB";
    SavedJob b = job("/m/b.mkv", "/o/b.mp4", JobState::Stopped);
    b.OutputWritten = true;
    // Both flags are the opposite of those in the first job, so a reader that fell back to a fixed
    // value would fail for one of the two.
    b.Output.Overwrite = false;
    b.Output.NumberWhenTaken = true;
    const std::vector<SavedJob> jobs = {a, b};
    QString err;
    const auto back = ParseJobList(SerializeJobList(jobs), &err);
    // Has to be an ASSERT: the lines below dereference the result.
    ASSERT_TRUE(back) << err.toStdString();
    ASSERT_EQ(back->size(), 2u);
    const SavedJob& x = (*back)[0];
    EXPECT_EQ(x.Input.FileName, a.Input.FileName);
    EXPECT_EQ(x.Input.Options, a.Input.Options);
    EXPECT_EQ(x.Output.FileName, a.Output.FileName);
    EXPECT_EQ(x.Output.Options, a.Output.Options);
    EXPECT_TRUE(x.Output.VideoOutputHook && x.Output.AudioOutputHook);
    EXPECT_FALSE(x.Output.VideoInputHook);
    EXPECT_TRUE(x.Output.Overwrite);
    EXPECT_FALSE(x.Output.NumberWhenTaken);
    EXPECT_EQ(x.OutputPath, a.OutputPath);
    EXPECT_TRUE(x.Produced);
    EXPECT_EQ(x.State, JobState::DoneWithProblems);
    EXPECT_EQ(x.Reason, a.Reason);
    // The five texts are joined in one comparison: "100%", "10", "20 MB", "4" and "3 MB" give
    // "100%1020 MB43 MB". They all differ, so two swapped fields change the result.
    EXPECT_EQ(x.Progress + x.SourceDuration + x.SourceSize + x.OutputDuration + x.OutputSize,
              "100%1020 MB43 MB");
    EXPECT_EQ((*back)[1].State, JobState::Stopped);
    EXPECT_TRUE((*back)[1].OutputWritten);
    EXPECT_FALSE((*back)[1].Output.Overwrite);
    EXPECT_TRUE((*back)[1].Output.NumberWhenTaken);
}

TEST(SavedJobList, TextsThisProgramDidNotWriteAreRefused) {
    // In order: no text, JSON cut short, an array at the top, another version number, no job
    // array, a job that is no object, a job without a source, an unknown state name. One bad job
    // is enough to refuse the whole list, and each refusal has to give an error text.
    const char* damaged[] = {
        "",
        "{\"version\":1,\"jobs\":[",
        "[1,2]",
        "{\"version\":2,\"jobs\":[]}",
        "{\"version\":1}",
        "{\"version\":1,\"jobs\":[7]}",
        "{\"version\":1,\"jobs\":[{\"output\":\"/o/a.mp4\",\"state\":\"done\"}]}",
        "{\"version\":1,\"jobs\":[{\"source\":\"/a\",\"output\":\"/o\",\"state\":\"burnt\"}]}",
    };
    for (const char* text : damaged) {
        QString err;
        EXPECT_FALSE(ParseJobList(QByteArray(text), &err)) << text;
        EXPECT_FALSE(err.isEmpty()) << text;
    }
    // A list without jobs is well formed. It gives a result that holds no rows, which callers must
    // keep apart from no result at all.
    EXPECT_TRUE(ParseJobList("{\"version\":1,\"jobs\":[]}"));
}

TEST(SavedJobList, RestoreRules) {
    // A restored list has no run behind it, so Waiting falls back to Idle, while Converting and
    // Paused become Interrupted. The last column is asked of the saved state, before any mapping:
    // only Done and DoneWithProblems count as finished, so Failed and Stopped still bring a list
    // back.
    const struct {
        JobState saved, restored;
        bool unfinished;
    } rows[] = {
        {JobState::Idle, JobState::Idle, true},
        {JobState::Waiting, JobState::Idle, true},
        {JobState::Converting, JobState::Interrupted, true},
        {JobState::Paused, JobState::Interrupted, true},
        {JobState::Done, JobState::Done, false},
        {JobState::DoneWithProblems, JobState::DoneWithProblems, false},
        {JobState::Failed, JobState::Failed, true},
        {JobState::Stopped, JobState::Stopped, true},
        {JobState::Interrupted, JobState::Interrupted, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(RestoredState(r.saved), r.restored) << int(r.saved);
        // The second job is finished in each round, so the answer hangs on the first: one
        // unfinished job among finished ones is enough.
        const std::vector<SavedJob> one = {job("/a", "/b", r.saved),
                                           job("/c", "/d", JobState::Done)};
        EXPECT_EQ(HasUnfinishedJobs(one), r.unfinished) << int(r.saved);
    }
    EXPECT_FALSE(HasUnfinishedJobs({}));
}

namespace {

class SavedListWindow : public ::testing::Test {
protected:
    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes while its components and the folder still exist.
    QTemporaryDir dir;
    FakeSet fakes;
    WindowHarness h;

    QString listPath() const { return dir.filePath("joblist.json"); }
    // Creates the parent folders too, so a name such as "s/1.mp4" works.
    QString file(const QString& name) {
        const QString p = dir.filePath(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(QByteArray(2000, 'x'));
        return p;
    }
    // The window over the saved list; `refused`: sources the encoder cannot open.
    void open(const QSet<QString>& refused = {}) {
        Components c = fakes.make(dir.path() + "/");
        c.JobListFile = listPath();
        // Set before the window is made, so that the refusals already hold when it restores the
        // list.
        fakes.enc->refuseInputs = refused;
        h.make(std::move(c));
        h.w->show();
    }
    QString state(int row) const { return h.cell(row, 8); }
};

} // namespace

TEST_F(SavedListWindow, AnInterruptedListComesBackAsItWas) {
    const QString out = dir.filePath("out/");
    QDir().mkpath(out);
    std::vector<SavedJob> jobs = {
        job(file("a.mp4"), out + "a.mp4", JobState::Done),
        job(file("b.mp4"), out + "b.mp4", JobState::Converting),
        job(file("c.mp4"), out + "c.mp4", JobState::Waiting),
        job(dir.filePath("gone.mp4"), out + "gone.mp4", JobState::Waiting),
        job(file("e.mp4"), out + "e.mp4", JobState::Stopped),
    };
    jobs[0].Produced = true;
    jobs[0].Progress = "100%";
    // Differs from Output.FileName, which stays a.mp4: the restored row must show the file that
    // was really written.
    jobs[0].OutputPath = out + "a_(new_1).mp4";
    jobs[4].OutputWritten = jobs[4].Produced = true;
    // A hidden name built from the output b.mp4. The second file has the same pattern, but its
    // base name x belongs to no output in the list.
    const QString left = out + ".b.part0042.mp4"; // what the running job was writing
    const QString other = out + ".x.part0042.mp4";
    for (const QString& p : {left, other, out + "a_(new_1).mp4"})
        QFile(p).open(QIODevice::WriteOnly);
    ASSERT_TRUE(JobListStore(listPath()).Save(jobs));

    open({dir.filePath("gone.mp4")});
    ASSERT_EQ(h.rows(), 5);
    // Row by row: Done stays, Converting becomes interrupted, Waiting becomes Idle with an empty
    // text, the refused source turns its waiting job into a failed row instead of dropping it, and
    // the stopped job that left a file is marked incomplete.
    const QStringList states = {state(0), state(1), state(2), state(3), state(4)};
    EXPECT_EQ(states, QStringList({"完成", "已中断", "", "失败", "已停止 - 文件不完整"}));
    EXPECT_EQ(h.cell(0, 4), "100%");
    EXPECT_TRUE(h.w->Lists().OutFileList()[0].Produced);
    EXPECT_EQ(h.w->Lists().OutFileList()[0].Path, out + "a_(new_1).mp4");
    EXPECT_FALSE(h.w->Lists().OutFileList()[1].Produced);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(other)); // not a temporary file of a job of the list
    EXPECT_EQ(h.w->statusBar()->currentMessage(), "已恢复上次的 5 个任务");
    EXPECT_TRUE(h.w->btnStart->isEnabled());
    EXPECT_TRUE(h.w->btnAdd->isEnabled());

    // The finished row and the one whose source is gone are passed over.
    h.w->btnStart->click();
    // These are row numbers of the list, not positions in the run: 1 was interrupted, 2 idle, 4
    // stopped.
    EXPECT_EQ(fakes.enc->lastRun, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(state(0), "完成");
    EXPECT_EQ(state(1), "等待");
    // The saved list follows the states at once.
    auto saved = JobListStore(listPath()).Load();
    ASSERT_EQ(saved.Jobs.size(), 5u);
    // Load gives the state as it was written; the mapping to Idle belongs to the restore.
    EXPECT_EQ(saved.Jobs[1].State, JobState::Waiting);
    // A job's end is written within a quarter of a second (several ends close together once).
    fakes.enc->terminate(1, true);
    // Each poll reads the file again; the limit of 1000 ms leaves room above the quarter second.
    EXPECT_TRUE(waitFor(
        [&] { return JobListStore(listPath()).Load().Jobs[1].State == JobState::Done; }, 1000));

    // Removing a row and clearing the list change the saved list too.
    fakes.enc->terminate(2, false, true, "broken");
    // Rows 1, 2 and 4 have now all ended; the call with -1, which names no row, follows them
    // before rows are removed.
    fakes.enc->terminate(4, true);
    fakes.enc->terminate(-1, false);
    h.w->lvFiles->selectRow(3);
    h.w->btnRemoveClick();
    // Five jobs less the removed row 3.
    EXPECT_EQ(JobListStore(listPath()).Load().Jobs.size(), 4u);
    h.w->btnClear->click();
    EXPECT_FALSE(QFileInfo::exists(listPath()));
}

TEST_F(SavedListWindow, ADamagedListIsSetAsideAndTheWindowStartsEmpty) {
    {
        // The inner block closes the file, and so flushes it, before the window reads it.
        QFile f(listPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"version\":1,\"jobs\":[{\"sour");
    }
    open();
    EXPECT_EQ(h.rows(), 0);
    EXPECT_FALSE(QFileInfo::exists(listPath()));
    // The end of the name is left open, but there must be exactly one such file.
    const QStringList aside = QDir(dir.path()).entryList({"joblist.json.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The damaged text is kept byte for byte, not rewritten.
    EXPECT_EQ(kept.readAll(), QByteArray("{\"version\":1,\"jobs\":[{\"sour"));
    EXPECT_TRUE(h.w->statusBar()->currentMessage().contains(aside[0]))
        << h.w->statusBar()->currentMessage().toStdString();
    EXPECT_EQ(h.logLines().filter("上次的任务列表无法读取").size(), 1);
}

TEST_F(SavedListWindow, AListWhoseEveryJobIsFinishedDoesNotComeBack) {
    ASSERT_TRUE(JobListStore(listPath())
                    .Save({job(file("a.mp4"), dir.filePath("a_(new).mp4"), JobState::Done)}));
    open();
    EXPECT_EQ(h.rows(), 0);
    EXPECT_FALSE(QFileInfo::exists(listPath()));

    // Nor after a normal exit once the batch has converted everything; an unfinished one does.
    h.w->AddFiles(file("b.mp4"));
    h.w->AddFiles(file("c.mp4"));
    h.w->btnStart->click();
    // Only row 0 ends. Row 1 is still open when the window closes, so the file has to stay.
    fakes.enc->terminate(0, true);
    h.w->close();
    EXPECT_TRUE(QFileInfo::exists(listPath()));
    EXPECT_TRUE(HasUnfinishedJobs(JobListStore(listPath()).Load().Jobs));
}

// A second program over the same data folder neither brings back nor writes the first one's
// list.
TEST_F(SavedListWindow, ASecondWindowLeavesTheFirstOnesListAlone) {
    ASSERT_TRUE(JobListStore(listPath())
                    .Save({job(file("a.mp4"), dir.filePath("a.mp4"), JobState::Waiting)}));
    // This first window stays open to the end of the test, so the second one meets a list that is
    // in use.
    open();
    ASSERT_EQ(h.rows(), 1);
    FakeSet otherFakes;
    WindowHarness second;
    Components c = otherFakes.make(dir.path() + "/");
    c.JobListFile = listPath();
    second.make(std::move(c));
    second.w->show();
    // The saved job is unfinished and would come back in a window that had the list to itself.
    EXPECT_EQ(second.rows(), 0);
    // Adding and closing both make a window save its own list; here neither may replace a.mp4 with
    // b.mp4.
    second.w->AddFiles(file("b.mp4"));
    second.w->close();
    const auto saved = JobListStore(listPath()).Load();
    ASSERT_EQ(saved.Jobs.size(), 1u);
    EXPECT_EQ(QString::fromStdString(saved.Jobs[0].Input.FileName), dir.filePath("a.mp4"));
}

// A long list is written beside the window; a clear right after it still leaves no list, and
// a normal exit in the middle of a run leaves the whole list.
TEST_F(SavedListWindow, ALongListIsSavedAndAClearIsNotUndoneByItsLateWrite) {
    open();
    constexpr int kRows = 600;
    for (int i = 0; i < kRows; ++i)
        h.w->AddFiles(file(QStringLiteral("s/%1.mp4").arg(i)));
    ASSERT_EQ(h.rows(), kRows);
    // The write does not happen within AddFiles, so the file is polled until all 600 jobs are in
    // it.
    EXPECT_TRUE(waitFor(
        [&] { return JobListStore(listPath()).Load().Jobs.size() == size_t(kRows); }, 5000));
    h.w->lvFiles->selectRow(0);
    h.w->btnRemoveClick(); // written again, beside the window
    h.w->btnClear->click();
    // The condition never holds, so this lets the full 300 ms pass. Checked at once, the file
    // could be absent merely because the late write had not landed yet.
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(QFileInfo::exists(listPath()));

    for (int i = 0; i < kRows; ++i)
        h.w->AddFiles(file(QStringLiteral("t/%1.mp4").arg(i)));
    h.w->btnStart->click();
    h.w->close();
    // No job was ended, so the run is still going at the close. The list is read without waiting:
    // all 600 jobs must be on disk by the time close returns.
    const auto saved = JobListStore(listPath()).Load();
    ASSERT_EQ(saved.Jobs.size(), size_t(kRows));
    EXPECT_TRUE(HasUnfinishedJobs(saved.Jobs));
}
