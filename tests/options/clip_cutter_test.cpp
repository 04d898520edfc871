// The clip cutter on real files made by the ffmpeg program: stepping, jumping, start and end
// points, files without video, still pictures, and the optical-drive check of the source.

#include "DialogTestKit.h"
#include "TestMedia.h"

#include "ClipMath.h"
#include "PreviewDecoder.h"
#include "PreviewImage.h"
#include "RadioGroup.h"
#include "TrackBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>

#include "TTransparentPanel.h"
#include "TfrmWaterMark.h"

#include <QLabel>
#include <QTest>

using namespace mctest;

namespace {

constexpr int64_t kFrameUs = 40000; // 25 frames a second

// Media files shared by all tests of this file.
class Media {
public:
    static Media& get() {
        static Media m;
        return m;
    }
    QTemporaryDir dir;
    std::string video, audio, picture, raw, longAudio, anamorphic, turned;
    bool ok = false;

private:
    Media() {
        video = dir.filePath("video.mp4").toStdString();
        audio = dir.filePath("audio.wav").toStdString();
        picture = dir.filePath("picture.png").toStdString();
        raw = dir.filePath("raw.h264").toStdString();
        longAudio = dir.filePath("long-audio.mp4").toStdString();
        anamorphic = dir.filePath("anamorphic.mp4").toStdString();
        turned = dir.filePath("turned.mp4").toStdString();
        // 4 s at 25 fps, a key frame every 25 frames, B-frames on.
        ok = mc::test::makeClip(
                 video, 320, 180, "25", 4.0, false,
                 {"-c:v", "libx264", "-g", "25", "-bf", "2", "-pix_fmt", "yuv420p"}) &&
             mc::test::runFfmpeg(
                 {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "3", audio}) &&
             mc::test::runFfmpeg(
                 {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", picture}) &&
             // A bare H.264 stream: no container, no duration.
             mc::test::makeClip(raw, 160, 120, "25", 1.0, false,
                                {"-c:v", "libx264", "-f", "h264"}) &&
             // 4 s of 25 fps video with 5 s of audio: the file lasts longer than its frames.
             mc::test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=4",
                                  "-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:v",
                                  "libx264", "-g", "25", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a",
                                  "aac", longAudio}) &&
             // 180x144 storage pixels 64:45 wide: a 16:9 picture.
             mc::test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=180x144:rate=25:duration=1",
                                  "-vf", "setsar=64/45", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                  anamorphic}) &&
             // The same, held sideways: its display matrix turns it a quarter clockwise.
             mc::test::runFfmpeg({"-i", anamorphic, "-c", "copy", "-metadata:s:v:0", "rotate=90",
                                  turned});
    }
};

class ClipCutter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Media::get().ok) << "the ffmpeg program could not make the test files";
    }
    // Loads `path` and hands the decoder to the dialog.
    void give(const std::string& path) {
        ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
        kit.dialog->SetDecoder(&decoder);
    }
    QSlider* bar() { return kit.slider("TrackBar1"); }
    QString pts() { return kit.get<QLabel>("lblPTS")->text(); }
    // Whether the preview picture is sky blue at a point.
    bool skyBlue(int x, int y) {
        const QImage& canvas = kit.get<mc::PreviewImage>("Image1")->Canvas();
        return canvas.pixelColor(x, y) == QColor(166, 202, 240);
    }
    bool allSkyBlue() {
        const QImage& canvas = kit.get<mc::PreviewImage>("Image1")->Canvas();
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (canvas.pixelColor(x, y) != QColor(166, 202, 240))
                    return false;
        return true;
    }

    DialogKit kit;
    mc::engine::FFDecoder decoder;
};

} // namespace

TEST_F(ClipCutter, FirstFrameAndTrackBarOfAVideo) {
    give(Media::get().video);
    EXPECT_EQ(kit.dialog->CurrentPTS(), 0);
    EXPECT_EQ(pts(), "00:00:00.000");
    EXPECT_EQ(kit.dialog->Frames(), 100);
    EXPECT_EQ(bar()->maximum(), 100);
    EXPECT_EQ(bar()->pageStep(), 5);
    EXPECT_EQ(bar()->tickInterval(), 10);
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_TRUE(bar()->isEnabled());
    EXPECT_EQ(kit.dialog->PreviewBitmap().size(), QSize(320, 180));
    EXPECT_FALSE(kit.get<QPlainTextEdit>("mmoAVFileInfo")->toPlainText().isEmpty());
    // The 16:9 frame fills the width; the bars above and below keep the sky blue.
    const QImage& canvas = kit.get<mc::PreviewImage>("Image1")->Canvas();
    const mc::FitRect r = mc::FittedRect(320, 180, canvas.width(), canvas.height());
    ASSERT_GT(r.y, 1);
    EXPECT_TRUE(skyBlue(canvas.width() / 2, r.y - 1));
    EXPECT_TRUE(skyBlue(canvas.width() / 2, canvas.height() - r.y));
    EXPECT_FALSE(allSkyBlue());
}

TEST_F(ClipCutter, OnePositionStepsToTheNeighbouringFrames) {
    give(Media::get().video);
    const struct {
        int position;
        int64_t pts;
    } steps[] = {{1, 40000},   {2, 80000},   {3, 120000},   {2, 80000},    {1, 40000},
                 {0, 0},       {1, 40000},   {26, 1040000}, {25, 1000000}, // jump, then back
                 {24, 960000}, {23, 920000}, {24, 960000},  {25, 1000000}, {26, 1040000}};
    for (const auto& s : steps) {
        bar()->setValue(s.position);
        ASSERT_TRUE(kit.dialog->WaitForPreview());
        EXPECT_EQ(kit.dialog->CurrentPTS(), s.pts) << "position " << s.position;
        EXPECT_EQ(kit.dialog->LastPosition(), s.position);
        EXPECT_EQ(pts(), QString::fromStdString(mc::FormatPTS(s.pts)));
    }
    // The keys move the bar one step the same way.
    bar()->setFocus();
    QTest::keyClick(bar(), Qt::Key_Left);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->CurrentPTS(), 1000000);
    QTest::keyClick(bar(), Qt::Key_Right);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->CurrentPTS(), 1040000);
}

TEST_F(ClipCutter, JumpShowsTheFirstFrameAtOrAfterTheTarget) {
    give(Media::get().video);
    const int64_t duration = kit.dialog->Duration();
    ASSERT_GT(duration, 3900000);
    for (int position : {63, 10, 99, 50, 37, 100, 4, 0}) {
        bar()->setValue(position);
        ASSERT_TRUE(kit.dialog->WaitForPreview());
        const int64_t target = mc::TrackPositionTime(position, 100, duration);
        // The first frame whose time is at or after the target, or the last frame.
        int64_t want = (target + kFrameUs - 1) / kFrameUs * kFrameUs;
        want = std::min<int64_t>(want, 99 * kFrameUs);
        EXPECT_EQ(kit.dialog->CurrentPTS(), want) << "position " << position;
        EXPECT_EQ(kit.dialog->LastPosition(), position);
        EXPECT_EQ(bar()->value(), position); // the bar keeps the user's position
    }
}

TEST_F(ClipCutter, NextFrameMovesTheBarButNotTheLastPosition) {
    give(Media::get().video);
    bar()->setValue(10);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->CurrentPTS(), 400000);
    kit.button("btnNextFrame")->click();
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnNextFrame")->click();
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->CurrentPTS(), 480000);
    EXPECT_EQ(bar()->value(), 12);
    EXPECT_EQ(kit.dialog->LastPosition(), 10);
    // The next move is measured from position 10: going to 11 counts as one step forward and
    // decodes the frame after the one shown.
    bar()->setValue(11);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->CurrentPTS(), 520000);
    EXPECT_EQ(kit.dialog->LastPosition(), 11);
}

TEST_F(ClipCutter, StartAndEndPointsEnableTheCut) {
    give(Media::get().video);
    QCheckBox* cut = kit.check("chkCutClip");
    auto* selection = kit.get<mc::TrackBar>("TrackBar1");

    // Only an end point: the start is unset, nothing to cut.
    bar()->setValue(30);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnEndTime")->click();
    EXPECT_EQ(kit.edit("edtEndTime")->text(), "00:00:01.200");
    EXPECT_FALSE(cut->isEnabled());

    // A start after the end, then both on the same frame: still disabled.
    bar()->setValue(50);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnStartTime")->click();
    EXPECT_FALSE(cut->isEnabled());
    bar()->setValue(30);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnStartTime")->click();
    EXPECT_FALSE(cut->isEnabled());

    // Start before end.
    bar()->setValue(25);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnStartTime")->click();
    bar()->setValue(75);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnEndTime")->click();
    EXPECT_TRUE(cut->isEnabled());
    EXPECT_FALSE(cut->isChecked()); // the user ticks it
    EXPECT_EQ(kit.edit("edtStartTime")->text(), "00:00:01.000");
    EXPECT_EQ(kit.edit("edtEndTime")->text(), "00:00:03.000");
    EXPECT_EQ(selection->SelStart(), 25);
    EXPECT_EQ(selection->SelEnd(), 75);
    const mc::ConversionSettings s = kit.dialog->Settings();
    EXPECT_EQ(s.FStartTime, 1000000);
    EXPECT_EQ(s.FEndTime, 3000000);
    EXPECT_EQ(s.FFirstPTS, 0);
    EXPECT_FALSE(s.CutApplies());
    cut->click();
    EXPECT_TRUE(kit.dialog->Settings().CutApplies());
}

TEST_F(ClipCutter, LaterDecodersKeepTheClipState) {
    give(Media::get().video);
    bar()->setValue(25);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnStartTime")->click();
    bar()->setValue(50);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnEndTime")->click();
    kit.check("chkCutClip")->click();

    // The main window hands over the same decoder with the next file.
    give(Media::get().audio);
    give(Media::get().video);
    EXPECT_EQ(kit.edit("edtStartTime")->text(), "00:00:01.000");
    EXPECT_EQ(kit.edit("edtEndTime")->text(), "00:00:02.000");
    EXPECT_TRUE(kit.dialog->Settings().CutApplies());
    EXPECT_EQ(kit.dialog->CurrentPTS(), 0); // the preview starts again
    EXPECT_EQ(bar()->value(), 0);

    // A preset that stored no cut brings start -1 and end 0: an end point alone now enables it.
    mc::ConversionSettings none = kit.dialog->Settings();
    none.FStartTime = -1;
    none.FEndTime = 0;
    none.chkCutClip = {false, false};
    kit.dialog->ApplySettings(none);
    bar()->setValue(10);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnEndTime")->click();
    EXPECT_TRUE(kit.check("chkCutClip")->isEnabled());
}

TEST_F(ClipCutter, AudioOnlyFileMovesInTenthsAndStaysSkyBlue) {
    give(Media::get().audio);
    EXPECT_EQ(kit.dialog->Frames(), 30);
    EXPECT_EQ(bar()->maximum(), 30);
    EXPECT_TRUE(bar()->isEnabled());
    EXPECT_TRUE(kit.dialog->PreviewBitmap().isNull());
    bar()->setValue(15);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->CurrentPTS(), 1500000);
    EXPECT_EQ(pts(), "00:00:01.500");
    kit.button("btnStartTime")->click();
    bar()->setValue(21);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->CurrentPTS(), 2100000);
    kit.button("btnEndTime")->click();
    EXPECT_TRUE(kit.check("chkCutClip")->isEnabled());
    EXPECT_EQ(kit.dialog->Settings().FStartTime, 1500000);
    EXPECT_EQ(kit.dialog->Settings().FEndTime, 2100000);
    kit.button("btnNextFrame")->click();
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_TRUE(allSkyBlue());

    // Neither the full-size view nor the watermark button has anything to show.
    int views = 0;
    kit.dialog->SetFullSizeView([&](const QImage&, const QString&) { ++views; });
    QTest::mouseClick(kit.get<QWidget>("Image1"), Qt::LeftButton);
    EXPECT_EQ(views, 0);
}

TEST_F(ClipCutter, StillPictureShowsWithTheBarDisabled) {
    give(Media::get().picture);
    EXPECT_EQ(decoder.FormatName(), "image2");
    EXPECT_FALSE(bar()->isEnabled());
    EXPECT_EQ(kit.dialog->PreviewBitmap().size(), QSize(64, 48));
    EXPECT_FALSE(allSkyBlue());
    bar()->setValue(5); // the program may move it; a disabled bar fetches nothing
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->LastPosition(), 0);
}

TEST_F(ClipCutter, FileWithoutDurationKeepsTheBarDisabled) {
    give(Media::get().video);
    const int64_t videoDuration = kit.dialog->Duration();
    ASSERT_GT(videoDuration, 0);
    give(Media::get().raw);
    EXPECT_FALSE(bar()->isEnabled());
    EXPECT_EQ(kit.dialog->Duration(), videoDuration); // the previous file's duration stays
    EXPECT_EQ(kit.dialog->PreviewBitmap().size(), QSize(160, 120)); // the first frame shows
    bar()->setValue(7);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->LastPosition(), 0);
    EXPECT_EQ(kit.dialog->CurrentPTS(), decoder.FramePTS());
}

TEST_F(ClipCutter, FullSizeViewShowsTheFrameAndClosesWithEscape) {
    give(Media::get().video);
    bar()->setValue(5);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    QString title;
    QSize size;
    QTimer::singleShot(0, [&] {
        QWidget* view = QApplication::activeModalWidget();
        ASSERT_NE(view, nullptr);
        title = view->windowTitle();
        size = view->size();
        QTest::keyClick(view, Qt::Key_Escape);
    });
    QTest::mouseClick(kit.get<QWidget>("Image1"), Qt::LeftButton);
    EXPECT_EQ(title, "320x180 @ 00:00:00.200");
    EXPECT_EQ(size, QSize(320, 180));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ClipCutter, FullSizeViewCaption) {
    give(Media::get().video);
    bar()->setValue(35);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    QImage shown;
    QString caption;
    kit.dialog->SetFullSizeView([&](const QImage& image, const QString& text) {
        shown = image;
        caption = text;
    });
    QTest::mouseClick(kit.get<QWidget>("Image1"), Qt::LeftButton);
    EXPECT_EQ(caption, "320x180 @ 00:00:01.400");
    EXPECT_EQ(shown.size(), QSize(320, 180));
}

TEST_F(ClipCutter, SourceOnADiscRefusesTheSameFolderOutput) {
    give(Media::get().video);
    kit.mounts->entries.push_back({"/dev/sr0", Media::get().dir.path().toStdString(), "iso9660"});
    kit.dialog->SetTempleteKey("0123456789ABCDEF0123456789ABCDEF");
    kit.dialog->SetTempleteName("x");
    kit.dialog->show();
    kit.button("btnOk")->click();
    EXPECT_TRUE(kit.dialog->isVisible());
    ASSERT_EQ(kit.messages.size(), 1u);
    EXPECT_EQ(kit.messages[0].text,
              "Input folder is located in CD-ROM, please select output folder.");

    // The chooser starts in the source's folder.
    kit.folderAnswer.reset();
    kit.button("btnOutPath")->click();
    ASSERT_EQ(kit.folderStarts.size(), 1u);
    EXPECT_EQ(kit.folderStarts[0], Media::get().dir.path());

    // An output folder elsewhere lets the dialog close.
    kit.folderAnswer = kit.dir.path();
    kit.button("btnOutPath")->click();
    kit.button("btnOk")->click();
    EXPECT_FALSE(kit.dialog->isVisible());
    EXPECT_EQ(kit.dialog->result(), QDialog::Accepted);
}

namespace {

// A machine with four processors and only FFmpeg's own encoders.
class FixedEnvironment : public mc::BuildEnvironment {
public:
    int LogicalProcessorCount() const override { return 4; }
    bool EncoderExists(const std::string&) const override { return false; }
    bool FileExists(const std::string& path) const override {
        return QFileInfo(QString::fromStdString(path)).isFile();
    }
    std::string DrawTextFontFile() const override { return {}; }
};

} // namespace

TEST_F(ClipCutter, CutPointsGiveTheStartAndLengthOptions) {
    kit.dialog->SetBuildEnvironment(std::make_shared<FixedEnvironment>());
    give(Media::get().video);
    EXPECT_EQ(kit.dialog->InputOptions().Options, "");
    EXPECT_EQ(kit.dialog->InputOptions().FileName, Media::get().video);

    bar()->setValue(25);

    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnStartTime")->click();
    bar()->setValue(88);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    kit.button("btnEndTime")->click();
    // Set but not ticked: no cut.
    EXPECT_EQ(kit.dialog->InputOptions().Options, "");
    EXPECT_EQ(kit.dialog->OutputOptions().Options.find("-t "), std::string::npos);

    kit.check("chkCutClip")->click();
    EXPECT_EQ(kit.dialog->InputOptions().Options, " -ss 1");
    const mc::engine::TOutputOptions out = kit.dialog->OutputOptions();
    EXPECT_EQ(
        out.Options.rfind(" -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v ", 0),
        0u)
        << out.Options;
    EXPECT_NE(out.Options.find(" -t 2.52 "), std::string::npos) << out.Options;
    EXPECT_EQ(out.Options.substr(out.Options.size() - 4), " -sn");
    EXPECT_EQ(out.FileName, Media::get().dir.filePath("video_(new).mp4").toStdString());

    // An audio-only format also drops the video on input.
    kit.dialog->findChild<QRadioButton*>("grpFormats_20")->click();
    EXPECT_EQ(kit.dialog->InputOptions().Options, " -ss 1 -vn");
    EXPECT_EQ(kit.dialog->OutputOptions().FileName,
              Media::get().dir.filePath("video_(new).mp3").toStdString());
}

// After a restart the main window loads the chosen preset before it hands the dialog its first
// file: the preset's cut applies to that first batch and the cutter shows it.
TEST_F(ClipCutter, PresetCutAppliesFromTheFirstFile) {
    const struct {
        int64_t start, end;
        bool ticked;
        const char *input, *length, *startText, *endText;
        int selStart, selEnd;
    } cases[] = {
        {4000000, 6000000, true, " -ss 4", " -t 2 ", "00:00:04.000", "00:00:06.000", 100, 100},
        {1000000, 2600000, true, " -ss 1", " -t 1.6 ", "00:00:01.000", "00:00:02.600", 25, 65},
        {1000000, 2600000, false, "", nullptr, "00:00:01.000", "00:00:02.600", 25, 65},
        {-1, 0, false, "", nullptr, "N/A", "N/A", 0, 0}, // a preset that stored no cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        DialogKit fresh;
        fresh.dialog->SetBuildEnvironment(std::make_shared<FixedEnvironment>());
        mc::ConversionSettings s = fresh.dialog->Settings();
        s.FStartTime = c.start;
        s.FEndTime = c.end;
        s.chkCutClip = {c.ticked, c.start < c.end};
        fresh.dialog->ApplySettings(s);
        fresh.dialog->SaveFileSetting("0123456789ABCDEF0123456789ABCDEF", "cut");
        fresh.dialog->ApplySettings(mc::ConversionSettings());
        ASSERT_TRUE(fresh.dialog->LoadFileSetting("0123456789ABCDEF0123456789ABCDEF"));

        mc::engine::FFDecoder first;
        ASSERT_TRUE(first.LoadFile(Media::get().video));
        fresh.dialog->SetDecoder(&first);
        EXPECT_EQ(fresh.dialog->InputOptions().Options, c.input);
        const std::string out = fresh.dialog->OutputOptions().Options;
        if (c.length)
            EXPECT_NE(out.find(c.length), std::string::npos) << out;
        else
            EXPECT_EQ(out.find(" -t "), std::string::npos) << out;
        EXPECT_EQ(fresh.edit("edtStartTime")->text(), c.startText);
        EXPECT_EQ(fresh.edit("edtEndTime")->text(), c.endText);
        EXPECT_EQ(fresh.check("chkCutClip")->isChecked(), c.ticked);
        auto* track = fresh.get<mc::TrackBar>("TrackBar1");
        EXPECT_EQ(track->SelStart(), c.selStart);
        EXPECT_EQ(track->SelEnd(), c.selEnd);
    }
}

TEST_F(ClipCutter, WatermarkEditorOpensOnThePreviewFrameAndItsItemsAreKept) {
    give(Media::get().video);
    bar()->setValue(10);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    QString caption;
    // The editor is modal: the test works in it once it is open.
    auto work = [&](bool addText) {
        QTimer::singleShot(0, [&, addText] {
            auto* editor = kit.dialog->WaterMarkEditor();
            ASSERT_NE(editor, nullptr);
            caption = editor->windowTitle();
            editor->SetWorkFolder(kit.dir.path());
            if (addText) {
                editor->btnAddFontClick();
                editor->findChild<QLineEdit*>("edtWater")->setText("Hello");
                editor->findChild<QPushButton*>("btnOK")->click();
            } else {
                for (int i = editor->WaterList().size(); i > 0; --i)
                    editor->btnDelClick();
                editor->reject();
            }
        });
        kit.button("btn1")->click();
    };
    work(true);
    EXPECT_EQ(caption, "320x180 @ 00:00:00.400");
    ASSERT_NE(kit.dialog->WaterList(), nullptr);
    EXPECT_EQ(kit.dialog->WaterList()->size(), 1u);
    EXPECT_TRUE(kit.check("chkWaterMark")->isChecked());

    // The editor returns with no item: the list goes, the check box stays as it was.
    work(false);
    EXPECT_EQ(kit.dialog->WaterList(), nullptr);
    EXPECT_TRUE(kit.check("chkWaterMark")->isChecked());
}

// The items of the editor are kept with the preset: after a restart (a new dialog on the same
// preset file, the working folder gone with the old run) loading the preset gives the job the
// same watermark graph, its text file written again in the new working folder.
TEST_F(ClipCutter, WatermarkItemsComeBackWithThePresetAfterARestart) {
    const QString key = "0123456789ABCDEF0123456789ABCDEF";
    const QString oldWork = kit.dir.filePath("work-old"), newWork = kit.dir.filePath("work-new");
    kit.dialog->SetBuildEnvironment(std::make_shared<FixedEnvironment>());
    kit.dialog->SetWorkFolder(oldWork);
    give(Media::get().video);
    bar()->setValue(10);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    QTimer::singleShot(0, [&] {
        auto* editor = kit.dialog->WaterMarkEditor();
        ASSERT_NE(editor, nullptr);
        editor->btnAddFontClick();
        editor->findChild<QLineEdit*>("edtWater")->setText("Hello");
        editor->findChild<QPushButton*>("btnOK")->click();
    });
    kit.button("btn1")->click();
    ASSERT_NE(kit.dialog->WaterList(), nullptr);
    kit.dialog->SaveFileSetting(key, "水印");
    const std::string before = kit.dialog->OutputOptions().Options;
    ASSERT_NE(before.find("drawtext="), std::string::npos) << before;
    ASSERT_TRUE(QDir(oldWork).removeRecursively());

    mc::TfrmOption restarted(kit.presetPath(), nullptr, kit.mounts);
    std::vector<QString> said;
    restarted.SetMessageFn([&](QMessageBox::Icon, const QString&, const QString& text) {
        said.push_back(text);
    });
    restarted.SetBuildEnvironment(std::make_shared<FixedEnvironment>());
    restarted.SetWorkFolder(newWork);
    ASSERT_TRUE(restarted.LoadFileSetting(key));
    EXPECT_TRUE(said.empty());
    mc::engine::FFDecoder second;
    ASSERT_TRUE(second.LoadFile(Media::get().video));
    restarted.SetDecoder(&second, false);
    std::string expected = before;
    const std::string from = oldWork.toStdString(), to = newWork.toStdString();
    for (size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at))
        expected.replace(at, from.size(), to);
    EXPECT_EQ(restarted.OutputOptions().Options, expected);
    ASSERT_NE(restarted.WaterList(), nullptr);
    QFile text(QString::fromStdString(restarted.WaterList()->front().ImagePath));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << text.fileName().toStdString();
    EXPECT_TRUE(text.fileName().startsWith(newWork));
    EXPECT_EQ(text.readAll(), QByteArray("\xEF\xBB\xBFHello\r\n"));

    // The editor opens with them on its canvas, as saved; closing it keeps them.
    mc::engine::FFDecoder shown;
    ASSERT_TRUE(shown.LoadFile(Media::get().video));
    restarted.SetDecoder(&shown);
    restarted.show();
    ASSERT_TRUE(restarted.WaitForPreview());
    bool looked = false;
    QTimer::singleShot(0, [&] {
        auto* editor = restarted.WaterMarkEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->WaterList().size(), 1);
        EXPECT_EQ(editor->WaterList().front()->Text(), "Hello");
        EXPECT_EQ(editor->WaterList().front()->Key().size(), 32);
        EXPECT_FALSE(editor->HasUnsavedChanges());
        looked = true;
        editor->reject();
    });
    restarted.findChild<QPushButton*>("btn1")->click();
    EXPECT_TRUE(looked);
    ASSERT_NE(restarted.WaterList(), nullptr);
    EXPECT_EQ(restarted.WaterList()->size(), 1u);
}

// A preset with "水印" on but no watermark to draw (saved before items were kept with presets):
// its file is not added, and the reason says why, instead of a job that quietly has none.
TEST_F(ClipCutter, WatermarkAskedWithoutItemsIsRefusedWithTheReason) {
    const QString key = "00112233445566778899AABBCCDDEEFF";
    mc::ConversionSettings s = kit.dialog->Settings();
    s.chkWaterMark.checked = true;
    s.EditWaterPicPath = kit.dir.filePath("no-such-logo.png").toStdString();
    kit.dialog->ApplySettings(s);
    kit.dialog->SaveFileSetting(key, "旧水印模版");

    mc::TfrmOption restarted(kit.presetPath(), nullptr, kit.mounts);
    restarted.SetBuildEnvironment(std::make_shared<FixedEnvironment>());
    ASSERT_TRUE(restarted.LoadFileSetting(key));
    mc::engine::FFDecoder file;
    ASSERT_TRUE(file.LoadFile(Media::get().video));
    restarted.SetDecoder(&file, false);
    std::string reason = "(no error)";
    try {
        restarted.OutputOptions();
    } catch (const mc::BuildError& e) {
        reason = e.what();
    }
    EXPECT_NE(reason.find("没有水印项"), std::string::npos) << reason;
    EXPECT_NE(reason.find("no-such-logo.png"), std::string::npos) << reason;

    // An audio-only output has no picture to mark: it is converted as before.
    restarted.findChild<QRadioButton*>("grpFormats_20")->click();
    EXPECT_NO_THROW(restarted.OutputOptions());
}

// Wishes made faster than frames decode: only the newest waits, so the preview does not work off
// a backlog; it ends on the newest wish's frame.
TEST_F(ClipCutter, PreviewDecoderDropsWishesOvertakenByNewerOnes) {
    mc::PreviewDecoder preview;
    std::vector<mc::PreviewFrame> got;
    QObject::connect(&preview, &mc::PreviewDecoder::frameReady,
                     [&](const mc::PreviewFrame& f) { got.push_back(f); });
    preview.Open(Media::get().video);
    const int wishes = 40;
    for (int i = 0; i < wishes; ++i)
        preview.Request(mc::PreviewRequest::Kind::Exact, (i * 97 % 99) * kFrameUs);
    const int64_t newest = ((wishes - 1) * 97 % 99) * kFrameUs;
    QElapsedTimer timer;
    timer.start();
    while (preview.Outstanding() > 0 && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    ASSERT_EQ(preview.Outstanding(), 0);
    int finals = 0;
    for (const mc::PreviewFrame& f : got)
        finals += f.final ? 1 : 0;
    EXPECT_LT(finals, wishes); // overtaken wishes were dropped
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().final);
    EXPECT_EQ(got.back().pts, newest);
    EXPECT_FALSE(got.back().image.isNull());
}

// A jump far past a key frame shows the key frame at once, then the exact frame.
TEST_F(ClipCutter, JumpShowsAQuickPictureThenTheExactFrame) {
    mc::PreviewDecoder preview;
    std::vector<mc::PreviewFrame> got;
    QObject::connect(&preview, &mc::PreviewDecoder::frameReady,
                     [&](const mc::PreviewFrame& f) { got.push_back(f); });
    preview.Open(Media::get().video);
    preview.Request(mc::PreviewRequest::Kind::Exact, 70 * kFrameUs); // key frames every 25
    QElapsedTimer timer;
    timer.start();
    while (preview.Outstanding() > 0 && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].final);
    EXPECT_EQ(got[0].pts, 50 * kFrameUs);
    EXPECT_TRUE(got[1].final);
    EXPECT_EQ(got[1].pts, 70 * kFrameUs);
}

// Keys of the cutter work wherever the focus is, except in a text box, which keeps its keys.
TEST_F(ClipCutter, KeysStepJumpAndMark) {
    give(Media::get().video);
    kit.dialog->show();
    QApplication::processEvents();
    QWidget* radio = kit.dialog->findChild<QRadioButton*>("grpFormats_7");
    ASSERT_NE(radio, nullptr);
    radio->setFocus();
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int64_t pts;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 40000},       {Qt::Key_Right, Qt::NoModifier, 80000},
        {Qt::Key_Left, Qt::NoModifier, 40000},        {Qt::Key_Right, Qt::ShiftModifier, 1040000},
        {Qt::Key_Right, Qt::ShiftModifier, 2040000},  {Qt::Key_Left, Qt::ShiftModifier, 1040000},
        {Qt::Key_End, Qt::NoModifier, 99 * kFrameUs}, {Qt::Key_Home, Qt::NoModifier, 0},
    };
    for (const auto& s : steps) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(s.key), s.mods);
        ASSERT_TRUE(kit.dialog->WaitForPreview());
        EXPECT_EQ(kit.dialog->CurrentPTS(), s.pts) << s.key;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I);
    EXPECT_EQ(kit.edit("edtStartTime")->text(), "00:00:01.000");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O);
    EXPECT_EQ(kit.edit("edtEndTime")->text(), "00:00:02.000");
    EXPECT_TRUE(kit.check("chkCutClip")->isEnabled());

    // In a text box the keys are the box's own.
    QLineEdit* w = kit.edit("edtVideoBitRate");
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Right);
    QTest::keyClick(w, Qt::Key_End);
    ASSERT_TRUE(kit.dialog->WaitForPreview());
    EXPECT_EQ(kit.dialog->CurrentPTS(), 2000000);
    kit.dialog->hide();
}

// A time typed into the start or end box moves the preview to the frame the time falls in (the
// frame shown at that time) and sets the mark; a text that is no time, a start beyond the file and
// a range that cannot be cut are refused with a message and change nothing.
TEST_F(ClipCutter, TypedStartAndEndTimes) {
    give(Media::get().video);
    const struct {
        const char* box;
        const char* typed;
        bool accepted;
        int64_t pts;       // the frame shown afterwards
        const char* shows; // what the box shows afterwards
    } cases[] = {
        {"edtStartTime", "00:00:01.000", true, 1000000, "00:00:01.000"},
        {"edtEndTime", "2.5", true, 2480000, "00:00:02.480"}, // frame 62 shows 2.48-2.52
        {"edtEndTime", "soon", false, 2480000, "00:00:02.480"},
        {"edtStartTime", "1:75", false, 2480000, "00:00:01.000"},
        {"edtStartTime", "0:0:0.5", true, 480000, "00:00:00.480"},
        {"edtEndTime", "1.999", true, 1960000, "00:00:01.960"},    // not the bar's step, not 2.000
        {"edtStartTime", "99999", false, 1960000, "00:00:00.480"}, // beyond the file
        {"edtStartTime", "3", false, 1960000, "00:00:00.480"},     // after the end mark
        {"edtEndTime", "0.45", false, 1960000, "00:00:01.960"},    // before the start mark
        {"edtEndTime", "0.49", false, 480000, "00:00:01.960"},     // falls in the start's frame
    };
    size_t messages = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit* box = kit.edit(c.box);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, c.typed);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(kit.dialog->WaitForPreview());
        EXPECT_EQ(kit.dialog->CurrentPTS(), c.pts);
        EXPECT_EQ(box->text(), c.shows);
        messages += c.accepted ? 0 : 1;
        EXPECT_EQ(kit.messages.size(), messages);
        EXPECT_TRUE(kit.dialog->isVisible() || !kit.dialog->result()); // Enter did not close it
    }
    const mc::ConversionSettings s = kit.dialog->Settings();
    EXPECT_EQ(s.FStartTime, 480000);
    EXPECT_EQ(s.FEndTime, 1960000);
    EXPECT_TRUE(s.CutApplies() || !s.chkCutClip.checked);
    EXPECT_TRUE(kit.check("chkCutClip")->isEnabled());
}

// Without video a typed time is kept to the microsecond (the engine cuts audio to the sample),
// not put on the track bar's tenths of a second.
TEST_F(ClipCutter, AudioTypedTimesAreKeptExactly) {
    give(Media::get().audio);
    const struct {
        const char* box;
        const char* typed;
        int64_t want;
    } cases[] = {{"edtStartTime", "1.234", 1234000}, {"edtEndTime", "2.345678", 2345678}};
    for (const auto& c : cases) {
        QLineEdit* box = kit.edit(c.box);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, c.typed);
        QTest::keyClick(box, Qt::Key_Return);
    }
    const mc::ConversionSettings s = kit.dialog->Settings();
    EXPECT_EQ(s.FStartTime, 1234000);
    EXPECT_EQ(s.FEndTime, 2345678);
    EXPECT_EQ(kit.edit("edtStartTime")->text(), "00:00:01.234");
}

// "到结尾" marks the end of the file, so that the last frame is part of the cut.
TEST_F(ClipCutter, EndOfFileMarkIncludesTheLastFrame) {
    give(Media::get().video);
    kit.get<QPushButton>("btnStartTime")->click();
    kit.get<QPushButton>("btnEndOfFile")->click();
    const mc::ConversionSettings s = kit.dialog->Settings();
    EXPECT_EQ(s.FStartTime, 0);
    EXPECT_EQ(s.FEndTime, kit.dialog->Duration());
    EXPECT_GT(s.FEndTime, 99 * kFrameUs); // past the start of the last frame
    EXPECT_EQ(kit.edit("edtEndTime")->text(), QString::fromStdString(mc::FormatPTS(s.FEndTime)));
    EXPECT_TRUE(kit.check("chkCutClip")->isEnabled());
}

TEST_F(ClipCutter, EnlargedDialogGrowsThePreviewKeepingTheFramesAspect) {
    give(Media::get().video); // 320x180
    kit.dialog->show();
    QApplication::processEvents();
    const QSize designed = kit.dialog->size();
    EXPECT_EQ(kit.dialog->minimumSize(), designed);
    kit.dialog->resize(designed - QSize(100, 100)); // never smaller than designed
    QApplication::processEvents();
    EXPECT_EQ(kit.dialog->size(), designed);

    auto* image = kit.get<mc::PreviewImage>("Image1");
    // The part of the canvas the frame covers (everything that is not sky blue).
    auto frameRect = [&] {
        const QImage& canvas = image->Canvas();
        QRect r;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (canvas.pixelColor(x, y) != QColor(166, 202, 240))
                    r |= QRect(x, y, 1, 1);
        return r;
    };
    const QSize smallImage = image->size();
    const QRect smallFrame = frameRect();
    EXPECT_GE(smallImage.width(), 240);
    EXPECT_GE(smallImage.height(), 158);
    const char* others[] = {"grpFormats", "grpPadCrop", "grpFrameSize", "grpAudioSampleRate"};
    std::vector<QRect> placed;
    for (const char* name : others)
        placed.push_back(kit.get<QWidget>(name)->geometry());

    const struct { QSize grow; } sizes[] = {{{400, 300}}, {{600, 100}}, {{50, 400}}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.grow.width()) + "x" + std::to_string(s.grow.height()));
        kit.dialog->resize(designed + s.grow);
        QApplication::processEvents();
        ASSERT_EQ(kit.dialog->size(), designed + s.grow);
        // The preview takes what the dialog grew by, and the canvas follows it.
        EXPECT_EQ(image->width(), smallImage.width() + s.grow.width());
        EXPECT_EQ(image->height(), smallImage.height() + s.grow.height());
        EXPECT_EQ(image->Canvas().size(), image->size());
        EXPECT_EQ(bar()->width(), image->width());
        // The frame is drawn as large as fits, with its own 16:9 aspect, centred.
        const QRect frame = frameRect();
        const double scale = std::min(image->width() / 320.0, image->height() / 180.0);
        EXPECT_NEAR(frame.width(), 320 * scale, 2);
        EXPECT_NEAR(frame.height(), 180 * scale, 2);
        EXPECT_NEAR(frame.center().x(), image->width() / 2.0, 2);
        EXPECT_NEAR(frame.center().y(), image->height() / 2.0, 2);
        EXPECT_GT(frame.width() * frame.height(), smallFrame.width() * smallFrame.height());
        // The rest of the dialog keeps its places.
        for (size_t i = 0; i < placed.size(); ++i)
            EXPECT_EQ(kit.get<QWidget>(others[i])->geometry(), placed[i]) << others[i];
    }
    kit.dialog->reject();
}

// Arrow keys move by frames, counted by the decoder: quick presses each move one frame, and
// Shift moves exactly one second's worth, also when the file lasts longer than its frames.
TEST_F(ClipCutter, KeyStepsCountFramesNotTrackBarPositions) {
    give(Media::get().longAudio);
    kit.dialog->show();
    QApplication::processEvents();
    kit.dialog->findChild<QRadioButton*>("grpFormats_7")->setFocus();
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int presses;
        int64_t pts;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 3, 3 * kFrameUs},
        {Qt::Key_Right, Qt::ShiftModifier, 1, 28 * kFrameUs},
        {Qt::Key_Left, Qt::NoModifier, 3, 25 * kFrameUs},
        {Qt::Key_Left, Qt::ShiftModifier, 1, 0},
    };
    for (const auto& s : steps) {
        for (int i = 0; i < s.presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(s.key), s.mods);
            QTest::qWait(12); // quick taps, 12 ms apart
        }
        ASSERT_TRUE(kit.dialog->WaitForPreview());
        EXPECT_EQ(kit.dialog->CurrentPTS(), s.pts) << s.key << " x" << s.presses;
    }
    kit.dialog->hide();
}

// An anamorphic picture is drawn in its display shape (16:9), not in its storage pixels (5:4),
// and upright when its display matrix turns it (9:16).
TEST_F(ClipCutter, PreviewShowsTheDisplayAspectUpright) {
    for (const auto& [file, aspect] :
         {std::pair{Media::get().anamorphic, 16.0 / 9.0}, std::pair{Media::get().turned, 9.0 / 16.0}}) {
        SCOPED_TRACE(file);
        give(file);
        const QImage& canvas = kit.get<mc::PreviewImage>("Image1")->Canvas();
        QRect frame;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (canvas.pixelColor(x, y) != QColor(166, 202, 240))
                    frame |= QRect(x, y, 1, 1);
        ASSERT_FALSE(frame.isEmpty());
        EXPECT_NEAR(double(frame.width()) / frame.height(), aspect, 0.04);
    }
}

// The preview decoder keeps the frames it walked through: a jump among them is answered at once
// (no quick picture first), and a jump ahead in the same group of pictures shows the nearest
// decoded frame at once instead of going back to the key frame.
TEST_F(ClipCutter, PreviewJumpsUseTheFramesAtHand) {
    mc::PreviewDecoder preview;
    std::vector<mc::PreviewFrame> got;
    QObject::connect(&preview, &mc::PreviewDecoder::frameReady,
                     [&](const mc::PreviewFrame& f) { got.push_back(f); });
    preview.Open(Media::get().video);
    auto jump = [&](int frame) {
        got.clear();
        preview.Request(mc::PreviewRequest::Kind::Exact, frame * kFrameUs);
        QElapsedTimer timer;
        timer.start();
        while (preview.Outstanding() > 0 && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    };
    const struct {
        int target;
        std::vector<int64_t> frames; // what arrives, the last one exact
    } cases[] = {
        {55, {50, 55}}, // key frames every 25: the key frame first
        {72, {55, 72}}, // ahead: the last frame decoded first, not the key frame again
        {60, {60}},     // behind, among the kept frames: at once
        {71, {71}},     {80, {72, 80}}, // a little ahead, past a key frame: decoded on to
        {10, {0, 10}},                  // far behind: its key frame first
    };
    for (const auto& c : cases) {
        jump(c.target);
        std::vector<int64_t> pts;
        for (const mc::PreviewFrame& f : got)
            pts.push_back(f.pts / kFrameUs);
        EXPECT_EQ(pts, c.frames) << "jump to " << c.target;
        ASSERT_FALSE(got.empty());
        EXPECT_TRUE(got.back().final);
        EXPECT_FALSE(got.back().image.isNull());
    }
}

// "精确快速剪切" is offered only while the video is copied into MP4, MOV, MKV or a transport
// stream from an H.264 or H.265 source; greyed out, it keeps its tick.
TEST_F(ClipCutter, SmartCutIsOfferedForCopiedH264IntoItsContainers) {
    const std::string mpeg4 = Media::get().dir.filePath("mpeg4.mp4").toStdString();
    ASSERT_TRUE(mc::test::makeClip(mpeg4, 160, 120, "25", 0.5, false, {"-c:v", "mpeg4"}));
    auto* codec = kit.dialog->findChild<mc::RadioGroup*>("grpVideoCodec");
    auto* format = kit.dialog->findChild<mc::RadioGroup*>("grpFormats");
    auto* box = kit.get<QCheckBox>("chkSmartCut");
    struct Row {
        const char* name;
        const std::string* source;
        int videoCodec, format;
        bool enabled;
    };
    const Row rows[] = {
        {"H.264, not converted, MP4", &Media::get().video, 5, 7, true},
        {"H.264, not converted, MKV", &Media::get().video, 5, 5, true},
        {"H.264, not converted, AVI", &Media::get().video, 5, 2, false},
        {"H.264, X264, MP4", &Media::get().video, 3, 7, false},
        {"MPEG-4, not converted, MP4", &mpeg4, 5, 7, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        codec->SetItemIndex(r.videoCodec);
        format->SetItemIndex(r.format);
        give(*r.source);
        EXPECT_EQ(box->isEnabled(), r.enabled);
        // The rule follows the choices made after the file was given.
        codec->SetItemIndex(r.videoCodec == 5 ? 0 : 5);
        EXPECT_EQ(box->isEnabled(), r.videoCodec != 5 && r.format != 2 && r.source != &mpeg4);
    }
    codec->SetItemIndex(5);
    format->SetItemIndex(7);
    give(Media::get().video);
    ASSERT_TRUE(box->isEnabled());
    box->setChecked(true);
    codec->SetItemIndex(3);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(box->isChecked());
}
