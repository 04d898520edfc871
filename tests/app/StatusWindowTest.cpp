// The main window telling the truth about every job: the status column, the batch summary and
// its end notice, the log panel, the bounded queue's limit, closing during a run, and the small
// things (copy command line, Delete, double-click, last folder, files not added, launcher).
#include "CommandLine.h"
#include "FakeComponents.h"
#include "LogStore.h"
#include "ProgressItemDelegate.h"
#include "WindowTestUtil.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace mc::app;
using namespace mc::app::test;

namespace {

constexpr int kProgress = 4, kFps = 5, kStatus = 8;

class StatusWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeSet fakes;
    WindowHarness h;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        h.make(fakes.make(dir.path() + "/"));
    }
    QString file(const QString& name) {
        const QString p = dir.filePath(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(QByteArray(2000, 'x'));
        return p;
    }
    void addRows(int n) {
        for (int i = 0; i < n; ++i)
            h.w->AddFiles(file(QStringLiteral("clip%1.mp4").arg(i)));
        ASSERT_EQ(h.rows(), n);
    }
    void progress(int task, int64_t current, int64_t total, int fps = 30) {
        ProgressEvent p;
        p.TaskIndex = task;
        p.FPS = fps;
        p.CurrentDuration = current;
        p.TotalDuration = total;
        fakes.enc->progress(p);
    }
    QString status() const { return h.w->statusBar()->currentMessage(); }
};

} // namespace

TEST_F(StatusWindow, EveryRowShowsItsStateAndTheBatchEndsWithASummary) {
    addRows(4);
    EXPECT_EQ(h.w->lvFiles->horizontalHeaderItem(kStatus)->text(), "状态");
    EXPECT_EQ(h.cell(0, kStatus), "");
    h.w->edtTasksCount->setText("2");
    h.w->btnStart->click();
    EXPECT_EQ(fakes.enc->tasksAtOnce, 2);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(h.cell(r, kStatus), "等待") << r;
    EXPECT_TRUE(status().startsWith("完成 0/4, 总进度 0%")) << status().toStdString();

    progress(0, 5000000, 10000000);
    EXPECT_EQ(h.cell(0, kStatus), "转换中");
    EXPECT_EQ(h.w->lvFiles->item(0, kProgress)->data(ProgressItemDelegate::kFractionRole), 0.5);
    EXPECT_EQ(h.cell(0, kFps), "30");

    // Paused: the rows say so and show no frame rate, also when a late report arrives.
    h.w->btnPause->click();
    EXPECT_EQ(h.cell(0, kStatus), "已暂停");
    EXPECT_EQ(h.cell(0, kFps), "");
    EXPECT_EQ(h.cell(1, kStatus), "等待");
    progress(0, 5000000, 10000000, 12);
    EXPECT_EQ(h.cell(0, kStatus), "已暂停");
    EXPECT_EQ(h.cell(0, kFps), "");
    h.w->btnResume->click();
    EXPECT_EQ(h.cell(0, kStatus), "转换中");

    // One way of ending per row: done, done with problems, failed, stopped before it began.
    fakes.enc->terminateWith(0, true, false, "", false, "", true);
    fakes.enc->terminateWith(1, true, false, "", true, "The source ended early", true);
    fakes.enc->terminateWith(2, false, true, "Unknown encoder", false, "", true);
    fakes.enc->terminateWith(3, false, false, "", false, "", false);
    struct Row {
        QString state, tooltip, progress;
        bool produced;
    } rows[] = {
        {"完成", "", "100%", true},
        {"完成(有错误)", "The source ended early", "", true},
        {"失败", "找不到编码器: Unknown encoder", "", false},
        {"已停止", "", "", false},
    };
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(h.cell(r, kStatus), rows[r].state);
        EXPECT_EQ(h.w->lvFiles->item(r, kStatus)->toolTip(), rows[r].tooltip);
        EXPECT_EQ(h.cell(r, kProgress), rows[r].progress);
        EXPECT_EQ(h.w->Lists().OutFileList()[size_t(r)].Produced, rows[r].produced);
    }
    // The reasons are in the log too, under the file's name.
    EXPECT_TRUE(h.logLines().contains("***clip1.mp4: 完成(有错误): The source ended early"));
    EXPECT_TRUE(h.logLines().contains("***clip2.mp4: 失败: 找不到编码器: Unknown encoder"));
    // No message box while the batch runs: one at its end lists the failures.
    EXPECT_TRUE(h.messages.isEmpty()) << h.messages.value(0).text.toStdString();

    // The window is not active: it asks for attention and tells the desktop.
    fakes.enc->terminate(-1, false);
    const QString summary = "1 个完成, 1 个有错误, 1 个失败, 1 个已停止";
    EXPECT_EQ(status(), summary);
    ASSERT_EQ(h.messages.size(), 1);
    EXPECT_EQ(h.messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(h.messages[0].text, "1 个文件转换失败:\nclip2.mp4: 找不到编码器: Unknown encoder");
    ASSERT_EQ(h.notices.size(), 1);
    EXPECT_EQ(h.notices[0], "转换结束\n" + summary);
}

TEST_F(StatusWindow, AStoppedJobsOutputIsMarkedIncompleteAndStillPlays) {
    addRows(1);
    h.w->btnStart->click();
    progress(0, 1000000, 10000000);
    h.w->btnStop->click();
    fakes.enc->terminate(0, false); // stopped while converting
    fakes.enc->terminate(-1, false);
    EXPECT_EQ(h.cell(0, kStatus), "已停止 - 文件不完整");
    QDir().mkpath(dir.filePath("out"));
    QFile(dir.filePath("out/clip0_(new).mp4")).open(QIODevice::WriteOnly);
    h.w->lvFiles->selectRow(0);
    h.w->mnuPlayClick();
    EXPECT_EQ(h.opened.size(), 1);
}

TEST_F(StatusWindow, EmptyZeroOrNonNumericThreadCountMeansOneJobPerProcessor) {
    const int cpus = QThread::idealThreadCount();
    const struct {
        const char* text;
        int tasksAtOnce;
    } cases[] = {{"", cpus}, {"0", cpus}, {"x", cpus}, {"3", 3}};
    for (const auto& c : cases) {
        h.w->btnClearClick(nullptr);
        addRows(1);
        h.w->edtTasksCount->setText(QString::fromUtf8(c.text));
        h.w->btnStart->click();
        EXPECT_EQ(fakes.enc->tasksAtOnce, c.tasksAtOnce) << c.text;
        fakes.enc->terminate(0, true);
        fakes.enc->terminate(-1, false);
    }
}

TEST_F(StatusWindow, TheLogPanelShowsEveryLineAndFollowsNewOnes) {
    h.w->show();
    addRows(1);
    EXPECT_FALSE(h.w->dockLog->isVisible());
    h.w->PopupMenu1Popup();
    EXPECT_EQ(h.w->mnuShowLog->text(), "显示日志");
    h.w->mnuShowLog->trigger();
    EXPECT_TRUE(h.w->dockLog->isVisible());
    EXPECT_EQ(h.w->mmoLogView->toPlainText(), h.w->mmoLog->toPlainText());
    h.w->PopupMenu1Popup();
    EXPECT_EQ(h.w->mnuShowLog->text(), "隐藏日志");
    fakes.logger->sink("clip0.mp4: [h264] [warning] concealing errors");
    EXPECT_EQ(h.w->mmoLogView->toPlainText().split('\n').last(),
              "clip0.mp4: [h264] [warning] concealing errors");
    // A keyboard shortcut of the window (not only of the menu) hides it again.
    EXPECT_EQ(h.w->mnuShowLog->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    EXPECT_TRUE(h.w->actions().contains(h.w->mnuShowLog));
    h.w->mnuShowLog->trigger();
    EXPECT_FALSE(h.w->dockLog->isVisible());
}

TEST_F(StatusWindow, ClosingWhileConvertingAsksFirst) {
    addRows(1);
    h.w->show();
    h.w->close(); // nothing runs: no question
    EXPECT_TRUE(h.questions.isEmpty());

    h.make(fakes.make(dir.path() + "/"));
    fakes.log.calls.clear();
    addRows(1);
    h.w->show();
    h.w->btnStart->click();
    h.answer = false; // 否: keeps converting
    EXPECT_FALSE(h.w->close());
    ASSERT_EQ(h.questions.size(), 1);
    EXPECT_EQ(h.questions[0], "正在转换, 确定退出吗?");
    EXPECT_FALSE(fakes.log.calls.contains("Stop wait"));
    EXPECT_TRUE(h.w->isVisible());
    h.answer = true; // 是: stops and waits
    EXPECT_TRUE(h.w->close());
    EXPECT_TRUE(fakes.log.calls.contains("Stop wait"));
}

TEST_F(StatusWindow, CopyCommandLineDeleteKeyAndDoubleClick) {
    addRows(3);
    // The copied line is the job's ffmpeg command.
    h.w->lvFiles->selectRow(1);
    h.w->PopupMenu1Popup();
    EXPECT_TRUE(h.w->mnuCopyCommand->isEnabled());
    h.w->mnuCopyCommand->trigger();
    mc::engine::TInputOptions in;
    in.FileName = dir.filePath("clip1.mp4").toStdString();
    mc::engine::TOutputOptions out;
    out.FileName = dir.filePath("out/clip1_(new).mp4").toStdString();
    out.Options = " -c:v mpeg4";
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              mc::engine::FfmpegCommandLine(in, out));

    // Delete removes the selected row while removing is allowed.
    QTest::keyClick(h.w->lvFiles, Qt::Key_Delete);
    ASSERT_EQ(h.rows(), 2);
    EXPECT_EQ(h.cell(1, 0), "clip2.mp4");
    h.w->lvFiles->selectRow(1);
    h.w->mnuCopyCommand->trigger();
    EXPECT_NE(QApplication::clipboard()->text().indexOf("clip2.mp4"), -1);

    h.w->btnStart->click();
    QTest::keyClick(h.w->lvFiles, Qt::Key_Delete);
    EXPECT_EQ(h.rows(), 2);

    // Double-click plays a finished row's output; a failed row has none.
    fakes.enc->terminate(0, true);
    fakes.enc->terminate(1, false, true, "failed");
    fakes.enc->terminate(-1, false);
    QDir().mkpath(dir.filePath("out"));
    QFile(dir.filePath("out/clip0_(new).mp4")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("out/clip2_(new).mp4")).open(QIODevice::WriteOnly);
    emit h.w->lvFiles->cellDoubleClicked(1, 0);
    EXPECT_TRUE(h.opened.isEmpty());
    emit h.w->lvFiles->cellDoubleClicked(0, 2);
    ASSERT_EQ(h.opened.size(), 1);
    EXPECT_EQ(h.opened[0], QUrl::fromLocalFile(dir.filePath("out/clip0_(new).mp4")));

    // No program is registered for the file: the window says so instead of doing nothing.
    h.w->HasPlayerFor = [](const QString&) { return false; };
    emit h.w->lvFiles->cellDoubleClicked(0, 2);
    EXPECT_EQ(h.opened.size(), 1);
    EXPECT_EQ(status(),
              "没有可播放它的程序, 请安装一个播放器: " + dir.filePath("out/clip0_(new).mp4"));
}

// The panel follows new lines while it shows the last one, stays where the user scrolled up
// to, follows again once back at the end, and the keys scroll it.
TEST_F(StatusWindow, TheLogPanelFollowsUnlessScrolledUpAndTheKeysScrollIt) {
    h.w->show();
    h.w->mnuShowLog->trigger();
    QPlainTextEdit* view = h.w->mmoLogView;
    QScrollBar* bar = view->verticalScrollBar();
    auto lines = [&](int n) {
        for (int i = 0; i < n; ++i)
            fakes.logger->sink("[h264] line " + std::to_string(i));
        QApplication::processEvents();
    };
    lines(300);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    lines(50);
    EXPECT_EQ(bar->value(), bar->maximum()) << "new lines are followed";

    EXPECT_TRUE(view->focusPolicy() & Qt::TabFocus);
    view->setFocus();
    const int atEnd = bar->value();
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_LT(bar->value(), atEnd) << "Page Up scrolls";
    const int scrolledTo = bar->value();
    lines(50);
    EXPECT_EQ(bar->value(), scrolledTo) << "scrolled up: the view stays";
    EXPECT_LT(bar->value(), bar->maximum());

    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    lines(50);
    EXPECT_EQ(bar->value(), bar->maximum()) << "back at the end: followed again";

    // The wheel (or the bar) scrolled up and back down by hand: followed too.
    bar->setValue(bar->maximum() / 2);
    lines(5);
    EXPECT_LT(bar->value(), bar->maximum());
    bar->setValue(bar->maximum());
    lines(5);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A long log: the hidden panel is not written to, and once shown it has the newest lines
// (a bounded number, in order, with no gap) while the memo keeps them all.
TEST_F(StatusWindow, TheLogPanelCatchesUpWhenShownAndStaysBounded) {
    h.w->show();
    const QString before = h.w->mmoLogView->toPlainText();
    auto lines = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            fakes.logger->sink("[h264] line " + std::to_string(i));
        QApplication::processEvents();
    };
    const int more = kLogPanelKept + kLogPanelDroppedAtOnce; // enough for a drop
    lines(0, more + 1000);
    EXPECT_EQ(h.w->mmoLogView->toPlainText(), before) << "hidden: not written to";
    const auto expectNewestInOrder = [&](int total) {
        const QStringList memo = h.logLines();
        ASSERT_EQ(memo.filter("[h264] line ").size(), total);
        ASSERT_EQ(memo.last(), QString("[h264] line %1").arg(total - 1));
        const QStringList view = h.w->mmoLogView->toPlainText().split('\n');
        EXPECT_LE(view.size(), kLogPanelKept + kLogPanelDroppedAtOnce);
        EXPECT_GE(view.size(), kLogPanelKept);
        EXPECT_EQ(view, memo.mid(memo.size() - view.size()));
    };
    h.w->mnuShowLog->trigger();
    expectNewestInOrder(more + 1000);
    lines(more + 1000, 2 * more);
    expectNewestInOrder(2 * more);
    // Hidden again and shown after a few lines only: those are added, nothing is lost.
    h.w->mnuShowLog->trigger();
    lines(2 * more, 2 * more + 10);
    h.w->mnuShowLog->trigger();
    expectNewestInOrder(2 * more + 10);
}

// Lines written while a file is added carry its name: the window's notes at once, the
// converter's lines (which come through the event queue) as they arrive; later lines do not.
TEST_F(StatusWindow, LinesWrittenWhileAddingCarryTheFileName) {
    fakes.dec->onLoad = [this] {
        QMetaObject::invokeMethod(
            qApp, [this] { fakes.logger->sink("[mov] moov atom not found\n"); },
            Qt::QueuedConnection);
    };
    h.w->AddFiles(file("first.mp4"));
    h.w->AddFiles(file("second.mp4"));
    fakes.dec->onLoad = nullptr;
    QApplication::processEvents();
    fakes.logger->sink("[aac] later line");
    const QStringList log = h.logLines();
    EXPECT_TRUE(log.contains("***first.mp4: 文件已添加到转换列表.")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("***second.mp4: 文件已添加到转换列表."));
    EXPECT_EQ(log.filter("moov atom").join('|'),
              "first.mp4: [mov] moov atom not found|second.mp4: [mov] moov atom not found");
    EXPECT_EQ(log.last(), "[aac] later line");
}

// The summary stays over status tips and short notes until the list changes; the tool tip has
// it whole.
TEST_F(StatusWindow, TheSummaryStaysUntilTheListChangesAndItsToolTipIsWhole) {
    h.w->show();
    addRows(2);
    h.w->btnStart->click();
    fakes.enc->terminate(0, true);
    fakes.enc->terminate(1, false, true, "Unknown encoder " + std::string(300, 'x'));
    fakes.enc->terminate(-1, false);
    const QString summary = status();
    ASSERT_FALSE(summary.isEmpty());
    EXPECT_EQ(h.w->statusBar()->toolTip(), summary);
    // A menu item's status tip comes and goes; a note shown for a while goes.
    QStatusTipEvent tip(QStringLiteral("播放转好的文件"));
    QApplication::sendEvent(h.w.get(), &tip);
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(h.w.get(), &none);
    EXPECT_EQ(status(), summary);
    h.w->statusBar()->showMessage(QStringLiteral("命令行已复制"), 1);
    QTest::qWait(20);
    EXPECT_EQ(status(), summary);
    // The list changes: the summary goes.
    h.w->btnClearClick(nullptr);
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(h.w->statusBar()->toolTip().isEmpty());
}

TEST_F(StatusWindow, AddingRemembersTheFolderAndCountsWhatWasNotAdded) {
    h.picks = {file("sub/1.mp4"), file("sub/2.bad"), file("sub/3.mp4"), file("sub/4.mp4")};
    h.w->btnAdd->click();
    EXPECT_EQ(h.rows(), 1);
    EXPECT_TRUE(status().startsWith("3 个文件未添加: File load error: ")) << status().toStdString();
    EXPECT_EQ(h.w->LastOpenFolder(), dir.filePath("sub"));
    // Kept in the program's settings, not in the preset file.
    h.make(fakes.make(dir.path() + "/"));
    EXPECT_EQ(h.w->LastOpenFolder(), dir.filePath("sub"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("setting.json")));

    // Dropped items: each that fails counts.
    h.drop({file("a.bad"), file("b.mp4"), dir.filePath("missing.mp4")});
    EXPECT_EQ(h.rows(), 1); // a new window
    EXPECT_TRUE(status().startsWith("2 个文件未添加")) << status().toStdString();
}

TEST_F(StatusWindow, RefusedDropsAndMissingLaunchersAreToldInChinese) {
    addRows(1);
    h.w->btnStart->click();
    h.drop({file("late.mp4")});
    ASSERT_EQ(h.messages.size(), 1);
    EXPECT_EQ(h.messages[0].text, "正在转换, 请在转换结束后再添加文件");
    EXPECT_EQ(h.rows(), 1);

    fakes.enc->terminate(0, true);
    fakes.enc->terminate(-1, false);
    QDir().mkpath(dir.filePath("out"));
    h.launcherMissing = true;
    h.w->btnOpen->click();
    EXPECT_EQ(h.opened.size(), 1);
    EXPECT_NE(status().indexOf("xdg-utils"), -1) << status().toStdString();
}
