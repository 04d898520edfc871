// The main window over scripted components: layout, adding, removing, the run controls and
// events, presets, result actions and closing.
#include "FakeComponents.h"
#include "WindowTestUtil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace mc::app;
using namespace mc::app::test;

namespace {

// Each test gets a real main window built over scripted components in a fresh temporary folder. A
// test drives the window through its buttons, menu actions, drops or direct handler calls, and
// lets the fakes report progress, task ends or failures as the engine would. It then compares what
// the user sees (table cells, log lines, captured messages, enabled buttons) with the window's own
// lists and with the calls the fakes recorded. The window starts with an empty list, so tests that
// need rows add them first, and events must be processed before queued work such as a drop shows
// its effect.
class Window : public ::testing::Test {
protected:
    // The order of these members matters: they are destroyed in reverse, so the window in the
    // harness goes first, while the fakes it talks to and the folder it works in still exist.
    QTemporaryDir dir;
    FakeSet fakes;
    WindowHarness h;

    void SetUp() override {
        // A fatal failure here makes the framework skip the test body, so no test runs against a
        // missing folder.
        ASSERT_TRUE(dir.isValid());
        h.make(fakes.make(dir.path() + "/"));
    }
    // Creates a file of filler bytes in the test folder and returns its full path. The content is
    // not media, so what the window learns about duration or streams has to come from the fakes;
    // only the name and the size are real. A failed open is an EXPECT because the ASSERT macros
    // need a function that returns void.
    QString file(const QString& name, int bytes = 2000) {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(QByteArray(bytes, 'x'));
        return p;
    }
    void writeSettings(const QByteArray& json) {
        QFile f(dir.filePath("setting.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    // Adds clip0.mp4, clip1.mp4 and so on, one call per file. The final check compares the total
    // row count with n, so the list must be empty beforehand. A failed ASSERT leaves this helper,
    // not the calling test.
    void addRows(int n) {
        for (int i = 0; i < n; ++i)
            h.w->AddFiles(file(QStringLiteral("clip%1.mp4").arg(i)));
        ASSERT_EQ(h.rows(), n);
    }
    // Checks what a note of the job list looks like in the log: empty, text, empty.
    void expectNote(const QString& text) {
        const QStringList lines = h.logLines();
        // The search gives the first match, so a repeated note is checked at its earliest place.
        // Requiring an index above 0 rejects both a missing text (-1) and a note on the very first
        // line, which would have no empty line before it.
        const int i = lines.indexOf(text);
        ASSERT_GT(i, 0) << text.toStdString() << "\n" << h.w->mmoLog->toPlainText().toStdString();
        EXPECT_EQ(lines.at(i - 1), "");
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines.at(i + 1), "");
    }
};

} // namespace

TEST_F(Window, LayoutNamesTextsAndStartState) {
    TfrmConverter& w = *h.w;
    EXPECT_EQ(w.objectName(), "frmConverter");
    struct Control {
        const char* name;
        QString text;
        bool visible, enabled;
    };
    const Control controls[] = {
        {"btnAdd", "添加", true, true},      {"btnStart", "开始", true, false},
        {"btnStop", "停止", true, false},    {"btnPause", "暂停", true, false},
        {"btnResume", "恢复", true, false},  {"btnExit", "退出", false, true},
        {"btnSetting", "设置", true, false}, {"btnWebSite", "官网", true, true},
        {"btnClear", "清空", true, false},   {"btnOpen", "打开文件夹", true, false},
        {"btnRemove", "移除", false, false},
    };
    // The window has to be shown before visibility is checked: isVisible() is false for a child as
    // long as its window is hidden, even if the child itself was not hidden.
    w.show();
    for (const Control& c : controls) {
        auto* b = w.findChild<QPushButton*>(c.name);
        ASSERT_TRUE(b) << c.name;
        EXPECT_EQ(b->text(), c.text) << c.name;
        EXPECT_EQ(b->isVisible(), c.visible) << c.name;
        EXPECT_EQ(b->isEnabled(), c.enabled) << c.name;
    }
    EXPECT_EQ(w.btnSetting->property("tag").toInt(), 666);
    EXPECT_EQ(w.cbbOption->toolTip(), "配置转换方案方便下次转换");
    EXPECT_FALSE(w.cbbOption->isEnabled());
    EXPECT_EQ(w.lvFiles->geometry(), QRect(9, 37, 823, 261));
    const QStringList cols = {"原文件", "时长", "原文件大小", "新文件目录",
                              "进度",   "FPS",  "新文件时长", "新文件大小"};
    // Seven widths for eight columns: the width of the last column is not checked, and the c < 7
    // test below keeps the index inside this array.
    const int widths[] = {105, 68, 74, 157, 62, 42, 84};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(w.lvFiles->horizontalHeaderItem(c)->text(), cols[c]);
        if (c < 7) {
            EXPECT_EQ(w.lvFiles->columnWidth(c), widths[c]);
        }
    }
    EXPECT_EQ(w.grpOption->title(), "选项");
    EXPECT_EQ(w.chkThreadMode->text(), "线程模式(一般无需设置)");
    EXPECT_TRUE(w.chkThreadMode->isChecked());
    EXPECT_EQ(w.Label1->text(), "线程数");
    EXPECT_EQ(w.edtTasksCount->text(), "5");
    EXPECT_FALSE(w.chkPreview->isVisible());
    EXPECT_FALSE(w.chkPreview->isChecked());
    EXPECT_EQ(w.grpPriority->title(), "线程优先级");
    EXPECT_EQ(w.grpPriorityItems->checkedId(), 2);
    EXPECT_EQ(w.grpPriorityItems->buttons().size(), 4);
    EXPECT_EQ(w.grpLogLevel->title(), "Log Level");
    EXPECT_EQ(w.grpLogLevelItems->checkedId(), 5);
    EXPECT_EQ(w.grpLogLevelItems->button(8)->text(), "Trace");
    EXPECT_FALSE(w.grpLogLevel->isVisible());
    EXPECT_FALSE(w.mmoLog->isVisible());
    // The menu is flattened to "name:text" entries with "-" for separators, so a single comparison
    // covers order, grouping, object names and texts.
    QStringList menu;
    for (QAction* a : w.PopupMenu1->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + ":" + a->text());
    EXPECT_EQ(menu, QStringList({"mnuAdd:添加", "mnuRemove:移除", "mnuClear:清空", "-",
                                 "mnuPlay:播放转好的文件", "mnuOpenFolder:打开已完成文件夹", "-",
                                 "mnuCopyCommand:复制命令行", "mnuShowLog:显示日志", "-",
                                 "mnuAbout:关于"}));
    EXPECT_TRUE(w.windowTitle().startsWith("Tovalo专家版 17.2.0.6"));
    EXPECT_EQ(w.windowTitle(), w.ApplicationTitle());
    EXPECT_TRUE(w.OpenDialogFilter().startsWith("Video/Audio/Picture Files|*.3GP;*.H64;"));
    EXPECT_TRUE(w.OpenDialogFilter().endsWith(
        ";|Picture Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;*.WEBP;|All Files|*.*"));

    // The log level group is hidden, but click() works on any enabled button, so the path from the
    // choice to the logger can be tested without showing it.
    w.grpLogLevelItems->button(7)->click();
    EXPECT_EQ(fakes.logger->level, 7);
    // The sink receives a line that ends in a newline, and the last log line must still be the
    // text itself, so the line end must not leave an empty line behind it.
    fakes.logger->sink("[h264] decoding\n");
    EXPECT_EQ(h.logLines().last(), "[h264] decoding");
}

TEST_F(Window, EnlargedWindowGivesTheListTheSpaceAndKeepsTheRestInPlace) {
    TfrmConverter& w = *h.w;
    w.show();
    QApplication::processEvents();
    QWidget* client = w.centralWidget();
    // Read after the events are processed, so the layout has already placed the controls. Later
    // sizes are measured against this one.
    const QSize designed = client->size();
    EXPECT_EQ(designed, QSize(839, 407));
    // At the default size every control has its fixed place.
    const struct {
        QWidget* widget;
        QRect rect;
    } placed[] = {{w.btnAdd, {7, 7, 60, 26}},           {w.btnStart, {71, 7, 60, 26}},
                  {w.btnStop, {135, 7, 60, 26}},        {w.btnPause, {214, 7, 59, 26}},
                  {w.cbbOption, {416, 8, 106, 22}},     {w.btnSetting, {527, 7, 60, 26}},
                  {w.btnWebSite, {765, 7, 68, 26}},     {w.lvFiles, {9, 37, 823, 261}},
                  {w.btnClear, {7, 302, 59, 26}},       {w.btnOpen, {71, 302, 75, 26}},
                  {w.EmbeddedWB1, {103, 335, 468, 60}}, {w.grpOption, {621, 319, 194, 76}}};
    for (const auto& p : placed)
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.widget->objectName().toStdString();

    // Growth in both directions, then in height alone, then in width alone, so that a control tied
    // to the wrong edge shows up.
    const QSize grows[] = {{300, 200}, {0, 150}, {500, 0}};
    for (const QSize& grow : grows) {
        SCOPED_TRACE(std::to_string(grow.width()) + "x" + std::to_string(grow.height()));
        // The growth of the previous pass is taken back before the new one is added. After {300,
        // 200}, the step to {0, 150} changes the window by (-300, -50), which leaves the client
        // area at 839 x 557. Resizing the whole window by differences also keeps the menu or
        // status bar heights out of the sum.
        w.resize(w.size() + (client->size() - designed) * -1 + grow);
        QApplication::processEvents();
        ASSERT_EQ(client->size(), designed + grow);
        const int dx = grow.width(), dy = grow.height();
        // The list takes all the window grew by; the buttons above it stay, the web-site button
        // at the right edge; the rows below it stay at the bottom, the option group at the right.
        EXPECT_EQ(w.lvFiles->geometry(), QRect(9, 37, 823 + dx, 261 + dy));
        EXPECT_EQ(w.btnAdd->geometry(), QRect(7, 7, 60, 26));
        EXPECT_EQ(w.btnSetting->geometry(), QRect(527, 7, 60, 26));
        EXPECT_EQ(w.btnWebSite->geometry(), QRect(765 + dx, 7, 68, 26));
        EXPECT_EQ(w.btnClear->geometry(), QRect(7, 302 + dy, 59, 26));
        EXPECT_EQ(w.EmbeddedWB1->geometry(), QRect(103, 335 + dy, 468, 60));
        EXPECT_EQ(w.grpOption->geometry(), QRect(621 + dx, 319 + dy, 194, 76));
        // Nothing hidden comes to light, and no two controls overlap.
        EXPECT_FALSE(w.grpPriority->isVisible());
        EXPECT_FALSE(w.grpLogLevel->isVisible());
        EXPECT_FALSE(w.mmoLog->isVisible());
        EXPECT_FALSE(w.btnExit->isVisible());
        EXPECT_FALSE(w.btnRemove->isVisible());
        // The children of the client area include objects that are not widgets, such as a layout,
        // so these are filtered out along with hidden controls. Each remaining pair is compared
        // once, because j starts after i.
        QList<QWidget*> shown;
        for (QObject* o : client->children())
            if (auto* c = qobject_cast<QWidget*>(o); c && c->isVisible())
                shown << c;
        for (int i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(client->rect().contains(shown[i]->geometry()))
                << shown[i]->objectName().toStdString();
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " / "
                    << shown[j]->objectName().toStdString();
        }
    }
}

TEST_F(Window, ShrinksBelowTheDesignedSizeWithNothingOverlapping) {
    TfrmConverter& w = *h.w;
    w.show();
    QApplication::processEvents();
    QWidget* client = w.centralWidget();
    const QSize designed = client->size();
    // The smallest size the window itself asks for, so this is the tightest case its layout has to
    // handle without clipping a control.
    w.resize(w.minimumSizeHint());
    QApplication::processEvents();
    // Smaller than designed in both directions (the list gives way) ...
    EXPECT_LT(client->width(), designed.width());
    EXPECT_LT(client->height(), designed.height() - 100);
    // ... with every control still whole and apart.
    QList<QWidget*> shown;
    for (QObject* o : client->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && c->isVisible())
            shown << c;
    // Without this lower bound the loops below would pass on an empty or nearly empty list and
    // prove nothing.
    ASSERT_GT(shown.size(), 10);
    for (int i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(client->rect().contains(shown[i]->geometry()))
            << shown[i]->objectName().toStdString();
        // Not squeezed below what it asks for (a fixed size, or the style's minimum).
        const int least = shown[i]->minimumWidth() > 0 ? shown[i]->minimumWidth()
                                                       : shown[i]->minimumSizeHint().width();
        EXPECT_GE(shown[i]->width(), least) << shown[i]->objectName().toStdString();
        for (int j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " / "
                << shown[j]->objectName().toStdString();
    }
}

TEST_F(Window, F1AndTheMenuShowTheAboutBox) {
    TfrmConverter& w = *h.w;
    w.show();
    QApplication::processEvents();
    w.activateWindow();
    QTest::keyClick(&w, Qt::Key_F1);
    QMessageBox* box = nullptr;
    // The box is looked up by object name while events are processed, for at most two seconds. The
    // lambda also stores the pointer, so the box can be read after the wait.
    ASSERT_TRUE(
        waitFor([&] { return (box = w.findChild<QMessageBox*>("aboutBox")) != nullptr; }, 2000));
    const QString text = box->text();
    EXPECT_TRUE(text.contains("17.2.0.6")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Qt ") + qVersion())) << text.toStdString();
    EXPECT_TRUE(text.contains("FFmpeg ")) << text.toStdString();
    EXPECT_TRUE(text.contains("libavcodec ")) << text.toStdString();
    EXPECT_TRUE(text.contains("LGPL")) << text.toStdString();
    EXPECT_TRUE(text.contains("MIT")) << text.toStdString();
    box->close();
    QApplication::processEvents();
    // Runs the handler that sets the enabled state of the menu entries, as opening the menu would,
    // without putting a real popup on the screen.
    w.PopupMenu1Popup();
    EXPECT_TRUE(w.mnuAbout->isEnabled());
    w.mnuAbout->trigger();
    EXPECT_TRUE(waitFor([&] { return w.findChild<QMessageBox*>("aboutBox") != nullptr; }, 2000));
}

TEST_F(Window, AddByPathAndByDrop) {
    const QString a = file("a.mp4", 1048576);
    const QString longName = QString(210, QLatin1Char('L')) + ".mp4";
    const QString sub = dir.filePath("sub");
    QDir().mkpath(sub);
    const QString chinese = file("我的 \"视频\" 'x'.mkv", 500);
    const QString longPath = file(longName);
    ASSERT_GT(longPath.size(), 200);

    h.w->AddFiles(a);
    ASSERT_EQ(h.rows(), 1);
    EXPECT_EQ(h.cell(0, 0), "a.mp4");
    EXPECT_EQ(h.cell(0, 1), "61");
    EXPECT_EQ(h.cell(0, 2), "1 MB");
    EXPECT_EQ(h.cell(0, 3), "a_(new).mp4");
    for (int c = 4; c < 8; ++c)
        EXPECT_EQ(h.cell(0, c), "");
    expectNote("***a.mp4: 文件已添加到转换列表.");
    EXPECT_EQ(fakes.dialogsMade, 1);
    EXPECT_EQ(h.w->CurrentButtonStates(),
              NextButtonStates(ButtonStates{}, ButtonEvent::JobAdded, true, true));

    fakes.dec->duration = 0;
    h.drop({sub, longPath, chinese, a});
    ASSERT_EQ(h.rows(), 4);
    // A dropped folder adds the media files under it; this one has none.
    expectNote("***" + sub + " 中没有媒体文件");
    // The status bar says how many were not added, with the first reason.
    EXPECT_EQ(h.w->statusBar()->currentMessage(), "1 个文件未添加: " + sub + " 中没有媒体文件");
    EXPECT_EQ(h.cell(1, 0), longName);
    EXPECT_EQ(h.cell(1, 1), "N/A");
    EXPECT_EQ(h.cell(2, 0), "我的 \"视频\" 'x'.mkv");
    EXPECT_EQ(h.cell(2, 2), "0 kB");
    EXPECT_EQ(h.cell(3, 0), "a.mp4");
    // Same file twice: two rows and tasks, one source entry.
    EXPECT_EQ(fakes.enc->tasks.size(), 4u);
    EXPECT_EQ(h.w->Lists().TempFileList(), QStringList({a, longPath, chinese}));
    EXPECT_EQ(h.w->Lists().FolderList().size(), 4);
    EXPECT_EQ(h.w->Lists().OutFileList()[2].Path, dir.filePath("out/我的 \"视频\" 'x'_(new).mp4"));
    EXPECT_EQ(h.w->Lists().FolderList()[2], dir.filePath("out/"));
    EXPECT_EQ(fakes.dialogsMade, 1);
    // The dialog was told the outputs of the jobs before the last one, and the sources of the
    // list and of the drop (the folder included).
    EXPECT_EQ(fakes.dlg->lastBatchNames.size(), 7u);
    EXPECT_EQ(fakes.dlg->lastBatchNames.count(sub.toStdString()), 1u);
    EXPECT_EQ(fakes.dlg->lastBatchNames.count(dir.filePath("out/a_(new).mp4").toStdString()), 1u);
}

// The dialog builds every output name knowing all sources of the list and of the files being
// added, and a file that a job of the list will write is never added as a source.
TEST_F(Window, OutputNamesAvoidEverySourceAndOutputsAreNeverSources) {
    auto has = [](const std::set<std::string>& names, const QString& p) {
        return names.count(p.toStdString()) == 1;
    };
    // The second source already has the name that the first one's output is built from, which is
    // the case where a clash would be easiest to produce.
    const QString x = file("x.mp4"), xNew = file("x_(new).mp4");
    h.picks = {x, xNew};
    h.w->btnAdd->click();
    ASSERT_EQ(h.rows(), 2);
    ASSERT_EQ(fakes.dlg->batchNamesOfEveryCall.size(), 2u);
    // The first call must already know both picked files, although neither has a row yet. The
    // second call also knows the output chosen for the first job.
    const auto& first = fakes.dlg->batchNamesOfEveryCall[0];
    EXPECT_TRUE(has(first, x) && has(first, xNew)) << first.size();
    const QString xOut = h.w->Lists().OutFileList()[0].Path;
    const auto& second = fakes.dlg->batchNamesOfEveryCall[1];
    EXPECT_TRUE(has(second, x) && has(second, xNew) && has(second, xOut));

    const QString a = file("a.mp4"), b = file("b.mp4");
    h.drop({a, b});
    ASSERT_EQ(h.rows(), 4);
    // Calls 0 and 1 came from the two picked files, so index 2 is the call for the first dropped
    // file.
    const auto& dropped = fakes.dlg->batchNamesOfEveryCall[2];
    EXPECT_TRUE(has(dropped, a) && has(dropped, b) && has(dropped, x) && has(dropped, xOut));

    // The output of a row, by its name or through a link, is refused; the rest of a drop goes
    // on. Afterwards the files of that drop no longer count.
    QDir().mkpath(dir.filePath("out"));
    // The output is put on disk so that the link made next has a real target to resolve to.
    file("out/x_(new).mp4");
    ASSERT_EQ(xOut, dir.filePath("out/x_(new).mp4"));
    ASSERT_TRUE(QFile::link(xOut, dir.filePath("alias.mp4")));
    const QString c = file("c.mp4");
    for (const QStringList& paths :
         {QStringList{xOut}, QStringList{dir.filePath("alias.mp4"), c}}) {
        SCOPED_TRACE(paths.first().toStdString());
        const int before = h.rows();
        h.drop(paths);
        expectNote("***Not added: " + paths.first() + " is the output file of a job in the list.");
        // One path of each drop is refused. The first pass drops one file and adds none; the
        // second drops two and adds c.mp4.
        EXPECT_EQ(h.rows(), before + paths.size() - 1);
    }
    // One more add shows what is remembered: c.mp4 is still known because it has a row, while the
    // refused link belonged only to the earlier drop and must be gone.
    h.w->AddFiles(file("d.mp4"));
    EXPECT_TRUE(has(fakes.dlg->lastBatchNames, c));
    EXPECT_FALSE(has(fakes.dlg->lastBatchNames, dir.filePath("alias.mp4")));
}

TEST_F(Window, AddFailures) {
    // Libraries missing: one log line, no dialog shown, nothing added.
    fakes.enc->loadOk = false;
    h.w->btnAdd->click();
    EXPECT_EQ(h.pickCalls, 0);
    EXPECT_EQ(h.rows(), 0);
    EXPECT_EQ(h.logLines().last(), "libavcodec.so.59: cannot open shared object file");
    EXPECT_EQ(h.w->statusBar()->currentMessage(),
              "libavcodec.so.59: cannot open shared object file");
    EXPECT_TRUE(fakes.log.calls.contains("LoadAVLib " + dir.path() + "/LibAV"));

    // The next add tries again; the second of three picked files fails: only the first is added.
    fakes.enc->loadOk = true;
    h.picks = {file("1.mp4"), file("2.bad"), file("3.mp4")};
    h.w->btnAdd->click();
    EXPECT_EQ(h.pickCalls, 1);
    EXPECT_EQ(h.rows(), 1);
    EXPECT_EQ(h.cell(0, 0), "1.mp4");
    // Cancelled dialog: nothing happens.
    h.picks.clear();
    h.w->btnAdd->click();
    EXPECT_EQ(h.rows(), 1);

    // The encoder refuses the task, then the output.
    const QString refusedIn = file("in.mp4");
    fakes.enc->refuseInputs << refusedIn;
    h.w->AddFiles(refusedIn);
    expectNote("***in.mp4: 文件打开错误 error: Invalid data found when processing input");
    const QString refusedOut = file("o.mp4");
    fakes.enc->refuseOutputs << dir.filePath("out/o_(new).mp4");
    h.w->AddFiles(refusedOut);
    expectNote("***o.mp4: 无法继续转, error: Unrecognized option 'bogus'");
    EXPECT_TRUE(fakes.log.calls.contains("RemoveTask 1"));
    EXPECT_EQ(h.rows(), 1);
    EXPECT_EQ(fakes.enc->tasks.size(), 1u);
    EXPECT_EQ(h.w->Lists().TempFileList().size(), 1);
}

TEST_F(Window, RemoveAndClearKeepListsParallel) {
    const QString a = file("a.mp4"), b = file("b.mp4");
    // The rows are a, b, a, b, a, so each source is shared by several rows and removing one row
    // must not forget a source that another row still uses.
    for (const QString& p : {a, b, a, b, a})
        h.w->AddFiles(p);
    ASSERT_EQ(h.rows(), 5);

    h.w->lvFiles->clearSelection();
    h.w->btnRemoveClick(); // nothing selected: nothing happens
    EXPECT_EQ(h.rows(), 5);

    // Checks the rule the window depends on: row i, task i, folder i and output i describe the
    // same job. Events carry only a task index, so a shift in one list would put results in the
    // wrong row. The sources are checked by content, since they are not kept per row.
    auto check = [&]() {
        const int n = h.rows();
        EXPECT_EQ(int(fakes.enc->tasks.size()), n);
        EXPECT_EQ(h.w->Lists().FolderList().size(), n);
        EXPECT_EQ(int(h.w->Lists().OutFileList().size()), n);
        for (int i = 0; i < n; ++i) {
            const QString src = QString::fromStdString(fakes.enc->tasks[i]);
            EXPECT_EQ(h.cell(i, 0), QFileInfo(src).fileName());
            EXPECT_TRUE(
                h.w->Lists().OutFileList()[i].Path.contains(QFileInfo(src).completeBaseName()));
            EXPECT_TRUE(h.w->Lists().TempFileList().contains(src));
        }
    };
    // Leaves a, a, b, a. One b row remains, so b.mp4 stays among the sources.
    h.w->lvFiles->selectRow(1); // one of the b rows
    h.w->btnRemoveClick();
    check();
    EXPECT_EQ(h.w->Lists().TempFileList(), QStringList({a, b}));
    // Leaves three a rows, and b.mp4 goes from the sources with its last row. This removal goes
    // through the menu to cover that path too.
    h.w->lvFiles->selectRow(2); // the last b row
    h.w->mnuRemove->trigger();
    check();
    EXPECT_EQ(h.w->Lists().TempFileList(), QStringList({a}));
    EXPECT_TRUE(h.w->btnOpen->isEnabled()); // Remove with rows left enables Open folder
    while (h.rows() > 0) {
        h.w->lvFiles->selectRow(0);
        h.w->btnRemoveClick();
        check();
    }
    // Removing the last row by hand must bring the buttons back to the state at program start, not
    // leave them as they were with rows.
    EXPECT_EQ(h.w->CurrentButtonStates(),
              NextButtonStates({}, ButtonEvent::ProgramStart, true, false));
    EXPECT_TRUE(h.w->Lists().TempFileList().isEmpty());

    addRows(2);
    h.w->btnClear->click();
    EXPECT_EQ(h.rows(), 0);
    EXPECT_TRUE(fakes.enc->tasks.empty());
    EXPECT_TRUE(h.w->Lists().TempFileList().isEmpty());
}

TEST_F(Window, RunControlsAndEvents) {
    addRows(3);
    h.w->grpPriorityItems->button(0)->click();
    h.w->btnStart->click();
    EXPECT_EQ(fakes.enc->threadCount, 3);
    EXPECT_EQ(fakes.enc->priority, 0);
    ButtonStates expect = NextButtonStates(NextButtonStates({}, ButtonEvent::JobAdded, true, true),
                                           ButtonEvent::Start, true, true);
    EXPECT_EQ(h.w->CurrentButtonStates(), expect);

    h.w->btnPause->click();
    EXPECT_TRUE(h.w->btnResume->isEnabled());
    EXPECT_FALSE(h.w->btnPause->isEnabled());
    h.w->btnResume->click();
    EXPECT_TRUE(h.w->btnPause->isEnabled());
    EXPECT_EQ(fakes.log.calls.mid(fakes.log.calls.size() - 2), QStringList({"Pause", "Resume"}));

    ProgressEvent p;
    p.TaskIndex = 1;
    p.FPS = 25;
    p.CurrentDuration = 90000000;
    p.TotalDuration = 60000000;
    p.CurrentSize = 1048575;
    fakes.enc->progress(p);
    EXPECT_EQ(h.cell(1, 4), "150%");
    EXPECT_EQ(h.cell(1, 5), "25");
    EXPECT_EQ(h.cell(1, 6), "90");
    EXPECT_EQ(h.cell(1, 7), "1023 KB");
    p.FPS = 0;
    p.TotalDuration = 0;
    p.CurrentSize = 5242880;
    fakes.enc->progress(p);
    EXPECT_EQ(h.cell(1, 4), "N/A");
    EXPECT_EQ(h.cell(1, 5), "25");
    EXPECT_EQ(h.cell(1, 7), "5 MB");

    // A drop while the batch runs is refused, in Chinese; nothing is added.
    h.drop({file("late.mp4")});
    ASSERT_EQ(h.messages.size(), 1);
    EXPECT_EQ(h.messages[0].text, "正在转换, 请在转换结束后再添加文件");
    EXPECT_EQ(h.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(h.rows(), 3);
    EXPECT_TRUE(fakes.dec->open.isEmpty()); // the probe's file was closed

    h.w->btnStop->click();
    EXPECT_FALSE(h.w->btnStop->isEnabled());
    EXPECT_EQ(fakes.log.calls.last(), "Stop wait");

    fakes.enc->terminate(0, true);
    fakes.enc->terminate(1, false, true, "Conversion failed: broken stream");
    fakes.enc->terminate(2, false); // stopped
    EXPECT_EQ(h.cell(0, 4), "100%");
    EXPECT_EQ(h.cell(1, 4), "N/A");
    EXPECT_NE(h.cell(2, 4), "100%");
    // A failure shows in its row while the batch goes on; no box yet.
    EXPECT_EQ(h.messages.size(), 1);
    const auto& out = h.w->Lists().OutFileList();
    EXPECT_TRUE(out[0].Produced);
    EXPECT_FALSE(out[1].Produced);
    EXPECT_TRUE(out[2].Produced);

    fakes.enc->terminate(-1, false);
    // One box at the end lists the failures.
    ASSERT_EQ(h.messages.size(), 2);
    EXPECT_EQ(h.messages[1].icon, QMessageBox::Warning);
    EXPECT_EQ(h.messages[1].caption, h.w->ApplicationTitle());
    EXPECT_EQ(h.messages[1].text,
              "1 个文件转换失败:\n" + h.cell(1, 0) + ": Conversion failed: broken stream");
    expect = NextButtonStates(expect, ButtonEvent::BatchEnded, true, true);
    EXPECT_EQ(h.w->CurrentButtonStates(), expect);
    EXPECT_TRUE(h.w->btnOpen->isEnabled());
    // After the end the list takes files again; Start converts the new, failed and stopped
    // rows and passes over the finished one, which keeps its state.
    h.drop({file("after.mp4")});
    EXPECT_EQ(h.messages.size(), 2);
    ASSERT_EQ(h.rows(), 4);
    EXPECT_EQ(h.cell(3, 8), "");
    EXPECT_TRUE(h.w->btnStart->isEnabled());
    h.w->btnStart->click();
    EXPECT_EQ(fakes.enc->lastRun, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(h.cell(0, 8), "完成");
    EXPECT_EQ(h.cell(0, 4), "100%");
    EXPECT_EQ(h.cell(1, 8), "等待");
    EXPECT_EQ(h.cell(1, 4), "");
    EXPECT_TRUE(out[0].Produced);
    EXPECT_FALSE(out[2].Produced); // converted again: nothing to play until it ends
    for (int t : {1, 2, 3})
        fakes.enc->terminate(t, true);
    fakes.enc->terminate(-1, false);
    EXPECT_EQ(h.w->statusBar()->currentMessage(), "4 个完成");
    // Everything is converted: Start waits for a new file.
    EXPECT_FALSE(h.w->btnStart->isEnabled());
    EXPECT_TRUE(h.w->btnAdd->isEnabled());

    h.w->btnClear->click();
    EXPECT_EQ(h.rows(), 0);
    h.w->AddFiles(file("again.mp4"));
    EXPECT_EQ(h.rows(), 1);
}

TEST_F(Window, WithoutThreadModeStopAndPauseStayOff) {
    addRows(2);
    h.w->chkThreadMode->setChecked(false);
    h.w->btnStart->click();
    EXPECT_FALSE(h.w->btnStop->isEnabled());
    EXPECT_FALSE(h.w->btnPause->isEnabled());
    ProgressEvent p;
    p.TaskIndex = 0;
    p.CurrentDuration = 1000000;
    p.TotalDuration = 2000000;
    fakes.enc->progress(p);
    EXPECT_EQ(h.cell(0, 4), "50%");
}

TEST_F(Window, ResultActions) {
    // Empty list: Open folder does nothing, Play is off.
    h.w->btnOpenClick();
    h.w->PopupMenu1Popup();
    EXPECT_FALSE(h.w->mnuPlay->isEnabled());
    EXPECT_FALSE(h.w->mnuOpenFolder->isEnabled());
    addRows(2);
    QDir().mkpath(dir.filePath("out"));
    h.w->lvFiles->clearSelection();
    h.w->btnStart->click();
    fakes.enc->terminate(0, true);
    fakes.enc->terminate(1, false, true, "failed");
    fakes.enc->terminate(-1, false);

    // No selection: the last job, whose task failed, so Play stays off.
    h.w->PopupMenu1Popup();
    EXPECT_FALSE(h.w->mnuPlay->isEnabled());
    EXPECT_TRUE(h.w->mnuOpenFolder->isEnabled());
    EXPECT_TRUE(h.w->mnuAdd->isEnabled()); // a finished batch takes files again
    EXPECT_TRUE(h.w->mnuClear->isEnabled());
    h.w->mnuPlayClick();
    EXPECT_TRUE(h.opened.isEmpty());
    h.w->btnOpen->click();
    ASSERT_EQ(h.opened.size(), 1);
    EXPECT_EQ(h.opened[0], QUrl::fromLocalFile(dir.filePath("out/")));

    // Row 0 produced, but its file is missing: nothing; once it exists it is opened.
    h.w->lvFiles->selectRow(0);
    h.w->PopupMenu1Popup();
    EXPECT_TRUE(h.w->mnuPlay->isEnabled());
    h.w->mnuPlayClick();
    EXPECT_EQ(h.opened.size(), 1);
    QFile(dir.filePath("out/clip0_(new).mp4")).open(QIODevice::WriteOnly);
    h.w->mnuPlayClick();
    ASSERT_EQ(h.opened.size(), 2);
    EXPECT_EQ(h.opened[1], QUrl::fromLocalFile(dir.filePath("out/clip0_(new).mp4")));

    // No site address configured in this build: the web-site button opens nothing.
    h.w->btnWebSite->click();
    EXPECT_EQ(h.opened.size(), 2);
}

TEST_F(Window, ClosingDuringRunUnbindsThenWaits) {
    addRows(2);
    h.w->show();
    h.w->btnStart->click();
    h.w->close();
    const int unbind = fakes.log.calls.lastIndexOf("UnbindEvents");
    ASSERT_GE(unbind, 0);
    // The order matters: events are unbound first and the waiting stop comes directly after, so
    // workers that finish during the wait no longer report to a closing window. value() gives an
    // empty string if no call followed, which fails the check without reading past the list.
    EXPECT_EQ(fakes.log.calls.value(unbind + 1), "Stop wait");
    EXPECT_FALSE(fakes.logger->sink);
    ProgressEvent p;
    p.TaskIndex = 0;
    p.CurrentDuration = 1;
    p.TotalDuration = 2;
    // Late reports from the encoder must now change nothing: the progress cell stays empty and the
    // job is not marked as produced.
    fakes.enc->progress(p);
    fakes.enc->terminate(0, true);
    EXPECT_EQ(h.cell(0, 4), "");
    EXPECT_FALSE(h.w->Lists().OutFileList()[0].Produced);

    // Destroying removes the window's own working folder, and only that one.
    ASSERT_TRUE(QFileInfo(fakes.workFolder).isDir());
    // A subfolder makes the working folder non-empty, so the window has to remove it with its
    // contents.
    QDir().mkpath(fakes.workFolder + "/x");
    const auto other = ProcessWorkFolder::Create(dir.path() + "/"); // another window's
    ASSERT_TRUE(other);
    // Destroys the window while the fakes and the folder still exist. The harness holds no window
    // from here on, so its row, cell and log helpers must not be called any more.
    h.w.reset();
    EXPECT_FALSE(QFileInfo::exists(fakes.workFolder));
    EXPECT_TRUE(QFileInfo(other->Path()).isDir());
}

TEST_F(Window, AudioHookSwitchesItselfOffWithAMessage) {
    int16_t mono[4] = {1, 2, 3, 4};
    uint8_t* planes[8] = {reinterpret_cast<uint8_t*>(mono)};
    AudioHookFrame f{0, 0, planes, sizeof mono, 44100, 1, 1 /*s16*/, false};
    // The call sets the stop flag on the frame before it returns, so the caller sees it at once,
    // while the message is queued and appears only when events are processed.
    fakes.enc->OnAudioOutputHook(f); // as a worker would call it
    EXPECT_TRUE(f.StopHook);
    EXPECT_TRUE(h.messages.isEmpty()); // shown by the user-interface thread, not the worker
    QApplication::processEvents();
    ASSERT_EQ(h.messages.size(), 1);
    EXPECT_EQ(h.messages[0].text, "Ignore mono for current audio hooking.");
    EXPECT_EQ(h.messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(h.messages[0].caption, h.w->ApplicationTitle());
    // The hook must leave the samples of a frame it declines as they were.
    EXPECT_EQ(mono[0], 1);
}
