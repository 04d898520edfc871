// Whole folders in the window: a dropped tree comes in by name, without hidden files and links
// out of it, while the window goes on answering; "保持文件夹结构" mirrors the tree under the output
// folder; more than 10,000 files asks first.
#include "FakeComponents.h"
#include "WindowTestUtil.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace mc::app;
using namespace mc::app::test;

namespace {

class Folders : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeSet fakes;
    WindowHarness h;

    void SetUp() override {
        h.make(fakes.make(dir.path() + "/"));
        h.w->show();
        h.w->AddFiles(file("first.mp4")); // makes the option dialog
        fakes.dlg->outFolder = dir.filePath("out/");
    }
    QString file(const QString& name) {
        const QString p = dir.filePath(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write("x");
        return p;
    }
    QStringList outputs() const {
        QStringList out;
        for (const OutFileEntry& e : h.w->Lists().OutFileList())
            out << QDir(dir.path()).relativeFilePath(e.Path);
        return out;
    }
};

} // namespace

TEST_F(Folders, ADroppedTreeComesInByNameWithOrWithoutItsStructure) {
    for (const char* f :
         {"tree/b.mp4", "tree/a.mkv", "tree/.hidden.mp4", "tree/notes.txt", "tree/l1/c.mp3",
          "tree/l1/l2/d.wav", "tree/l1/l2/l3/e.ts", "elsewhere/f.mp4"})
        file(f);
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("tree/l1/away")));
    ASSERT_TRUE(QFile::link(dir.filePath("tree"), dir.filePath("tree/l1/l2/back")));

    const struct {
        bool keepTree;
        QStringList outputs;
    } rows[] = {
        {true,
         {"out/first_(new).mp4", "out/a_(new).mp4", "out/b_(new).mp4", "out/l1/c_(new).mp4",
          "out/l1/l2/d_(new).mp4", "out/l1/l2/l3/e_(new).mp4"}},
        {false,
         {"out/first_(new).mp4", "out/a_(new).mp4", "out/b_(new).mp4", "out/c_(new).mp4",
          "out/d_(new).mp4", "out/e_(new).mp4"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.keepTree);
        while (h.rows() > 1) {
            h.w->lvFiles->selectRow(1);
            h.w->btnRemoveClick();
        }
        h.w->chkKeepTree->setChecked(r.keepTree);
        h.drop({dir.filePath("tree")});
        ASSERT_TRUE(waitFor([&] { return !h.w->FolderAddPending(); }, 10000));
        EXPECT_EQ(outputs(), r.outputs);
        EXPECT_EQ(h.cell(5, 0), "e.ts");
        // The folders of the tree are made under the output folder.
        EXPECT_EQ(QFileInfo(dir.filePath("out/l1/l2/l3")).isDir(), true);
        EXPECT_EQ(h.w->statusBar()->currentMessage(), "已添加 5 个文件");
    }
    // "添加文件夹" takes the folder the user picks.
    h.w->PickFolder = [&] { return dir.filePath("tree/l1/l2"); };
    h.w->chkKeepTree->setChecked(true);
    h.w->btnAddFolder->click();
    ASSERT_TRUE(waitFor([&] { return !h.w->FolderAddPending(); }, 10000));
    // (the stand-in dialog names outputs without the unique-name rule)
    EXPECT_EQ(outputs().mid(6), QStringList({"out/d_(new).mp4", "out/l3/e_(new).mp4"}));
}

TEST_F(Folders, MoreThanTenThousandFilesAskFirst) {
    QDir().mkpath(dir.filePath("many"));
    for (int i = 0; i <= 10000; ++i) {
        QFile f(dir.filePath(QStringLiteral("many/%1.mp3").arg(i, 5, 10, QLatin1Char('0'))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    h.answer = false;
    h.drop({dir.filePath("many")});
    ASSERT_EQ(h.questions.size(), 1);
    EXPECT_TRUE(h.questions[0].contains("超过 10000 个媒体文件")) << h.questions[0].toStdString();
    EXPECT_FALSE(h.w->FolderAddPending());
    EXPECT_EQ(h.rows(), 1);

    // At 10,000 nobody is asked.
    QFile::remove(dir.filePath("many/10000.mp3"));
    h.drop({dir.filePath("many")});
    EXPECT_EQ(h.questions.size(), 1);
    EXPECT_TRUE(h.w->FolderAddPending());
    // The window answers while they come in: a short event-loop turn between slices.
    ASSERT_TRUE(waitFor([&] { return h.rows() > 1; }, 5000));
    EXPECT_TRUE(h.w->FolderAddPending());
}
