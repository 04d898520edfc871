// The preset combo: names from the preset file, the delete glyph, picking a preset, and the
// rebuild of the list after the option dialog closed with OK.
#include "FakeComponents.h"
#include "WindowTestUtil.h"

#include <QAbstractItemView>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace mc::app;
using namespace mc::app::test;

namespace {

const char* kThree = R"({"defaultkey":"K2","list":[
    {"key":"K1","tempname":"MP4 高清"},{"key":"K2","tempname":"AVI"},{"key":"K3","tempname":"MP3"}]})";

class Presets : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeSet fakes;
    WindowHarness h;

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void start(const QByteArray& json) {
        if (!json.isEmpty())
            writeSettings(json);
        h.make(fakes.make(dir.path() + "/"));
        h.w->show();
    }
    void writeSettings(const QByteArray& json) {
        QFile f(dir.filePath("setting.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }
    QString file(const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
        return f.fileName();
    }
    QStringList items() const {
        QStringList out;
        for (int i = 0; i < h.w->cbbOption->count(); ++i)
            out << h.w->cbbOption->itemText(i);
        return out;
    }
    // Opens the drop-down, highlights `row` and clicks it: on the delete glyph or on the name.
    void clickItem(int row, bool onGlyph) {
        QComboBox* cbb = h.w->cbbOption;
        cbb->setEnabled(true);
        cbb->showPopup();
        QAbstractItemView* view = cbb->view();
        ASSERT_TRUE(waitFor([&] { return view->isVisible(); }, 2000));
        const QModelIndex idx = view->model()->index(row, 0);
        view->setCurrentIndex(idx);
        view->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect);
        view->viewport()->grab(); // draws the highlighted item and its glyph
        const QRect item = view->visualRect(idx);
        ASSERT_TRUE(item.isValid());
        QPoint at;
        if (onGlyph) {
            ASSERT_TRUE(item.contains(h.w->DeleteRect().center())) << "glyph not drawn";
            at = h.w->DeleteRect().center();
        } else {
            at = QPoint(item.left() + 10, item.center().y());
        }
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        waitFor([&] { return !view->isVisible(); }, 2000);
    }
};

} // namespace

TEST_F(Presets, NamesFromThePresetFile) {
    start(kThree);
    EXPECT_EQ(items(), QStringList({"MP4 高清", "AVI", "MP3"}));
    EXPECT_EQ(h.w->SettingFileList(), QStringList({"K1", "K2", "K3"}));
    EXPECT_EQ(h.w->cbbOption->currentIndex(), 1);
    EXPECT_TRUE(h.messages.isEmpty());

    // Invalid JSON: an error box and an empty combo.
    writeSettings("{\"list\": [");
    h.w->LoadPresetNames();
    EXPECT_EQ(h.w->cbbOption->count(), 0);
    EXPECT_TRUE(h.w->SettingFileList().isEmpty());
    ASSERT_EQ(h.messages.size(), 1);
    EXPECT_EQ(h.messages[0].icon, QMessageBox::Critical);
}

TEST_F(Presets, NoPresetFileFirstRun) {
    start({});
    EXPECT_EQ(h.w->cbbOption->count(), 0);
    EXPECT_EQ(h.w->cbbOption->currentIndex(), -1);
    // The first add creates the dialog and loads its (default) preset, the combo stays empty.
    h.w->AddFiles(file("a.mp4"));
    EXPECT_EQ(fakes.dialogsMade, 1);
    EXPECT_TRUE(fakes.log.calls.contains("LoadFileSetting "));
    EXPECT_EQ(h.w->cbbOption->count(), 0);
}

TEST_F(Presets, SelectionIsTakenOverByTheDialog) {
    start(kThree);
    // Before the dialog exists a pick only changes the combo.
    clickItem(2, false);
    EXPECT_EQ(h.w->cbbOption->currentIndex(), 2);
    EXPECT_EQ(fakes.dialogsMade, 0);
    h.w->AddFiles(file("a.mp4"));
    ASSERT_TRUE(fakes.dlg);
    EXPECT_EQ(fakes.dlg->key, "K3");
    EXPECT_EQ(fakes.dlg->name, "MP3");
    EXPECT_EQ(fakes.log.calls.filter("LoadFileSetting").last(), "LoadFileSetting K3");
    // With the dialog: every pick loads the preset named by the item.
    clickItem(0, false);
    EXPECT_EQ(fakes.dlg->key, "K1");
    EXPECT_EQ(fakes.dlg->name, "MP4 高清");
    EXPECT_EQ(fakes.log.calls.last(), "LoadFileSetting K1");
}

TEST_F(Presets, DeleteGlyph) {
    start(kThree);
    clickItem(1, true);
    ASSERT_EQ(fakes.dialogsMade, 1);
    EXPECT_TRUE(fakes.log.calls.contains("DeleteSetting K2"));
    EXPECT_EQ(items(), QStringList({"MP4 高清", "MP3"}));
    EXPECT_EQ(h.w->SettingFileList(), QStringList({"K1", "K3"}));
    EXPECT_EQ(h.w->cbbOption->currentIndex(), 0);
    EXPECT_EQ(fakes.log.calls.last(), "LoadFileSetting K1");
    EXPECT_EQ(fakes.dlg->key, "K1");

    // The dialog refuses: nothing changes.
    fakes.dlg->deleteResult = false;
    clickItem(1, true);
    EXPECT_EQ(items(), QStringList({"MP4 高清", "MP3"}));
    EXPECT_EQ(h.w->SettingFileList(), QStringList({"K1", "K3"}));

    fakes.dlg->deleteResult = true;
    clickItem(1, true);
    EXPECT_EQ(items(), QStringList({"MP4 高清"}));
    // The last preset stays.
    clickItem(0, true);
    EXPECT_EQ(items(), QStringList({"MP4 高清"}));
    ASSERT_EQ(h.messages.size(), 1);
    EXPECT_EQ(h.messages[0].text, "默认模版必须保留一个");
    EXPECT_EQ(h.messages[0].caption, "提示");
    EXPECT_EQ(h.messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(fakes.log.calls.filter("DeleteSetting").size(), 3);
}

TEST_F(Presets, SettingsRebuildAfterOk) {
    start(kThree);
    const QString a = file("a.mp4"), b = file("b.mp4");
    for (const QString& p : {a, a, b})
        h.w->AddFiles(p);
    ASSERT_EQ(h.rows(), 3);
    h.w->lvFiles->clearSelection();

    // Closed with "关闭": the list stays as it was; the first row got selected.
    fakes.dlg->onExecute = [] { return false; };
    h.w->btnSetting->click();
    EXPECT_EQ(h.rows(), 3);
    EXPECT_EQ(h.w->lvFiles->currentRow(), 0);
    EXPECT_TRUE(fakes.log.calls.contains("SetDecoder " + a));
    EXPECT_TRUE(fakes.dec->open.isEmpty());

    // OK: the dialog saved a new preset; the combo lists every preset once, the list holds
    // every source once, with output names from the new settings.
    fakes.dlg->onExecute = [this] {
        writeSettings(R"({"defaultkey":"K4","list":[{"key":"K1","tempname":"MP4 高清"},
            {"key":"K2","tempname":"AVI"},{"key":"K3","tempname":"MP3"},{"key":"K4","tempname":"New"}]})");
        fakes.dlg->suffix = "_(new).mkv";
        return true;
    };
    h.w->btnSetting->click();
    h.w->btnSetting->click();
    EXPECT_EQ(items(), QStringList({"MP4 高清", "AVI", "MP3", "New"}));
    EXPECT_EQ(h.w->SettingFileList().size(), 4);
    EXPECT_EQ(h.w->cbbOption->currentIndex(), 3);
    ASSERT_EQ(h.rows(), 2);
    EXPECT_EQ(h.cell(0, 3), "a_(new).mkv");
    EXPECT_EQ(h.cell(1, 3), "b_(new).mkv");
    EXPECT_EQ(fakes.enc->tasks.size(), 2u);
    EXPECT_EQ(h.w->Lists().TempFileList(), QStringList({a, b}));
    for (int i : {3, 0, 2}) { // every item loads the preset it names
        clickItem(i, false);
        EXPECT_EQ(fakes.log.calls.last(), "LoadFileSetting " + h.w->SettingFileList().at(i));
        EXPECT_EQ(QString::fromStdString(fakes.dlg->name), items().at(i));
    }

    // A source that cannot be opened ends the rebuild there.
    QFile::remove(a);
    h.w->btnSetting->click(); // the first source is gone: the dialog is not even shown
    EXPECT_EQ(fakes.log.calls.filter("Execute").size(), 3);
    EXPECT_EQ(h.rows(), 2);
    EXPECT_TRUE(h.logLines().contains(
        QStringLiteral("***File load error: Invalid data found when processing input: ") + a));
}

// The window and the option dialog open where the user left them, from the program settings
// (never from the preset file).
TEST_F(Presets, WindowAndOptionDialogKeepTheirSizeAndPlace) {
    start(kThree);
    const QString a = file("a.mp4");
    h.w->AddFiles(a);
    QWidget dialog;
    fakes.dlg->window = &dialog;
    const QRect chosen(70, 60, 700, 520);
    fakes.dlg->onExecute = [&] {
        dialog.setGeometry(chosen); // the user moves and resizes it
        return false;
    };
    h.w->btnSetting->click();
    h.w->resize(960, 600);
    h.w->move(33, 44);
    QApplication::processEvents();
    const QRect windowRect = h.w->geometry();
    ASSERT_TRUE(h.w->close());
    const QByteArray presets = [&] {
        QFile f(dir.filePath("setting.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_FALSE(presets.contains("Geometry"));

    // The next start.
    FakeSet again;
    WindowHarness h2;
    h2.make(again.make(dir.path() + "/"));
    h2.w->show();
    QApplication::processEvents();
    EXPECT_EQ(h2.w->geometry(), windowRect);
    h2.w->AddFiles(a);
    QWidget dialog2;
    again.dlg->window = &dialog2;
    QRect seen;
    again.dlg->onExecute = [&] {
        seen = dialog2.geometry();
        return false;
    };
    h2.w->btnSetting->click();
    EXPECT_EQ(seen.size(), chosen.size());
    EXPECT_EQ(seen.topLeft(), chosen.topLeft());
}
