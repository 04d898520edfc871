/*
 * Runs CopyJob on real files in a temporary folder and compares what it reports with what lies on
 * the drive afterwards. makeSources fills the source folder, then runJob connects the signals,
 * starts the job, answers its questions and returns a Run once the job has finished. The
 * connections are queued, so the handlers run when the thread that owns the job processes events,
 * not inside the emitting call. Content tells the files apart: "new" comes from a source, "old"
 * was on the drive before.
 */
#include "CopyJob.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using amv::CopyJob;
using Answer = CopyJob::ReplaceAnswer;
using Outcome = CopyJob::Outcome;

namespace {

// A source folder with files and an empty folder standing for the player's drive.
class CopyJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works with an
        // invalid root folder.
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkdir("src");
        QDir(m_root.path()).mkdir("drive");
    }
    QString source(const QString& name) const { return m_root.filePath("src/" + name); }
    QString onDrive(const QString& name) const { return m_root.filePath("drive/" + name); }
    QString drive() const { return m_root.filePath("drive"); }
    // Returns the paths in the order of the names, which the list-order test relies on. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    QStringList makeSources(const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            EXPECT_TRUE(mc::test::writeFile(source(name), "new " + name.toUtf8()));
            paths.append(source(name));
        }
        return paths;
    }

    // Runs a job to its end, answering replace questions from answers in turn.
    struct Run {
        // Starts as Failed so that a job which never reports an end is not taken for Done or
        // Cancelled.
        Outcome outcome = Outcome::Failed;
        QString error;
        QList<int> started;
        QStringList questions;
    };
    // Call it once per job: a second call would add another set of handlers, while the first set
    // still refers to the locals of the finished call.
    Run runJob(CopyJob& job, QList<Answer> answers = {}) {
        Run run;
        bool ended = false;
        QObject::connect(
            &job, &CopyJob::fileStarted, &job,
            [&run](int index, const QString&, qint64) { run.started.append(index); },
            Qt::QueuedConnection);
        QObject::connect(
            &job, &CopyJob::replaceQuestion, &job,
            [&](const QString& name) {
                run.questions.append(name);
                // A question beyond the prepared answers gets Cancel, so an unexpected one ends
                // the job instead of leaving it waiting for a reply.
                job.answerReplace(answers.isEmpty() ? Answer::Cancel : answers.takeFirst());
            },
            Qt::QueuedConnection);
        QObject::connect(
            &job, &CopyJob::finished, &job,
            [&](Outcome outcome, const QString& error) {
                run.outcome = outcome;
                run.error = error;
                ended = true;
            },
            Qt::QueuedConnection);
        // Started after the connections are made, so that no early signal is missed.
        job.start();
        EXPECT_TRUE(amvtest::waitFor([&] { return ended; }));
        return run;
    }

    // GoogleTest builds a new fixture for each test, so tests share no files; cases looped over
    // within one test do.
    QTemporaryDir m_root;
};

} // namespace

TEST_F(CopyJobTest, CopiesEveryFileInListOrderKeepingNameContentAndTime) {
    // The names are deliberately not in alphabetical order, so a job that sorted them would be
    // noticed by its content or its time check only by chance; the started indexes state the order
    // expected.
    const QStringList sources = makeSources({"b.mp4.amv", "a.mp4.amv", "c d;'x'.amv"});
    // A past time in whole seconds differs from the time of copying and survives file systems that
    // store no fractions.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1600000000);
    QFile first(sources[0]);
    // setFileTime needs an open file, and ReadWrite keeps the content, where WriteOnly alone would
    // empty it.
    ASSERT_TRUE(first.open(QIODevice::ReadWrite));
    ASSERT_TRUE(first.setFileTime(stamp, QFileDevice::FileModificationTime));
    first.close();

    CopyJob job(sources, drive());
    const Run run = runJob(job);
    EXPECT_EQ(run.outcome, Outcome::Done);
    EXPECT_EQ(run.started, QList<int>({0, 1, 2}));
    EXPECT_TRUE(run.questions.isEmpty());
    for (const char* name : {"b.mp4.amv", "a.mp4.amv", "c d;'x'.amv"})
        EXPECT_EQ(mc::test::readFile(onDrive(name)), "new " + QByteArray(name)) << name;
    EXPECT_EQ(QFileInfo(onDrive("b.mp4.amv")).lastModified(), stamp);
}

// Two of three files exist on the drive already; the answers decide what happens to them.
TEST_F(CopyJobTest, AsksBeforeReplacingAndFollowsTheAnswers) {
    // "No" skips one file and the job goes on, while "cancel" also keeps file 3 from being copied
    // although nothing stands in its way. YesToAll answers the conflict over file 2 in advance,
    // hence one question.
    const struct {
        const char* name;
        QList<Answer> answers;
        Outcome outcome;
        int questions;
        QByteArray one, two, three; // contents on the drive afterwards ("" = absent)
    } cases[] = {
        {"yes each", {Answer::Yes, Answer::Yes}, Outcome::Done, 2, "new 1", "new 2", "new 3"},
        {"yes to all", {Answer::YesToAll}, Outcome::Done, 1, "new 1", "new 2", "new 3"},
        {"no then yes", {Answer::No, Answer::Yes}, Outcome::Done, 2, "old 1", "new 2", "new 3"},
        {"cancel", {Answer::Cancel}, Outcome::Cancelled, 1, "old 1", "old 2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves its copies behind, and a leftover "3" would raise a question
        // that the table does not count.
        for (const char* name : {"1", "2", "3"})
            QFile::remove(onDrive(name));
        const QStringList sources = makeSources({"1", "2", "3"});
        ASSERT_TRUE(mc::test::writeFile(onDrive("1"), "old 1"));
        ASSERT_TRUE(mc::test::writeFile(onDrive("2"), "old 2"));

        CopyJob job(sources, drive());
        const Run run = runJob(job, c.answers);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.questions.size(), c.questions);
        EXPECT_EQ(run.questions.value(0), "1");
        EXPECT_EQ(mc::test::readFile(onDrive("1")), c.one);
        EXPECT_EQ(mc::test::readFile(onDrive("2")), c.two);
        EXPECT_EQ(mc::test::readFile(onDrive("3")), c.three);
        // Comparing content cannot tell an empty file from an absent one, so existence is checked
        // separately.
        EXPECT_EQ(QFileInfo::exists(onDrive("3")), !c.three.isEmpty());
    }
}

TEST_F(CopyJobTest, CancelDuringACopyRemovesThePartialFile) {
    // A large sparse file copies long enough to be cancelled half-way.
    QFile big(source("big.amv"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(512) << 20));
    big.close();

    CopyJob job({source("big.amv")}, drive());
    // Connected before runJob because that call starts the job. Waiting for done > 0 places the
    // cancel after some bytes have been copied, so there is a partial file to remove.
    QObject::connect(
        &job, &CopyJob::progress, &job,
        [&job](qint64 done, qint64) {
            if (done > 0)
                job.cancel();
        },
        Qt::QueuedConnection);
    const Run run = runJob(job);
    EXPECT_EQ(run.outcome, Outcome::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(onDrive("big.amv")));
}

TEST_F(CopyJobTest, FailureEndsTheJobWithTheFileNameAndLeavesNoPartialFile) {
    const QStringList sources = makeSources({"ok.amv"});
    // In the first row the missing file comes before ok.amv, so a job that carried on after the
    // failure would leave ok.amv on the drive. The second row's target folder is never created.
    const struct {
        const char* name;
        QStringList sources;
        QString target;
        const char* mentions;
    } cases[] = {
        {"missing source", {source("gone.amv"), sources[0]}, drive(), "gone.amv"},
        {"drive removed", sources, m_root.filePath("unplugged"), "ok.amv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CopyJob job(c.sources, c.target);
        const Run run = runJob(job);
        EXPECT_EQ(run.outcome, Outcome::Failed);
        EXPECT_TRUE(run.error.contains(c.mentions)) << qPrintable(run.error);
        // The job stops at the failure: later files are not copied.
        EXPECT_FALSE(QFileInfo::exists(onDrive("ok.amv")));
    }
}

// Source and target are the same path here, so opening the target for writing would destroy the
// content before it was read. The job must count the file as done without asking to replace it.
TEST_F(CopyJobTest, AFileAlreadyOnTheDriveIsNotCopiedOntoItself) {
    ASSERT_TRUE(mc::test::writeFile(onDrive("here.amv"), "keep me"));
    CopyJob job({onDrive("here.amv")}, drive());
    const Run run = runJob(job);
    EXPECT_EQ(run.outcome, Outcome::Done);
    EXPECT_TRUE(run.questions.isEmpty());
    EXPECT_EQ(mc::test::readFile(onDrive("here.amv")), "keep me");
}
