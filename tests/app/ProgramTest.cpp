// The window with the program's own option dialog and engine: first run without a preset file,
// a conversion with the options the dialog builds, and the rebuild after OK.
#include "OpenCounter.h"
#include "OptionDialogAdapter.h"
#include "ProgramComponents.h"
#include "TestMedia.h"
#include "WindowTestUtil.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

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
