// The clip cutter while the video is copied ("不转换"): the track bar marks the key frames and the
// note under the start box names the key frame a copy starts from.

#include "DialogTestKit.h"

#include "ClipCutter.h"
#include "ClipMath.h"
#include "ConvertTask.h"
#include "FFDecoder.h"
#include "RadioGroup.h"
#include "RunProgram.h"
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

// Members initialise in declaration order, so the folder exists before the path is built in it and
// the path before ffmpeg writes to it. A 4 s clip at 25 fps has about 100 frames: a GOP limit of
// 1000 and scene-cut detection switched off leave the encoder no reason to add key frames beyond
// the forced ones.
struct KeyClip {
    QTemporaryDir dir;
    std::string path = dir.filePath("keys.mp4").toStdString();
    bool ok = mc::test::makeClip(path, 160, 90, "25", 4.0, true,
                                 {"-c:v", "libx264", "-g", "1000", "-keyint_min", "1000",
                                  "-sc_threshold", "0", "-bf", "2", "-force_key_frames",
                                  "0,1,2.2,3.6", "-pix_fmt", "yuv420p", "-c:a", "aac"});
};

// The clip is encoded on the first call and shared by the tests in this process, which only read
// it. Each test checks ok first, since a failed encode would otherwise show up as confusing key
// frame errors.
const KeyClip& Clip() {
    static KeyClip clip;
    return clip;
}

// kit is declared before cutter because the pointer is fetched from the kit's dialog during
// initialisation.
struct Cutter {
    DialogKit kit;
    mc::engine::FFDecoder decoder;
    mc::ClipCutter* cutter = kit.dialog->Cutter();

    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    explicit Cutter(const std::string& path) {
        EXPECT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
        kit.dialog->SetDecoder(&decoder);
    }
    // Key frames may still be being read after the choice, so events are pumped until the cutter
    // is no longer busy. Running out of the 10 s is not reported here; the caller's checks on the
    // key frames have to catch it.
    void chooseVideoCodec(int index) {
        kit.get<mc::RadioGroup>("grpVideoCodec")->SetItemIndex(index);
        QElapsedTimer t;
        t.start();
        while (cutter->KeyFramesBusy() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Selecting everything first makes the typed time replace the old one, and Return ends the
    // entry. A failed wait returns only from this helper, and the calling test carries on.
    void typeStart(const char* time) {
        QLineEdit* box = kit.edit("edtStartTime");
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, time);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(kit.dialog->WaitForPreview());
    }
    void typeEnd(const char* time) {
        QLineEdit* box = kit.edit("edtEndTime");
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, time);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(kit.dialog->WaitForPreview());
    }
    QString note() { return kit.get<QLabel>("lblStartKeyFrame")->text(); }
    const std::vector<int>& marks() { return kit.get<mc::TrackBar>("TrackBar1")->Marks(); }
};

} // namespace

TEST(KeyFrameMarks, CopiedVideoShowsItsKeyFramesAndWhereTheCopyStarts) {
    ASSERT_TRUE(Clip().ok);
    Cutter c(Clip().path);
    // Not looked for while the video is encoded.
    EXPECT_FALSE(c.cutter->KeyFramesKnown());
    EXPECT_TRUE(c.marks().empty());
    // isVisibleTo asks whether the label would show if the dialog did, so the answer does not
    // depend on the dialog being on screen.
    EXPECT_FALSE(c.kit.get<QLabel>("lblStartKeyFrame")->isVisibleTo(c.kit.dialog.get()));

    c.chooseVideoCodec(mc::kCopyCodecIndex);
    ASSERT_EQ(c.cutter->KeyFrames(), kKeyFrames);
    EXPECT_TRUE(c.kit.get<QLabel>("lblStartKeyFrame")->isVisibleTo(c.kit.dialog.get()));
    std::vector<int> expected;
    // The expected marks are computed from the bar's own maximum, so the test does not depend on
    // the resolution of the slider.
    const int maximum = c.kit.slider("TrackBar1")->maximum();
    for (int64_t t : kKeyFrames)
        expected.push_back(mc::TrackPositionOfTime(t, maximum, c.cutter->Duration()));
    EXPECT_EQ(c.marks(), expected);

    // The note names the last key frame at or before the start, not the nearest. 2.16 is one 40 ms
    // frame before the key frame at 2.2, yet the copy has to go back to 1.0. 3.99 lies after the
    // last key frame and gives 3.6.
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
    // The start is still 0.5 from the last row, so the note returns with the key frame at 0.
    EXPECT_EQ(c.note(), "从关键帧 00:00:00.000 开始");
}

TEST(KeyFrameMarks, ANewFileForgetsTheKeyFramesOfTheLastAndAFileWithoutVideoHasNone) {
    ASSERT_TRUE(Clip().ok);
    Cutter c(Clip().path);
    c.chooseVideoCodec(mc::kCopyCodecIndex);
    ASSERT_EQ(c.cutter->KeyFrames().size(), kKeyFrames.size());

    const std::string other = c.kit.dir.filePath("other.mp4").toStdString();
    // 2 s at 25 fps is 50 frames; with a GOP of 10, key frames fall on frames 0, 10, 20, 30 and
    // 40. Those 5 differ from the first clip's 4, so a stale list cannot pass.
    ASSERT_TRUE(mc::test::makeClip(other, 160, 90, "25", 2.0, false,
                                   {"-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"}));
    ASSERT_TRUE(c.decoder.LoadFile(other));
    c.kit.dialog->SetDecoder(&c.decoder);
    c.chooseVideoCodec(mc::kCopyCodecIndex); // already chosen: waits for the new reading
    EXPECT_EQ(c.cutter->KeyFrames().size(), 5u);
    EXPECT_EQ(c.marks().size(), 5u);

    const std::string wav = c.kit.dir.filePath("sound.wav").toStdString();
    // Sound only, loaded while copying is still chosen: there is no video to read, so the cutter
    // must be idle at once, without events being pumped.
    ASSERT_TRUE(mc::test::runFfmpeg({"-f", "lavfi", "-i", "sine", "-t", "1", wav}));
    ASSERT_TRUE(c.decoder.LoadFile(wav));
    c.kit.dialog->SetDecoder(&c.decoder);
    EXPECT_FALSE(c.cutter->KeyFramesBusy());
    EXPECT_TRUE(c.cutter->KeyFrames().empty());
    EXPECT_TRUE(c.marks().empty());
}

TEST(KeyFrameMarks, TheCopyStartsAtTheKeyFrameTheNoteNames) {
    ASSERT_TRUE(Clip().ok);
    Cutter c(Clip().path);
    c.kit.get<mc::RadioGroup>("grpFormats")->SetItemIndex(mc::fmtMKV);
    c.kit.get<mc::RadioGroup>("grpAudioCodec")->SetItemIndex(mc::kCopyCodecIndex);
    c.chooseVideoCodec(mc::kCopyCodecIndex);
    c.typeStart("1.6");
    c.typeEnd("3");
    ASSERT_EQ(c.note(), "从关键帧 00:00:01.000 开始");
    c.kit.check("chkCutClip")->click();
    const mc::engine::TInputOptions in = c.kit.dialog->InputOptions();
    const mc::engine::TOutputOptions out = c.kit.dialog->OutputOptions();
    ASSERT_EQ(mc::test::convertTask(in, out), "") << in.Options << " /" << out.Options;

    // The output's first picture is the source's key frame at 1.0 s, packet for packet.
    auto packets = [](const std::string& file) {
        // Each output line is one video packet, as "time,MD5:hash", in the order the file stores
        // them.
        return mc::test::runProgram("ffprobe",
                                    {"-v", "error", "-select_streams", "v", "-show_data_hash",
                                     "MD5", "-show_entries", "packet=pts_time,data_hash", "-of",
                                     "csv=p=0", file})
            .out;
    };
    const std::string source = packets(Clip().path);
    // With B-frames the packets are not in time order, so the key frame is found by its time. The
    // 9 skipped below is the length of "1.000000,", which leaves the hash up to the end of the
    // line.
    const size_t key = source.find("1.000000,");
    ASSERT_NE(key, std::string::npos) << source;
    const std::string keyHash = source.substr(key + 9, source.find('\n', key) - key - 9);
    const std::string output = packets(out.FileName);
    // Only the hash of the first packet is taken; its time is not compared with the source's.
    const std::string firstHash =
        output.substr(output.find(',') + 1, output.find('\n') - output.find(',') - 1);
    // Without this check, two empty or malformed fields could compare equal and pass.
    ASSERT_EQ(keyHash.rfind("MD5:", 0), 0u) << source.substr(0, 200);
    EXPECT_EQ(firstHash, keyHash) << output.substr(0, 200);
}

// A smart cut starts on the start mark itself, so while "精确快速剪切" is ticked the note on the
// key frame a copy starts from goes away (the marks stay), and comes back when it is unticked.
TEST(KeyFrameMarks, ASmartCutNamesNoKeyFrameToStartFrom) {
    ASSERT_TRUE(Clip().ok);
    Cutter c(Clip().path);
    c.chooseVideoCodec(mc::kCopyCodecIndex);
    c.typeStart("1.6");
    ASSERT_EQ(c.note(), "从关键帧 00:00:01.000 开始");
    auto* smart = c.kit.get<QCheckBox>("chkSmartCut");
    // setChecked also works on a disabled box, so this makes sure that a user could tick it.
    ASSERT_TRUE(smart->isEnabled());
    smart->setChecked(true);
    EXPECT_EQ(c.note(), "");
    EXPECT_FALSE(c.marks().empty());
    // A new start must not bring the note back while the box is ticked. The key frame before 2.16
    // is again 1.0, which is what the note names once the box is unticked.
    c.typeStart("2.16");
    EXPECT_EQ(c.note(), "");
    smart->setChecked(false);
    EXPECT_EQ(c.note(), "从关键帧 00:00:01.000 开始");
}
