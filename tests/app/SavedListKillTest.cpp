// The saved job list through a crash: the window (another process) is killed with SIGKILL at
// chosen moments of a batch of six short files, then a new window over the same data folder
// brings the list back. Rows, states, outputs and temporary files are checked for each moment;
// for one the batch is run again to its end.
#include "FixedOptions.h"
#include "QtTestSupport.h"
#include "RealEngine.h"
#include "RunProgram.h"
#include "TestMedia.h"
#include "WindowTestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace mc::app;
using namespace mc::app::test;

namespace {

constexpr int kFiles = 6;

// The events the victim reported so far.
struct Report {
    QStringList lines;
    int added() const {
        int n = 0;
        for (const QString& l : lines)
            if (l.startsWith("added "))
                n = l.mid(6).toInt();
        return n;
    }
    // The last state the victim reported for `row`, -1 before any.
    int state(int row) const {
        int s = -1;
        const QString prefix = QStringLiteral("state %1 ").arg(row);
        for (const QString& l : lines)
            if (l.startsWith(prefix))
                s = l.mid(prefix.size()).section(' ', 0, 0).toInt();
        return s;
    }
};

QStringList temporaries(const QString& folder) {
    return QDir(folder).entryList({".*.part*"}, QDir::Files | QDir::Hidden);
}

QStringList outputs(const QString& folder) {
    return QDir(folder).entryList({"*.mkv"}, QDir::Files);
}

} // namespace

TEST(SavedListKill, AKilledBatchComesBackAtEveryMoment) {
    QTemporaryDir media;
    QStringList clips;
    for (int i = 0; i < kFiles; ++i) {
        const QString clip = media.filePath(QStringLiteral("clip%1.mkv").arg(i));
        ASSERT_TRUE(mc::test::makeClip(clip.toStdString(), 160, 120, "25", 1.0, true,
                                       {"-c:v", "mpeg4", "-c:a", "mp2"}, "testsrc", 22050));
        clips << clip;
    }
    // A job is converting while its temporary file is beside its output (the window shows
    // 转换中 only from its first progress report).
    const auto writing = [](const QString& out, const QString& clip) {
        return QDir(out)
                   .entryList({"." + QFileInfo(clip).completeBaseName() + "*.part*"},
                              QDir::Files | QDir::Hidden)
                   .size() == 1;
    };
    const auto done = [](const Report& r, int row) { return r.state(row) == int(JobState::Done); };
    const struct Moment {
        const char* name;
        std::function<bool(const Report&, const QString& out)> killWhen;
        int rowsDone;       // rows that come back 完成 (the first ones)
        int interruptedRow; // the row that comes back 已中断, -1 none
        bool runAgain;      // start the restored batch and let it end
    } moments[] = {
        {"while adding", [](const Report& r, const QString&) { return r.added() >= 3; }, 0, -1,
         false},
        {"during the first job",
         [&](const Report&, const QString& out) { return writing(out, clips[0]); }, 0, 0, false},
        {"between jobs", [&](const Report& r, const QString&) { return done(r, 0); }, 1, -1, false},
        {"during the last job",
         [&](const Report& r, const QString& out) {
             return done(r, kFiles - 2) && writing(out, clips[kFiles - 1]);
         },
         kFiles - 1, kFiles - 1, true},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        QTemporaryDir dir;
        const QString data = dir.filePath("data"), out = dir.filePath("out");
        QDir().mkpath(data);
        QDir().mkpath(out);
        const QString log = dir.filePath("victim.txt");
        mc::test::ProgramIo io;
        io.outFile = log.toStdString();
        QStringList args = {data, out};
        args += clips;
        const pid_t victim =
            mc::test::startProgram(MC_JOBLIST_VICTIM, mc::test::toStdStrings(args), io);
        ASSERT_GT(victim, 0);
        Report report;
        QElapsedTimer clock;
        clock.start();
        while (!m.killWhen(report, out) && clock.elapsed() < 60000) {
            QThread::msleep(5);
            report.lines = QString::fromUtf8(mc::test::readFile(log)).split('\n');
        }
        ::kill(victim, SIGKILL);
        mc::test::waitForExit(victim);
        ASSERT_TRUE(m.killWhen(report, out)) << report.lines.join('\n').toStdString();
        if (m.interruptedRow >= 0) { // the job was writing when it was killed
            EXPECT_EQ(temporaries(out).size(), 1) << report.lines.join('\n').toStdString();
        }
        const QStringList before = outputs(out);

        // A new window over the same data folder.
        WindowHarness h;
        std::string options = "(unused: the saved list keeps each job's options)";
        bool hooks = false;
        Components c;
        auto d = std::make_unique<RealDecoder>();
        mc::engine::FFDecoder* native = &d->Native();
        c.Encoder = std::make_unique<RealEncoder>();
        c.Decoder = std::move(d);
        c.Logger = std::make_unique<RealLogger>();
        c.MakeOptionDialog = [&](QWidget*) {
            return std::make_unique<FixedOptions>(*native, out + "/", &options, &hooks);
        };
        c.WorkingFolder = data + "/";
        c.JobListFile = data + "/joblist.json";
        h.make(std::move(c));
        h.w->show();

        EXPECT_TRUE(temporaries(out).isEmpty()) << temporaries(out).join(' ').toStdString();
        const int expectedRows = m.interruptedRow < 0 && m.rowsDone == 0 ? -1 : kFiles;
        if (expectedRows < 0) {
            // Killed while adding: the rows saved before the kill, none of them started.
            EXPECT_GE(h.rows(), 1);
            EXPECT_LE(h.rows(), report.added());
        } else {
            ASSERT_EQ(h.rows(), kFiles);
        }
        for (int r = 0; r < h.rows(); ++r) {
            EXPECT_EQ(h.cell(r, 0), QFileInfo(clips[r]).fileName()) << r;
            const JobState expected = r < m.rowsDone          ? JobState::Done
                                      : r == m.interruptedRow ? JobState::Interrupted
                                                              : JobState::Idle;
            // A job that started but had not yet reported may come back as interrupted too.
            const JobState got = h.w->Batch().State(r);
            if (expected == JobState::Idle && r == m.rowsDone && got == JobState::Interrupted)
                continue;
            EXPECT_EQ(got, expected) << r;
            if (expected == JobState::Done) {
                EXPECT_TRUE(h.w->Lists().OutFileList()[size_t(r)].Produced) << r;
                EXPECT_NEAR(
                    mc::test::probe(h.w->Lists().OutFileList()[size_t(r)].Path.toStdString())
                        .duration,
                    1.0, 0.1)
                    << r;
            }
        }
        EXPECT_EQ(outputs(out).size(), m.rowsDone);
        EXPECT_EQ(h.w->statusBar()->currentMessage(),
                  QStringLiteral("已恢复上次的 %1 个任务").arg(h.rows()));
        if (!m.runAgain)
            continue;

        // Start converts the interrupted job again from the beginning, under its own name;
        // the finished outputs are not written again.
        QList<QDateTime> written;
        for (const QString& f : before)
            written << QFileInfo(out + "/" + f).lastModified();
        h.w->btnStart->click();
        ASSERT_TRUE(waitFor([&] { return !h.w->Batch().Running(); }, 30000));
        for (int r = 0; r < kFiles; ++r)
            EXPECT_EQ(h.w->Batch().State(r), JobState::Done) << r;
        EXPECT_EQ(outputs(out).size(), kFiles) << outputs(out).join(' ').toStdString();
        for (int i = 0; i < before.size(); ++i)
            EXPECT_EQ(QFileInfo(out + "/" + before[i]).lastModified(), written[i]) << i;
        EXPECT_NEAR(
            mc::test::probe(h.w->Lists().OutFileList()[kFiles - 1].Path.toStdString()).duration,
            1.0, 0.1);
        EXPECT_TRUE(temporaries(out).isEmpty());
    }
}
