// Cuts marked in the clip cutter, converted by the encoder component: the output begins with the
// frame marked as start and ends just before the frame marked as end, whatever time the source's
// time line starts at. Every source frame has its own grey level, so a frame is known by its
// picture alone.

#include "ConvertTask.h"
#include "DialogTestKit.h"
#include "TestMedia.h"

#include "FFDecoder.h"
#include "TrackBar.h"

#include <QLabel>

using namespace mctest;
using mc::test::convertTask;

namespace {

// Mean of the red channel of a picture (the frames are grey).
double meanLevel(const QImage& img) {
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            sum += qRed(img.pixel(x, y));
    return sum / (double(img.width()) * img.height());
}

QImage toImage(const mc::engine::TBitmap32& b) {
    return QImage(b.Pixels.data(), b.Width, b.Height, b.Stride, QImage::Format_RGB32).copy();
}

// Grey level of every frame of the file's video, in decoding order.
std::vector<double> frameLevels(const std::string& path) {
    std::vector<double> levels;
    mc::engine::FFDecoder d;
    if (!d.LoadFile(path))
        return levels;
    mc::engine::TBitmap32 bmp;
    while (d.Decode(-1) && d.CopyToBitmap(bmp))
        levels.push_back(meanLevel(toImage(bmp)));
    return levels;
}

// The source frame whose level is nearest to `level`; -1 when none is within half a step.
int frameOf(double level, const std::vector<double>& source) {
    int best = -1;
    double bestDiff = 1e9;
    for (size_t i = 0; i < source.size(); ++i) {
        const double diff = std::abs(source[i] - level);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = int(i);
        }
    }
    return bestDiff < 2.0 ? best : -1;
}

} // namespace

TEST(CutTimeLine, OutputRunsFromTheStartMarkToJustBeforeTheEndMark) {
    // 50 frames at 25 fps, grey level 16 + 4n in frame n, B-frames and a key frame every 12.
    const std::string clip = "-f lavfi -i \"color=black:s=64x48:r=25:d=2,format=gray,"
                             "geq=lum='16+N*4'\" -pix_fmt yuv420p -c:v libx264 -bf 2 -g 12 ";
    const struct {
        const char* name;
        std::string make; // ffmpeg arguments before the output file
        const char* file;
    } cases[] = {
        {"MP4 starting at 0", clip, "zero.mp4"},
        {"MPEG-TS starting after 1.4 s", clip + "-f mpegts ", "late.ts"},
        {"Matroska starting at 2 s", clip + "-output_ts_offset 2 ", "late.mkv"},
        {"MP4 whose edit list starts at 2 s", clip + "-output_ts_offset 2 ", "late.mp4"},
        // A stream copy cut between key frames: the kept B-frame run begins before 0.
        {"MP4 with frames before 0", "-ss 0.5 -i '@zero.mp4' -c copy ", "early.mp4"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string make = c.make;
        const auto at = make.find('@');
        if (at != std::string::npos)
            make.replace(at, 1, dir.path().toStdString() + "/");
        const std::string source = dir.filePath(c.file).toStdString();
        ASSERT_TRUE(mc::test::ffmpeg(make + mc::test::quoted(source)));
        const std::vector<double> levels = frameLevels(source);
        ASSERT_GE(levels.size(), 30u);

        DialogKit kit;
        mc::engine::FFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(source)) << decoder.LastErrMsg();
        kit.dialog->SetDecoder(&decoder);
        QSlider* bar = kit.slider("TrackBar1");
        auto shown = [&] { return frameOf(meanLevel(kit.dialog->PreviewBitmap()), levels); };

        // The preview starts at the first frame, shown at 0, and the bar reaches the last one.
        EXPECT_EQ(shown(), 0);
        EXPECT_EQ(kit.get<QLabel>("lblPTS")->text(), "00:00:00.000");
        bar->setValue(bar->maximum());
        ASSERT_TRUE(kit.dialog->WaitForPreview());
        EXPECT_EQ(shown(), int(levels.size()) - 1);

        bar->setValue(bar->maximum() / 4);

        ASSERT_TRUE(kit.dialog->WaitForPreview());
        const int start = shown();
        kit.button("btnStartTime")->click();
        bar->setValue(bar->maximum() * 3 / 4);
        ASSERT_TRUE(kit.dialog->WaitForPreview());
        bar->setValue(bar->value() + 1); // one step forward too
        ASSERT_TRUE(kit.dialog->WaitForPreview());
        const int end = shown();
        kit.button("btnEndTime")->click();
        ASSERT_GT(start, 0);
        ASSERT_GT(end, start + 5);
        ASSERT_TRUE(kit.check("chkCutClip")->isEnabled());
        kit.check("chkCutClip")->setChecked(true);
        kit.edit("edtVideoBitRate")->setText("2000");

        const mc::engine::TInputOptions in = kit.dialog->InputOptions();
        const mc::engine::TOutputOptions out = kit.dialog->OutputOptions();
        ASSERT_EQ(convertTask(in, out), "") << in.Options << " / " << out.Options;
        std::vector<int> frames;
        for (double level : frameLevels(out.FileName))
            frames.push_back(frameOf(level, levels));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), start) << in.Options << " / " << out.Options;
        EXPECT_EQ(frames.back(), end - 1) << in.Options << " / " << out.Options;
        EXPECT_EQ(int(frames.size()), end - start);
    }
}
