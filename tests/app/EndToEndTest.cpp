// The main window over the real encoder, decoder and logger, converting small clips made by the
// ffmpeg program. The option dialog is replaced by fixed option texts (its own tests cover it).
#include "FixedOptions.h"
#include "QtTestSupport.h"
#include "RealEngine.h"
#include "TestMedia.h"
#include "WindowTestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QThread>

#include <gtest/gtest.h>

using namespace mc::app;
using namespace mc::app::test;

namespace {

// Duration in seconds as ffprobe reads it from the container, -1 when it reads none.
double probeDuration(const QString& path) {
    return mc::test::probe(path.toStdString()).duration;
}

// The two clips are made once for the whole suite, while each test gets its own folder and window.
// Members are destroyed in reverse order, so dir must stay declared before h: the window then goes
// before the folder its files lie in.
class EndToEnd : public ::testing::Test {
protected:
    static QTemporaryDir* media;
    static QString shortClip, longClip;

    static void SetUpTestSuite() {
        media = new QTemporaryDir;
        shortClip = media->filePath("short.mkv");
        longClip = media->filePath("long.mkv");
        // 2 s and 40 s, small frames with sound.
        ASSERT_TRUE(mc::test::makeClip(shortClip.toStdString(), 160, 120, "25", 2.0, true,
                                       {"-c:v", "mpeg4", "-c:a", "mp2", "-ac", "2"}, "testsrc",
                                       22050));
        // The long clip holds 40 s at 25 fps, 1000 frames, so that a slow encode of it can be
        // interrupted part way.
        ASSERT_TRUE(mc::test::makeClip(longClip.toStdString(), 320, 240, "25", 40.0, true,
                                       {"-c:v", "mpeg4", "-q:v", "8", "-c:a", "mp2", "-ac", "2"},
                                       "testsrc", 22050));
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }

    QTemporaryDir dir;
    WindowHarness h;
    // Borrowed from the object handed over in SetUp, so it must not be used once the window is
    // gone.
    RealEncoder* enc = nullptr;
    // FixedOptions keeps pointers to options and hooks and reads them at each OutputOptions call,
    // so a test may still change them after SetUp, before it adds its files.
    std::string options = " -c:v mpeg4 -c:a aac";
    bool hooks = false;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Components c;
        auto e = std::make_unique<RealEncoder>();
        enc = e.get();
        auto d = std::make_unique<RealDecoder>();
        // Taken before d is moved: the move hands over ownership but leaves the decoder at its
        // address, so the pointer stays good. The dialog reads the source's name through it.
        mc::engine::FFDecoder* native = &d->Native();
        c.Encoder = std::move(e);
        c.Decoder = std::move(d);
        c.Logger = std::make_unique<RealLogger>();
        // The trailing slash matters, because FixedOptions appends the file name directly to this
        // text.
        const QString out = dir.filePath("out/");
        QDir().mkpath(out);
        // native and out are copied into the lambda, since the window may call it after these
        // locals have ended.
        c.MakeOptionDialog = [this, native, out](QWidget*) {
            return std::make_unique<FixedOptions>(*native, out, &options, &hooks);
        };
        c.WorkingFolder = dir.path() + "/";
        c.LibAVFolder = dir.filePath("LibAV");
        h.make(std::move(c));
        h.w->show();
    }
    // Each test converts copies, so it can damage or rename them without harming the shared clips.
    // QFile::copy does not overwrite, so a name can be used once per test. Folders within the name
    // are created first.
    QString copyClip(const QString& from, const QString& name) {
        const QString to = dir.filePath(name);
        QDir().mkpath(QFileInfo(to).absolutePath());
        EXPECT_TRUE(QFile::copy(from, to)) << to.toStdString();
        return to;
    }
    // An enabled Clear button is the sign that the batch-end event has been handled. Gives false
    // when ms pass without it.
    bool waitBatchEnd(int ms) {
        return waitFor([&] { return h.w->btnClear->isEnabled(); }, ms);
    }
    // Reads the progress column: "37%" gives 37, and a text without a percent sign gives 0, so a
    // row that has not started counts as no progress.
    int percent(int row) const {
        const QString t = h.cell(row, 4);
        return t.endsWith('%') ? t.chopped(1).toInt() : 0;
    }
};

QTemporaryDir* EndToEnd::media = nullptr;
QString EndToEnd::shortClip;
QString EndToEnd::longClip;

} // namespace

TEST_F(EndToEnd, BatchRunsToItsEnd) {
    const QString plain = copyClip(shortClip, "a.mkv");
    const QString chinese = copyClip(shortClip, "视频 \"引号\" 'x' 文件.mkv");
    // The relative part alone has 120 + 1 + 90 + 4 = 215 characters, which makes the path long
    // while each single name stays within the usual 255-byte limit.
    const QString deep = copyClip(shortClip, QString(120, 'd') + "/" + QString(90, 'f') + ".mkv");
    ASSERT_GT(deep.size(), 200);
    QDir().mkpath(dir.filePath("folder"));

    h.w->AddFiles(plain);
    // a.mkv is dropped although it is already listed. The repeat is accepted as a row of its own,
    // so one added file and four dropped items, less the folder, give 4 rows.
    h.drop({dir.filePath("folder"), chinese, deep, plain});
    ASSERT_EQ(h.rows(), 4);
    EXPECT_TRUE(h.logLines().contains("***a.mkv: 文件已添加到转换列表."));
    // The dropped folder holds no media file.
    EXPECT_EQ(h.w->statusBar()->currentMessage(),
              "1 个文件未添加: " + dir.filePath("folder") + " 中没有媒体文件");
    // Three sources for four rows: a file listed twice appears here once.
    EXPECT_EQ(h.w->Lists().TempFileList(), QStringList({plain, chinese, deep}));
    EXPECT_EQ(h.cell(0, 1), "2");
    EXPECT_EQ(h.cell(1, 0), "视频 \"引号\" 'x' 文件.mkv");
    // Row 3 is the second a.mkv. "a_(new).mkv" is already taken in the batch, so FixedOptions
    // counts on to _1 and the two outputs do not overwrite each other.
    EXPECT_EQ(h.cell(3, 3), "a_(new)_1.mkv");

    h.w->btnStart->click();
    EXPECT_FALSE(h.w->btnAdd->isEnabled());
    EXPECT_TRUE(h.w->btnOpen->isEnabled());
    ASSERT_TRUE(waitBatchEnd(60000));
    const ButtonStates ended = h.w->CurrentButtonStates();
    // Every row is converted: the list takes new files, Start waits for one.
    EXPECT_TRUE(ended.Clear && ended.Open && ended.Add && ended.Remove);
    EXPECT_FALSE(ended.Start || ended.Stop || ended.Pause || ended.Resume);
    EXPECT_TRUE(h.messages.isEmpty());
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(h.cell(r, 4), "100%") << r;
        const OutFileEntry& e = h.w->Lists().OutFileList()[r];
        EXPECT_TRUE(e.Produced) << r;
        // The margin allows for a container duration slightly off the clip's 2 s. An unreadable
        // output gives -1 and fails here too.
        EXPECT_NEAR(probeDuration(e.Path), 2.0, 0.3) << e.Path.toStdString();
    }
    h.w->btnClear->click();
    h.w->AddFiles(plain); // after Clear files can be added again
    EXPECT_EQ(h.rows(), 1);
}

TEST_F(EndToEnd, PauseResumeStopAndRefusedDrop) {
    // The slow preset keeps both jobs busy long enough to be paused, resumed and stopped midway.
    options = " -c:v libx264 -preset veryslow -c:a aac";
    const QString a = copyClip(longClip, "long1.mkv");
    const QString b = copyClip(longClip, "long2.mkv");
    const QString late = copyClip(shortClip, "late.mkv");
    h.w->AddFiles(a);
    h.w->AddFiles(b);
    ASSERT_EQ(h.rows(), 2);
    h.w->btnStart->click();
    // Both rows must have moved before the pause, otherwise a row that never started would pass as
    // one holding still.
    ASSERT_TRUE(waitFor([&] { return percent(0) > 0 && percent(1) > 0; }, 30000));

    h.w->btnPause->click();
    EXPECT_TRUE(h.w->btnResume->isEnabled());
    // Reports already on their way may still arrive; then the rows hold still.
    auto texts = [&] { return h.cell(0, 4) + h.cell(0, 7) + "|" + h.cell(1, 4) + h.cell(1, 7); };
    // Up to four rounds of one second let late reports drain, ending early once a round changes
    // nothing. The texts must then stay the same for another 1.5 s.
    QString held = texts();
    for (int i = 0; i < 4; ++i) {
        // The condition is never true, so this just lets the given time pass.
        waitFor([] { return false; }, 1000);
        if (texts() == held)
            break;
        held = texts();
    }
    waitFor([] { return false; }, 1500);
    EXPECT_EQ(texts(), held);

    // Files cannot be added while the batch runs.
    h.drop({late});
    ASSERT_EQ(h.messages.size(), 1);
    EXPECT_EQ(h.messages[0].text, "正在转换, 请在转换结束后再添加文件");
    EXPECT_EQ(h.rows(), 2);

    h.w->btnResume->click();
    const int before = percent(0);
    ASSERT_TRUE(waitFor([&] { return percent(0) > before; }, 20000));

    h.w->btnStop->click(); // waits for the tasks
    EXPECT_FALSE(h.w->btnStop->isEnabled());
    ASSERT_TRUE(waitBatchEnd(20000));
    for (int r = 0; r < 2; ++r) {
        EXPECT_NE(h.cell(r, 4), "100%");
        // A stopped job still leaves a readable file, shorter than its 40 s source.
        const OutFileEntry& e = h.w->Lists().OutFileList()[r];
        EXPECT_TRUE(e.Produced);
        const double d = probeDuration(e.Path);
        EXPECT_GT(d, 0.0) << e.Path.toStdString();
        EXPECT_LT(d, 39.0);
    }
    // The one message is still that of the refused drop: stopping adds none.
    EXPECT_EQ(h.messages.size(), 1);
}

TEST_F(EndToEnd, FailingTaskShowsItsMessageOthersFinish) {
    const QString a = copyClip(shortClip, "ok.mkv");
    const QString b = copyClip(shortClip, "broken.mkv");
    h.w->AddFiles(a);
    h.w->AddFiles(b);
    ASSERT_EQ(h.rows(), 2);
    // The second source is cut short after it was added: its task fails while it runs.
    QFile f(b);
    // ReadWrite keeps the content, where WriteOnly would empty the file on opening. The resize
    // then leaves its first 600 bytes.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(600);
    f.close();
    // Output folder of the first job removed too? No: only the second job is broken.
    h.w->btnStart->click();
    ASSERT_TRUE(waitBatchEnd(60000));
    EXPECT_EQ(h.cell(0, 4), "100%");
    EXPECT_TRUE(h.w->Lists().OutFileList()[0].Produced);
    EXPECT_NEAR(probeDuration(h.w->Lists().OutFileList()[0].Path), 2.0, 0.3);
    ASSERT_EQ(h.messages.size(), 1);
    EXPECT_EQ(h.messages[0].icon, QMessageBox::Warning);
    EXPECT_FALSE(h.messages[0].text.isEmpty());
    EXPECT_FALSE(h.w->Lists().OutFileList()[1].Produced);
    EXPECT_NE(h.cell(1, 4), "100%");
}

TEST_F(EndToEnd, FrameHooksChangeTheOutput) {
    hooks = true;
    const QString a = copyClip(shortClip, "hook.mkv");
    h.w->AddFiles(a);
    h.w->btnStart->click();
    ASSERT_TRUE(waitBatchEnd(60000));
    ASSERT_TRUE(h.messages.isEmpty()) << h.messages.value(0).text.toStdString();
    // Frame 1 of the output carries the red input-hook text at the top left.
    const QString raw = dir.filePath("frame.rgb");
    QString errors;
    // Raw rgb24 has no header and 3 bytes per pixel, so one 160x120 frame is exactly 57600 bytes
    // and pixels can be addressed by offset.
    ASSERT_TRUE(mc::test::runFfmpeg({"-i", h.w->Lists().OutFileList()[0].Path, "-frames:v", "1",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", raw},
                                    &errors))
        << errors.toStdString();
    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray px = f.readAll();
    ASSERT_EQ(px.size(), 160 * 120 * 3);
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x) {
            // Rows follow each other without padding: x = 2, y = 1 lies at (160 + 2) * 3 = 486.
            // The cast to unsigned is needed because a plain char may be signed, and 200 would
            // then read as -56.
            const auto* p = reinterpret_cast<const uint8_t*>(px.constData()) + (y * 160 + x) * 3;
            // The wide limits accept a red that lossy encoding has shifted.
            if (p[0] > 180 && p[1] < 80 && p[2] < 80)
                ++red;
        }
    EXPECT_GT(red, 50);
}

TEST_F(EndToEnd, ClosingDuringRunWaitsForTheEncoder) {
    options = " -c:v libx264 -preset veryslow -c:a aac";
    h.w->AddFiles(copyClip(longClip, "c1.mkv"));
    h.w->AddFiles(copyClip(longClip, "c2.mkv"));
    h.w->btnStart->click();
    ASSERT_TRUE(waitFor([&] { return percent(0) > 0; }, 30000));
    h.w->close(); // returns once the encoder has stopped
    EXPECT_FALSE(enc->Working());
    // The texts are taken after the close, so a report handled later would show up as a
    // difference.
    const QString p0 = h.cell(0, 4), p1 = h.cell(1, 4);
    waitFor([] { return false; }, 800); // anything still queued would arrive now
    EXPECT_EQ(h.cell(0, 4), p0);
    EXPECT_EQ(h.cell(1, 4), p1);
    EXPECT_FALSE(h.w->Lists().OutFileList()[0].Produced);
    EXPECT_FALSE(h.w->btnClear->isEnabled()); // the batch-end event did not arrive either
    EXPECT_TRUE(h.messages.isEmpty());
    // Destroys the window while the test's folder still exists; enc dangles from here on.
    h.w.reset();
}
