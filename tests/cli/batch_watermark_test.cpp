// mediaconv-cli draws the watermark items a preset keeps, although the window that placed them
// and its working folder (the text files, the resized pictures) are gone.

#include "RunProgram.h"
#include "TestFolder.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace mc::test;

namespace {

// The edges are half-open: left and top are the first picked column and row, right and bottom one
// past the last, so right - left is the width. The start values are inverted so that the first
// picked pixel replaces all four through min and max.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    // right stays -1 until a pixel is picked and is at least 1 afterwards, so an empty box and
    // every failure in boxOf look the same to the caller.
    bool found() const { return right >= 0; }
};

// The box of the pixels of the first frame of `file` (w x h) that `is` picks.
template <typename Pick>
Box boxOf(const std::string& file, int w, int h, const fs::path& folder, Pick is) {
    const std::string raw = (folder / "frame.rgb").string();
    Box b;
    if (!runFfmpeg({"-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw}))
        return b;
    std::ifstream in(raw, std::ios::binary);
    const std::string px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rgb24 is three bytes a pixel without header or padding, so 320x240 must give 230400 bytes. A
    // frame of another size yields an empty box, and the loops below stay inside px.
    if (px.size() != size_t(w) * h * 3)
        return b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Read as unsigned because a plain char may be signed: a full channel of 255 would
            // become -1 and fail every "greater than" test. Pixel (200, 150) of a 320 wide frame
            // starts at byte (150 * 320 + 200) * 3 = 144600.
            const auto* p = reinterpret_cast<const unsigned char*>(px.data()) + (y * w + x) * 3;
            if (is(p[0], p[1], p[2])) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
        }
    return b;
}

} // namespace

TEST(CliBatchWatermarks, ThePresetsItemsAreDrawnWhereTheyWerePlaced) {
    TempFolder dir;
    const std::string source = (dir.path() / "dark.mkv").string();
    const std::string logo = (dir.path() / "logo.png").string();
    // Each channel of this grey is 32, far below what either colour test further down asks for, so
    // the background can't be taken for a watermark.
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=c=0x202020:s=320x240:r=10:d=0.3", "-c:v",
                           "libx264", "-preset", "ultrafast", source}));
    // Pure green and half the size the preset asks for, so the box found later also tells whether
    // the picture was scaled.
    ASSERT_TRUE(runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=0x00FF00:s=40x20", "-frames:v", "1", "-update", "1", logo}));
    fs::create_directories(dir.path() / "out");
    // This folder is never created. Both items point their ImagePath into it, so a program that
    // needs those files can't draw them.
    const std::string gone = (dir.path() / "tmp" / "run-gone").string();

    auto preset = dialogPreset("K", "watermarks");
    preset["edtOutPath"] = (dir.path() / "out").string() + "/";
    preset["chkWaterMark"] = true;
    // The text to draw stands in the item itself. FontColor 0x0000FF has to come out red, not
    // blue: the low byte is the red channel.
    nlohmann::ordered_json text = {{"Key", "0123456789ABCDEF0123456789ABCDE1"},
                                   {"ImageShow", false},
                                   {"Text", "HH"},
                                   {"FontFamily", "DejaVu Sans"},
                                   {"FontSize", 24},
                                   {"FontColor", 0x0000FF},
                                   {"FontPixels", 40},
                                   {"FontAscent", 0},
                                   {"SourcePath", ""},
                                   {"ImagePath", gone + "/0123456789ABCDEF0123456789ABCDE1.txt"},
                                   {"ImageLeft", 20},
                                   {"ImageTop", 20},
                                   {"ImageW", 60},
                                   {"ImageH", 45},
                                   {"FrameW", 320},
                                   {"FrameH", 240}};
    // Resized by the user to 80x40: its copy lay in the window's working folder.
    nlohmann::ordered_json picture = text;
    // The picture starts as a copy of the text item, so whatever isn't replaced here, such as the
    // 320x240 frame size, is the same for both.
    picture["Key"] = "0123456789ABCDEF0123456789ABCDE2";
    picture["ImageShow"] = true;
    picture["Text"] = "";
    // The logo does exist, and with ImagePath gone it is the one file left to take the picture
    // from.
    picture["SourcePath"] = logo;
    picture["ImagePath"] = gone + "/0123456789ABCDEF0123456789ABCDE2.png";
    picture["ImageLeft"] = 200;
    picture["ImageTop"] = 150;
    picture["ImageW"] = 80;
    picture["ImageH"] = 40;
    preset["WaterItems"] = nlohmann::ordered_json::array({text, picture});
    const std::string presets =
        writePresetFile(dir.path() / "setting.json", nlohmann::ordered_json::array({preset}), "K");

    ProgramResult run = runProgram(MEDIACONV_CLI, {"--presets", presets, "--quiet", source});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string out = (dir.path() / "out" / "dark_(new).mp4").string();
    ASSERT_TRUE(fs::exists(out)) << run.out << run.err;

    // The limits are loose because encoding shifts the colours a little; a pixel need only be
    // clearly green.
    const Box green = boxOf(out, 320, 240, dir.path(),
                            [](int r, int g, int b) { return g > 160 && r < 100 && b < 100; });
    ASSERT_TRUE(green.found()) << "no picture watermark";
    // Left 200 plus width 80 gives 280, top 150 plus height 40 gives 190, with two pixels of slack
    // for blurred edges. An unscaled 40x20 logo would end at 240 and 170 and fail.
    EXPECT_NEAR(green.left, 200, 2);
    EXPECT_NEAR(green.right, 280, 2);
    EXPECT_NEAR(green.top, 150, 2);
    EXPECT_NEAR(green.bottom, 190, 2);
    const Box red = boxOf(out, 320, 240, dir.path(),
                          [](int r, int g, int b) { return r > 150 && g < 90 && b < 90; });
    ASSERT_TRUE(red.found()) << "no text watermark";
    // Only limits are checked, as the glyphs' exact extent depends on the font rendering. The item
    // covers 20 to 80 across and 20 to 65 down; right may reach 110, still well clear of the
    // picture at 200.
    EXPECT_GE(red.left, 18);
    EXPECT_LE(red.right, 110);
    EXPECT_GE(red.top, 18);
    EXPECT_LE(red.bottom, 70);
}
