// The clip cutter while the video is copied ("不转换"): the track bar marks the key frames and the
// note under the start box names the key frame a copy starts from.

#include "DialogTestKit.h"

#include "ClipCutter.h"
#include "ClipMath.h"
#include "FFDecoder.h"
#include "RadioGroup.h"
#include "TestMedia.h"
#include "TrackBar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

using namespace mctest;

namespace {

// 4 s at 25 fps with B-frames; key frames only where forced: 0, 1.0, 2.2 and 3.6 s.
const std::vector<int64_t> kKeyFrames = {0, 1000000, 2200000, 3600000};

struct KeyClip {
    QTemporaryDir dir;
    std::string path = dir.filePath("keys.mp4").toStdString();
    bool ok = mc::test::makeClip(path, 160, 90, "25", 4.0, true,
                                 {"-c:v", "libx264", "-g", "1000", "-keyint_min", "1000",
                                  "-sc_threshold", "0", "-bf", "2", "-force_key_frames",
                                  "0,1,2.2,3.6", "-pix_fmt", "yuv420p", "-c:a", "aac"});
};

const KeyClip& Clip() {
    static KeyClip clip;
    return clip;
}

struct Cutter {
    DialogKit kit;
    mc::engine::FFDecoder decoder;
    mc::ClipCutter* cutter = kit.dialog->Cutter();

    explicit Cutter(const std::string& path) {
        EXPECT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
        kit.dialog->SetDecoder(&decoder);
    }
    void chooseVideoCodec(int index) {
        kit.get<mc::RadioGroup>("grpVideoCodec")->SetItemIndex(index);
        QElapsedTimer t;
        t.start();
        while (cutter->KeyFramesBusy() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    void typeStart(const char* time) {
        QLineEdit* box = kit.edit("edtStartTime");
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, time);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(kit.dialog->WaitForPreview());
    }
    QString note() { return kit.get<QLabel>("lblStartKeyFrame")->text().remove(QChar(0x2060)); }
    const std::vector<int>& marks() { return kit.get<mc::TrackBar>("TrackBar1")->Marks(); }
};

} // namespace

TEST(KeyFrameMarks, CopiedVideoShowsItsKeyFramesAndWhereTheCopyStarts) {
    ASSERT_TRUE(Clip().ok);
    Cutter c(Clip().path);
    // Not looked for while the video is encoded.
    EXPECT_FALSE(c.cutter->KeyFramesKnown());
    EXPECT_TRUE(c.marks().empty());
    EXPECT_FALSE(c.kit.get<QLabel>("lblStartKeyFrame")->isVisibleTo(c.kit.dialog.get()));

    c.chooseVideoCodec(mc::kCopyCodecIndex);
    ASSERT_EQ(c.cutter->KeyFrames(), kKeyFrames);
    EXPECT_TRUE(c.kit.get<QLabel>("lblStartKeyFrame")->isVisibleTo(c.kit.dialog.get()));
    std::vector<int> expected;
    const int maximum = c.kit.slider("TrackBar1")->maximum();
    for (int64_t t : kKeyFrames)
        expected.push_back(mc::TrackPositionOfTime(t, maximum, c.cutter->Duration()));
    EXPECT_EQ(c.marks(), expected);

    const struct {
        const char* start;
        QString note;
    } rows[] = {
        {"1.6", "从关键帧 00:00:01.000 开始"},
        {"2.2", ""}, // on a key frame: the copy starts there
        {"2.16", "从关键帧 00:00:01.000 开始"},
        {"3.99", "从关键帧 00:00:03.600 开始"},
        {"0.5", "从关键帧 00:00:00.000 开始"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.start);
        c.typeStart(r.start);
        EXPECT_EQ(c.note(), r.note);
    }

    // Back to an encoder: no marks, no note; copying again needs no second reading.
    c.chooseVideoCodec(0);
    EXPECT_TRUE(c.marks().empty());
    EXPECT_EQ(c.note(), "");
    EXPECT_FALSE(c.kit.get<QLabel>("lblStartKeyFrame")->isVisibleTo(c.kit.dialog.get()));
    c.chooseVideoCodec(mc::kCopyCodecIndex);
    EXPECT_FALSE(c.cutter->KeyFramesBusy());
    EXPECT_EQ(c.marks(), expected);
    EXPECT_EQ(c.note(), "从关键帧 00:00:00.000 开始");
}

TEST(KeyFrameMarks, ANewFileForgetsTheKeyFramesOfTheLastAndAFileWithoutVideoHasNone) {
    ASSERT_TRUE(Clip().ok);
    Cutter c(Clip().path);
    c.chooseVideoCodec(mc::kCopyCodecIndex);
    ASSERT_EQ(c.cutter->KeyFrames().size(), kKeyFrames.size());

    const std::string other = c.kit.dir.filePath("other.mp4").toStdString();
    ASSERT_TRUE(mc::test::makeClip(other, 160, 90, "25", 2.0, false,
                                   {"-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"}));
    ASSERT_TRUE(c.decoder.LoadFile(other));
    c.kit.dialog->SetDecoder(&c.decoder);
    c.chooseVideoCodec(mc::kCopyCodecIndex); // already chosen: waits for the new reading
    EXPECT_EQ(c.cutter->KeyFrames().size(), 5u);
    EXPECT_EQ(c.marks().size(), 5u);

    const std::string wav = c.kit.dir.filePath("sound.wav").toStdString();
    ASSERT_TRUE(mc::test::runFfmpeg({"-f", "lavfi", "-i", "sine", "-t", "1", wav}));
    ASSERT_TRUE(c.decoder.LoadFile(wav));
    c.kit.dialog->SetDecoder(&c.decoder);
    EXPECT_FALSE(c.cutter->KeyFramesBusy());
    EXPECT_TRUE(c.cutter->KeyFrames().empty());
    EXPECT_TRUE(c.marks().empty());
}
