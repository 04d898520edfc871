// The window with the program's own option dialog and engine: first run without a preset file,
// a conversion with the options the dialog builds, and the rebuild after OK.
#include "OpenCounter.h"
#include "OptionDialogAdapter.h"
#include "ProgramComponents.h"
#include "RunProgram.h"
#include "TestMedia.h"
#include "WindowTestUtil.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace mc::app;
using namespace mc::app::test;

namespace {

// A source: 1 s, 160x120 at 25 fps (testsrc), MPEG-4 video and MP2 audio.
bool makeClip(const QString& path) {
    return mc::test::makeClip(path.toStdString(), 160, 120, "25", 1.0, true,
                              {"-c:v", "mpeg4", "-c:a", "mp2"}, "testsrc");
}

} // namespace

TEST(Program, FirstRunConvertAndRebuildAfterOk) {
    QTemporaryDir dir;
    const QString clip = dir.filePath("片段 one.mkv");
    ASSERT_TRUE(makeClip(clip));
    const QString presetPath = dir.filePath("setting.json");

    WindowHarness h;
    h.make(ProgramComponents(dir.path() + "/", dir.filePath("LibAV")));
    h.w->show();
    EXPECT_EQ(h.w->cbbOption->count(), 0);

    // The first add creates the preset file with its default preset; the combo stays empty.
    h.w->AddFiles(clip);
    h.w->AddFiles(clip);
    ASSERT_EQ(h.rows(), 2) << h.w->mmoLog->toPlainText().toStdString();
    EXPECT_TRUE(QFile::exists(presetPath));
    EXPECT_EQ(h.w->cbbOption->count(), 0);
    const auto& out = h.w->Lists().OutFileList();
    EXPECT_NE(out[0].Path, out[1].Path); // one source twice: two distinct outputs
    EXPECT_EQ(h.w->Lists().TempFileList(), QStringList({clip}));

    // OK in the dialog (it asks for a name for the unnamed settings): the names are reloaded
    // and the list rebuilt with the source once.
    auto* adapter = dynamic_cast<OptionDialogAdapter*>(h.w->OptionDialog());
    ASSERT_TRUE(adapter);
    adapter->Dialog()->SetInputQuery(
        [](const QString&, const QString&, const QString&) { return QString("我的方案"); });
    adapter->Dialog()->SetMessageFn([](QMessageBox::Icon, const QString&, const QString&) {});
    QTimer::singleShot(0, adapter->Dialog(),
                       [adapter] { adapter->Dialog()->findChild<QPushButton*>("btnOk")->click(); });
    h.w->btnSetting->click();
    EXPECT_TRUE(h.messages.isEmpty()) << h.messages.value(0).text.toStdString();
    ASSERT_EQ(h.rows(), 1);
    EXPECT_TRUE(h.w->cbbOption->count() >= 1);
    EXPECT_TRUE(h.w->SettingFileList().size() == h.w->cbbOption->count());

    h.w->btnStart->click();
    ASSERT_TRUE(waitFor([&] { return h.w->btnClear->isEnabled(); }, 60000));
    EXPECT_EQ(h.cell(0, 4), "100%");
    EXPECT_TRUE(h.w->Lists().OutFileList()[0].Produced);
    EXPECT_GT(QFileInfo(h.w->Lists().OutFileList()[0].Path).size(), 1000);
    EXPECT_TRUE(h.messages.isEmpty());
}

// A source added to the list is opened once: the window's probe hands its open on to the job,
// and the hidden dialog neither decodes it nor starts a preview of it.
TEST(Program, EachSourceIsOpenedOnce) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("sources"));
    const QStringList names = {"a.mkv", "b.mkv"};
    for (const QString& n : names)
        ASSERT_TRUE(makeClip(dir.filePath("sources/" + n)));

    WindowHarness h;
    h.make(ProgramComponents(dir.path() + "/", dir.filePath("LibAV")));
    h.w->show();

    mc::test::OpenCounter counter(dir.filePath("sources").toStdString());
    ASSERT_TRUE(counter.ok());
    for (const QString& n : names)
        h.w->AddFiles(dir.filePath("sources/" + n));
    ASSERT_EQ(h.rows(), 2) << h.w->mmoLog->toPlainText().toStdString();
    h.w->btnStart->click();
    ASSERT_TRUE(waitFor([&] { return h.w->btnClear->isEnabled(); }, 60000));
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(h.cell(r, 4), "100%") << r;
        EXPECT_TRUE(h.w->Lists().OutFileList()[r].Produced) << r;
    }
    for (const QString& n : names)
        EXPECT_EQ(counter.opens(n.toStdString()), 1) << n.toStdString();
}

namespace {

// True once some process holds the lock on `path`.
bool lockHeld(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// A process that owns the working folder `folder` (holds its lock) until it is killed (flock
// without a child of its own, so that killing it lets the lock go).
pid_t startOwner(const QString& folder) {
    QDir().mkpath(folder);
    const QString lock = folder + "/owner.lock";
    const pid_t pid = mc::test::startProgram(
        "flock", {"--no-fork", lock.toStdString(), "sleep", "60"}, mc::test::ProgramIo{});
    for (int i = 0; i < 500 && pid > 0 && !lockHeld(lock); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

QString workFolderOf(const std::unique_ptr<OptionDialogPort>& dialog) {
    auto* adapter = dynamic_cast<OptionDialogAdapter*>(dialog.get());
    return adapter ? adapter->WorkFolder() : QString();
}

} // namespace

// Every window works in a folder of its own inside tmp and removes only that one when it goes;
// a folder that a crashed process left is removed when the next window starts, a folder whose
// owner still runs stays.
TEST(Program, EachWindowHasAWorkingFolderOfItsOwn) {
    QTemporaryDir dir;
    const QString data = dir.path() + "/";
    const pid_t crashed = startOwner(data + "tmp/run-crashed");
    const pid_t running = startOwner(data + "tmp/run-running");
    ASSERT_GT(crashed, 0);
    ASSERT_GT(running, 0);
    ASSERT_TRUE(mc::test::writeFile((data + "tmp/run-crashed/a.png").toStdString(), "x"));
    ASSERT_TRUE(mc::test::writeFile((data + "tmp/run-running/b.png").toStdString(), "x"));
    ::kill(crashed, SIGKILL);
    mc::test::waitForExit(crashed);

    Components first = ProgramComponents(data, dir.filePath("LibAV"));
    Components second = ProgramComponents(data, dir.filePath("LibAV"));
    const auto firstDialog = first.MakeOptionDialog(nullptr);
    const auto secondDialog = second.MakeOptionDialog(nullptr);
    const QString firstFolder = workFolderOf(firstDialog);
    const QString secondFolder = workFolderOf(secondDialog);
    ASSERT_TRUE(QFileInfo(firstFolder).isDir()) << firstFolder.toStdString();
    ASSERT_TRUE(QFileInfo(secondFolder).isDir()) << secondFolder.toStdString();
    EXPECT_NE(firstFolder, secondFolder);
    EXPECT_FALSE(QFileInfo::exists(data + "tmp/run-crashed"));
    EXPECT_TRUE(QFileInfo::exists(data + "tmp/run-running/b.png"));

    // The second window's exported watermark picture outlives the first window.
    ASSERT_TRUE(mc::test::writeFile((secondFolder + "/C0FFEE.png").toStdString(), "png"));
    {
        WindowHarness h;
        h.make(std::move(first));
    }
    EXPECT_FALSE(QFileInfo::exists(firstFolder));
    EXPECT_TRUE(QFileInfo::exists(secondFolder + "/C0FFEE.png"));
    EXPECT_TRUE(QFileInfo::exists(data + "tmp/run-running/b.png"));

    ::kill(running, SIGKILL);
    mc::test::waitForExit(running);
}
