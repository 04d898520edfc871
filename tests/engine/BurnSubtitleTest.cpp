// Picture subtitles burned into the video: they follow the picture through the filter chain
// (here a scale and a pad), and a copied picture cannot take them.

#include "ConvertTask.h"
#include "RunProgram.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mc::test;

namespace {

// The grey frame of `path` at `seconds`, `w` x `h` bytes.
std::string greyAt(const std::string& path, const char* seconds) {
    return runProgram("ffmpeg", {"-v", "error", "-ss", seconds, "-i", path, "-frames:v", "1", "-vf",
                                 "format=gray", "-f", "rawvideo", "-"})
        .out;
}

int brightest(const std::string& grey, int w, int x0, int y0, int x1, int y1) {
    int most = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            most = std::max(most, int(static_cast<unsigned char>(grey[size_t(y * w + x)])));
    return most;
}

} // namespace

TEST(BurnPictureSubtitle, ThePictureFollowsTheScaleAndPadOfTheChain) {
    TempFolder dir;
    const std::string sup = dir.file("s.sup"), src = dir.file("dark.mkv");
    ASSERT_TRUE(writePgs(sup)); // 8x2 white at 100,200 of 320x240, shown 0.2-1.5 s
    ASSERT_TRUE(
        runFfmpeg({"-f", "lavfi", "-i", "color=black:s=320x240:r=25:d=2", "-i", sup, "-map", "0",
                   "-map", "1", "-c:v", "libx264", "-preset", "ultrafast", "-c:s", "copy", src}));
    mc::engine::TInputOptions in;
    in.FileName = src;
    mc::engine::TOutputOptions out;
    out.FileName = dir.file("burned.mp4");
    // twice the size, then 40 pixels more on the left and the top
    out.Options = " -c:v libx264 -preset ultrafast -vf \"scale=640:480,pad=680:520:40:40\" -sn";
    out.BurnSubtitleTrack = 0;
    ASSERT_EQ(convertTask(in, out), "");
    const std::string grey = greyAt(out.FileName, "1.0");
    ASSERT_EQ(grey.size(), size_t(680 * 520));
    // the picture at 100,200 (8x2) lands at 240,440 (16x4)
    EXPECT_GT(brightest(grey, 680, 242, 441, 254, 443), 200);
    EXPECT_LT(brightest(grey, 680, 0, 0, 680, 430), 40);
    EXPECT_LT(brightest(grey, 680, 100, 190, 120, 210), 40); // not where it was on the source

    out.FileName = dir.file("copied.mkv");
    out.Options = " -c:v copy -sn";
    const mc::engine::TTerminateInfo copied = runTask(in, out);
    EXPECT_FALSE(copied.Finished);
    EXPECT_NE(copied.ExceptionMsg.find("cannot be burned into a picture that is copied"),
              std::string::npos)
        << copied.ExceptionMsg;
}
