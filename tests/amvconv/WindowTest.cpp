/*
 * Drives the real main window from outside: files are dropped on it as Qt events, its widgets are
 * found by object name, and its message boxes are clicked by the test. Conversions run either with
 * the installed ffmpeg, when the resulting file matters, or with a scripted converter, when
 * timing, failure or copying does. A typical test makes a window, drops files, answers one size
 * box per file and waits for the batch before it looks at rows and files. RunningCount is shared
 * by the whole process and has to be 0 before and after each test.
 */
#include "AmvTexts.h"
#include "ConverterLocator.h"
#include "TForm1.h"
#include "TestMedia.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A mount table with one removable drive: a folder of the test.
class OneDriveTable : public mc::MountTable {
public:
    OneDriveTable(const QString& mountPoint, const QString& label)
        : m_mountPoint(mountPoint.toStdString()), m_label(label.toStdString()) {}
    // The fixed disk at "/" is there to be left out, so the drive box has exactly one entry.
    std::vector<mc::MountEntry> Mounts() const override {
        return {{"/dev/sda1", "/", "ext4"}, {"/dev/sdb1", m_mountPoint, "vfat"}};
    }
    bool IsRemovable(const mc::MountEntry& e) const override { return e.device == "/dev/sdb1"; }
    std::string Label(const mc::MountEntry& e) const override {
        return e.device == "/dev/sdb1" ? m_label : std::string();
    }

private:
    std::string m_mountPoint;
    std::string m_label;
};

// The texts of columns 0, 1 and 2 of the video list.
struct Row {
    QString source, newPath, status;
};

// Holds one window at a time and a fresh folder per test. The helpers reach the widgets through
// m_form, so makeForm has to come first.
class WindowTest : public ::testing::Test {
protected:
    // The clip is encoded once for all tests, and each takes copies of it. An ffmpeg that is
    // missing shows up here instead of in every test.
    static void SetUpTestSuite() {
        s_media = new QTemporaryDir;
        ASSERT_TRUE(s_media->isValid());
        s_clip = s_media->filePath("clip.mp4");
        ASSERT_TRUE(amvtest::makeClip(s_clip)) << "the ffmpeg program must be installed";
    }
    static void TearDownTestSuite() {
        delete s_media;
        s_media = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkdir("drive");
        // Conversions left over from an earlier test would spoil the counts of this one.
        ASSERT_EQ(RunningCount.load(), 0);
    }
    void TearDown() override {
        // Destroying the window has to end its conversions, which the count then confirms.
        m_form.reset();
        EXPECT_EQ(RunningCount.load(), 0);
    }

    // A window converting with the given program; the test folder "drive" is its only drive.
    TForm1& makeForm(const QString& ffmpegPath) {
        // A second call builds the new window and then destroys the old one, so references from
        // the first call must not be used any more.
        AmvConfig config;
        config.ffmpegPath = ffmpegPath;
        config.mounts = std::make_shared<OneDriveTable>(drive(), "MYSTICK");
        m_form = std::make_unique<TForm1>(config);
        return *m_form;
    }
    static QString realFfmpeg() { return amv::findConverter({}, qEnvironmentVariable("PATH")); }
    // A fake converter taking delaySeconds; its log is m_dir/log.
    QString fakeFfmpeg(double delaySeconds, bool outputFirst = false) {
        // The path is the same each time, so a later call replaces the script and its delay.
        const QString path = m_dir.filePath("fake-ffmpeg");
        EXPECT_TRUE(amvtest::writeFakeConverter(path, log(), delaySeconds, outputFirst));
        return path;
    }
    QString log() const { return m_dir.filePath("log"); }
    QString drive() const { return m_dir.filePath("drive"); }
    // QFile::copy does not overwrite, so a name can be used only once per test.
    QString clipCopy(const QString& name) {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QFile::copy(s_clip, path));
        return path;
    }

    // A wrong name is reported as a failure, but the null pointer is still returned to the caller.
    template <typename T> T* child(const char* name) {
        T* widget = m_form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QTableWidget* list() { return child<QTableWidget>("lstVideo"); }
    QList<Row> rows() {
        QList<Row> result;
        QTableWidget* table = list();
        for (int r = 0; r < table->rowCount(); ++r)
            result.append(
                {table->item(r, 0)->text(), table->item(r, 1)->text(), table->item(r, 2)->text()});
        return result;
    }
    bool buttonsEnabled() {
        return child<QPushButton>("btnClear")->isEnabled() &&
               child<QPushButton>("btnCopy")->isEnabled();
    }
    // Not the opposite of buttonsEnabled: with one button enabled and one disabled, both functions
    // return false.
    bool buttonsDisabled() {
        return !child<QPushButton>("btnClear")->isEnabled() &&
               !child<QPushButton>("btnCopy")->isEnabled();
    }
    // True for an empty list, so the files have to be dropped before waiting on it.
    bool allFinal() {
        for (const Row& row : rows())
            if (row.status != amv::kStatusDone && row.status != amv::kStatusFailed)
                return false;
        return true;
    }
    // Waits until every row has ended, checking all along that the buttons stay disabled
    // while any row has not.
    void waitForBatch() {
        // Remembered in a flag and reported once after the wait, instead of failing again on each
        // poll.
        bool buttonsWrong = false;
        ASSERT_TRUE(amvtest::waitFor([&] {
            const bool done = allFinal();
            if (!done && !buttonsDisabled())
                buttonsWrong = true;
            // Waits for the buttons as well, as they may follow the last status a little later.
            return done && buttonsEnabled();
        })) << "batch did not end";
        EXPECT_FALSE(buttonsWrong) << "a button was enabled while a conversion ran";
    }

    // Sends a drag and a drop of the files, as the desktop does.
    void drop(const QStringList& paths) {
        // Can live on the stack because sendEvent delivers both events before it returns.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(m_form.get(), &enter);
        // A drop follows only on a drag that was accepted, so the test stops here otherwise.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(m_form.get(), &dropped);
        ASSERT_TRUE(dropped.isAccepted());
    }

    QList<QMessageBox*> visibleBoxes(const QString& name) {
        QList<QMessageBox*> boxes;
        for (QMessageBox* box : m_form->findChildren<QMessageBox*>(name))
            if (box->isVisible())
                boxes.append(box);
        return boxes;
    }
    // Waits for the box called name and returns it; fails when none or several are shown.
    QMessageBox* waitForBox(const QString& name) {
        // Null means that no box came before the timeout; callers have to check for it.
        if (!amvtest::waitFor([&] { return !visibleBoxes(name).isEmpty(); }))
            return nullptr;
        const QList<QMessageBox*> boxes = visibleBoxes(name);
        EXPECT_EQ(boxes.size(), 1) << "boxes must come one at a time";
        return boxes.first();
    }
    // Answers every size box of count conversions and returns the sizes they showed.
    QStringList answerSizeBoxes(int count) {
        QStringList texts;
        for (int i = 0; i < count; ++i) {
            QMessageBox* box = waitForBox("sizeBox");
            // With a box missing the list comes back shorter, and the caller's comparison of the
            // count or the texts fails.
            if (!box)
                break;
            texts.append(box->text());
            // The click closes this box, which makes way for the next one.
            box->button(QMessageBox::Ok)->click();
        }
        return texts;
    }
    // Clicks a button of the modal box called name as soon as it shows (for boxes that run
    // their own event loop).
    void answerLater(const QString& name, QMessageBox::StandardButton button) {
        // Polls from a timer because the caller is about to block in the box's own event loop,
        // where timers still fire. It belongs to the window and goes with it if the box never
        // shows.
        auto* timer = new QTimer(m_form.get());
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, name, button] {
            const QList<QMessageBox*> boxes = visibleBoxes(name);
            if (boxes.isEmpty())
                return;
            // deleteLater instead of delete, as this code runs inside the timer's own signal. It
            // is called before the click so that the timer is on its way out when the box returns.
            timer->deleteLater();
            boxes.first()->button(button)->click();
        });
        timer->start(10);
    }

    static QTemporaryDir* s_media;
    static QString s_clip;
    // Declared before m_form, so that even without TearDown the window would be destroyed before
    // its folder.
    QTemporaryDir m_dir;
    std::unique_ptr<TForm1> m_form;
};

QTemporaryDir* WindowTest::s_media = nullptr;
QString WindowTest::s_clip;

} // namespace

TEST_F(WindowTest, DroppedClipsWaitThenConvertNextToThemselvesOneSizeBoxAfterAnother) {
    TForm1& form = makeForm(realFfmpeg());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tovalo视频转amv转换器 17"));
    EXPECT_EQ(child<QComboBox>("cbb1")->currentText(), "176x144");
    EXPECT_TRUE(buttonsDisabled());
    const QStringList sources = {clipCopy("a.mp4"), clipCopy("b.mp4"), clipCopy("c.mp4")};

    drop(sources);
    // Files count as running from the drop on, while their rows still say waiting.
    EXPECT_EQ(RunningCount.load(), 3);
    const QList<Row> waiting = rows();
    ASSERT_EQ(waiting.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(waiting[i].source, QFileInfo(sources[i]).fileName());
        EXPECT_EQ(waiting[i].newPath, "");
        EXPECT_EQ(waiting[i].status, amv::kStatusWaiting);
        // No colour is set yet; the path cell turns green or red only when the row ends.
        EXPECT_FALSE(list()->item(i, 1)->data(Qt::ForegroundRole).isValid());
    }
    EXPECT_TRUE(buttonsDisabled());

    // The size chosen while the boxes are up does not change conversions already dropped.
    QMessageBox* first = waitForBox("sizeBox");
    ASSERT_NE(first, nullptr);
    child<QComboBox>("cbb1")->setCurrentText("96x64");
    // Still 176x144 three times, though 96x64 was chosen before any box was answered: the size is
    // fixed at the drop.
    EXPECT_EQ(answerSizeBoxes(3), QStringList({"176x144", "176x144", "176x144"}));
    waitForBatch();

    const QList<Row> done = rows();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        EXPECT_EQ(done[i].status, amv::kStatusDone);
        EXPECT_EQ(done[i].newPath, sources[i] + ".amv");
        EXPECT_GT(QFileInfo(sources[i] + ".amv").size(), 0);
        // The result colours the path cell only; the status cell keeps its default colour.
        EXPECT_EQ(list()->item(i, 1)->foreground().color(), QColor(0, 128, 0));
        EXPECT_FALSE(list()->item(i, 2)->data(Qt::ForegroundRole).isValid());
    }
    const mc::test::Probe amv = mc::test::probe((sources[0] + ".amv").toStdString());
    ASSERT_NE(amv.first("video"), nullptr);
    EXPECT_EQ(amv.first("video")->width, 176);

    child<QPushButton>("btnClear")->click();
    EXPECT_EQ(list()->rowCount(), 0);
}

// The file name would change a command line in several ways; as one argument it cannot.
TEST_F(WindowTest, PathWithBlanksQuotesAndSemicolonConvertsToAmvThatFfprobeReads) {
    TForm1& form = makeForm(realFfmpeg());
    (void)form;
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("my videos; 'x'"));
    // Quotes, a semicolon, $( ) and backticks would each split or run something if the path went
    // through a shell.
    const QString source =
        clipCopy("my videos; 'x'/it's \"a\" clip; touch hacked & $(echo x) `y`.mp4");
    // Chosen before the drop, so it applies to this file, and it differs from the initial 176x144.
    child<QComboBox>("cbb1")->setCurrentText("128x96");

    drop({source});
    EXPECT_EQ(answerSizeBoxes(1), QStringList({"128x96"}));
    waitForBatch();

    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows()[0].status, amv::kStatusDone);
    EXPECT_EQ(rows()[0].newPath, source + ".amv");
    const mc::test::Probe amv = mc::test::probe((source + ".amv").toStdString());
    const mc::test::Probe::Stream* video = amv.first("video");
    const mc::test::Probe::Stream* audio = amv.first("audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video->codec, "amv");
    EXPECT_EQ(video->width, 128);
    EXPECT_EQ(video->height, 96);
    EXPECT_EQ(audio->codec, "adpcm_ima_amv");
    EXPECT_EQ(audio->channels, 1);
    EXPECT_EQ(audio->sampleRate, 22050);
    // Nothing but the source and its AMV file appeared.
    EXPECT_EQ(QFileInfo(source).dir().entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("hacked")));
}

// The AMV format needs a sound track: a video without one gets a silent track and converts like
// one with sound.
TEST_F(WindowTest, VideosWithAndWithoutSoundBothConvert) {
    makeForm(realFfmpeg());
    // Made directly instead of copied, because the shared clip has sound.
    const QString silent = m_dir.filePath("silent.mp4");
    ASSERT_TRUE(amvtest::makeClip(silent, /*withAudio=*/false));
    const QStringList sources = {clipCopy("sound.mp4"), silent};
    drop(sources);
    EXPECT_EQ(answerSizeBoxes(2).size(), 2);
    waitForBatch();
    ASSERT_EQ(rows().size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        EXPECT_EQ(rows()[i].status, amv::kStatusDone);
        EXPECT_EQ(rows()[i].newPath, sources[i] + ".amv");
        const mc::test::Probe amv = mc::test::probe((sources[i] + ".amv").toStdString());
        const mc::test::Probe::Stream* video = amv.first("video");
        // Looked up for both files, so the silent one must have gained a track of the same form:
        // mono at 22050 Hz.
        const mc::test::Probe::Stream* audio = amv.first("audio");
        ASSERT_NE(video, nullptr);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(video->codec, "amv");
        EXPECT_EQ(video->width, 176);
        EXPECT_EQ(audio->codec, "adpcm_ima_amv");
        EXPECT_EQ(audio->channels, 1);
        EXPECT_EQ(audio->sampleRate, 22050);
    }
}

TEST_F(WindowTest, WhatCannotBeConvertedEndsFailedWithEmptyPath) {
    ASSERT_TRUE(mc::test::writeFile(m_dir.filePath("notes.txt"), "not a video\n"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.mp4"));
    // An earlier result at the output path stays when the converter fails without touching it.
    ASSERT_TRUE(mc::test::writeFile(m_dir.filePath("notes.txt.amv"), "earlier result"));
    // The first two reach a working converter with input it cannot use; the last two never get one
    // running.
    const struct {
        const char* name;
        QString converter;
        QString source;
    } cases[] = {
        {"text file", realFfmpeg(), m_dir.filePath("notes.txt")},
        {"folder", realFfmpeg(), m_dir.filePath("folder.mp4")},
        {"no converter found", QString(), clipCopy("no-converter.mp4")},
        {"converter cannot start", m_dir.filePath("missing-ffmpeg"), clipCopy("missing.mp4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own window, so row 0 belongs to the case at hand.
        makeForm(c.converter);
        drop({c.source});
        EXPECT_EQ(answerSizeBoxes(1).size(), 1);
        waitForBatch();
        ASSERT_EQ(rows().size(), 1);
        EXPECT_EQ(rows()[0].status, amv::kStatusFailed);
        EXPECT_EQ(rows()[0].newPath, "");
        EXPECT_EQ(list()->item(0, 1)->foreground().color(), QColor(255, 0, 0));
        // Only this source had a file at its output path beforehand. The others must leave none
        // behind.
        if (c.source.endsWith("notes.txt")) {
            EXPECT_EQ(mc::test::readFile(c.source + ".amv"), "earlier result");
        } else {
            EXPECT_FALSE(QFileInfo::exists(c.source + ".amv"));
        }
    }
}

TEST_F(WindowTest, ConversionsRunAtOnceAndButtonsWaitForTheLastEvenAfterALaterDrop) {
    // The 2.5 seconds leave time to answer all boxes and drop a fourth file before the first
    // converter ends.
    makeForm(fakeFfmpeg(2.5));
    drop({clipCopy("a.mp4"), clipCopy("b.mp4"), clipCopy("c.mp4")});
    EXPECT_EQ(answerSizeBoxes(3).size(), 3);
    ASSERT_TRUE(
        amvtest::waitFor([&] { return mc::test::readFile(log()).count("start") == 3; }, 10000));

    // A drop while the first three run: the buttons stay disabled until it has ended too.
    ASSERT_FALSE(allFinal());
    drop({clipCopy("d.mp4")});
    // Three still running plus the one just dropped.
    EXPECT_EQ(RunningCount.load(), 4);
    EXPECT_EQ(answerSizeBoxes(1).size(), 1);
    waitForBatch();

    // The three converters of the first drop were running at the same time.
    const QList<QByteArray> lines = mc::test::readFile(log()).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 8);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines[i].startsWith("start ")) << lines[i].constData();
    for (const Row& row : rows())
        EXPECT_EQ(row.status, amv::kStatusDone);
}

TEST_F(WindowTest, CopyTakesSucceededFilesInListOrderAndAsksBeforeReplacing) {
    makeForm(fakeFfmpeg(0));
    auto* drives = child<QComboBox>("cmbUpan");
    ASSERT_EQ(drives->count(), 1);
    EXPECT_EQ(drives->currentText(), "MYSTICK(" + drive() + ")");

    // Deliberately not in alphabetical order, with the failing file in the middle, so that list
    // order and the gap both show in the copy.
    const QStringList sources = {clipCopy("b.mp4"), clipCopy("bad.mp4"), clipCopy("a.mp4")};
    drop(sources);
    answerSizeBoxes(3);
    waitForBatch();
    ASSERT_EQ(rows()[1].status, amv::kStatusFailed);
    // Placed only now, so that the second file of the copy meets an existing one while the first
    // does not.
    ASSERT_TRUE(mc::test::writeFile(drive() + "/a.mp4.amv", "old"));

    QList<int> started;
    // Connected before the click, since the job already exists when the click returns. The queued
    // inner connection runs the slot from the event loop and not inside the job's emit.
    QObject::connect(m_form.get(), &TForm1::copyJobCreated, m_form.get(), [&](amv::CopyJob* job) {
        QObject::connect(
            job, &amv::CopyJob::fileStarted, job,
            [&started](int index, const QString&, qint64) { started.append(index); },
            Qt::QueuedConnection);
    });
    child<QPushButton>("btnCopy")->click();
    amv::CopyJob* job = m_form->copyJob();
    ASSERT_NE(job, nullptr);
    // Rows 0 and 2; the failed row 1 has no output and is left out.
    EXPECT_EQ(job->sources(), QStringList({sources[0] + ".amv", sources[2] + ".amv"}));
    EXPECT_EQ(job->targetFolder(), drive());

    QMessageBox* replace = nullptr;
    ASSERT_TRUE(amvtest::waitFor([&] {
        for (QMessageBox* box : m_form->findChildren<QMessageBox*>("replaceBox"))
            if (box->isVisible())
                replace = box;
        return replace != nullptr;
    }));
    EXPECT_TRUE(replace->text().contains("a.mp4.amv"));
    replace->button(QMessageBox::Yes)->click();
    // The window drops its job when the copy has ended, so the pointer taken above is not used
    // past this point.
    ASSERT_TRUE(amvtest::waitFor([&] { return m_form->copyJob() == nullptr; }));

    // Positions within the job, not rows: the file from row 2 is number 1.
    EXPECT_EQ(started, QList<int>({0, 1}));
    EXPECT_EQ(QDir(drive()).entryList(QDir::Files, QDir::Name),
              QStringList({"a.mp4.amv", "b.mp4.amv"}));
    // "converted" is what the scripted converter writes, so the old content was really replaced.
    EXPECT_EQ(mc::test::readFile(drive() + "/a.mp4.amv"), "converted\n");
    EXPECT_EQ(mc::test::readFile(drive() + "/b.mp4.amv"), "converted\n");

    // The drive is pulled out: the copy fails and says so.
    ASSERT_TRUE(QDir(drive()).removeRecursively());
    child<QPushButton>("btnCopy")->click();
    QMessageBox* error = waitForBox("copyErrorBox");
    ASSERT_NE(error, nullptr);
    // The message names b.mp4.amv, the first file in the job.
    EXPECT_TRUE(error->text().contains("b.mp4.amv")) << qPrintable(error->text());
}

TEST_F(WindowTest, CopyDoesNothingWhenEveryRowFailed) {
    makeForm(fakeFfmpeg(0));
    // Names containing "bad" make the scripted converter exit with 1.
    drop({clipCopy("bad1.mp4"), clipCopy("bad2.mp4")});
    answerSizeBoxes(2);
    waitForBatch();

    child<QPushButton>("btnCopy")->click();
    // With nothing to copy no job is created, although the button itself is enabled once the batch
    // has ended.
    EXPECT_EQ(m_form->copyJob(), nullptr);
    EXPECT_TRUE(m_form->findChildren<QWidget*>("copyProgress").isEmpty());
    EXPECT_TRUE(QDir(drive()).isEmpty());
}

TEST_F(WindowTest, CloseAsksFirstNoKeepsWorkingYesStopsRunningConversions) {
    TForm1& form = makeForm(fakeFfmpeg(0));
    form.show();

    // Has to be set up before close(), which does not return until the box is answered.
    answerLater("closeBox", QMessageBox::No);
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    // Shows that the refused close left the window fully working, not just visible.
    drop({clipCopy("after-no.mp4")});
    answerSizeBoxes(1);
    waitForBatch();
    EXPECT_EQ(rows()[0].status, amv::kStatusDone);

    // A long conversion that has written part of its file when the window is closed.
    const QString slow = clipCopy("slow.mp4");
    // Writes its output first and then sleeps 10 seconds, which leaves a file on disk while the
    // conversion still counts as running.
    fakeFfmpeg(10, /*outputFirst=*/true);
    makeForm(m_dir.filePath("fake-ffmpeg")).show();
    drop({slow});
    answerSizeBoxes(1);
    // Waits for the partial file, so that its removal on closing can be told from its never having
    // existed.
    ASSERT_TRUE(amvtest::waitFor([&] { return QFileInfo::exists(slow + ".amv"); }, 10000));

    QElapsedTimer clock;
    clock.start();
    answerLater("closeBox", QMessageBox::Yes);
    EXPECT_TRUE(m_form->close());
    // Half of the converter's 10 seconds: a close that waited for it to finish by itself would
    // take too long and fail here.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(RunningCount.load(), 0);
    // A stopped conversion leaves no partial output next to the source.
    EXPECT_FALSE(QFileInfo::exists(slow + ".amv"));
}
