// Video filter chain, watermark graph, path escaping and colours.

#include "ArgumentBuilder.h"
#include "FakeEnvironment.h"
#include "WatermarkPlacement.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mc;

namespace {

// Base source of the tests in this file: 1280x720 at 2 Mbit/s. The expected numbers derive from
// it, such as 710 for 720 lines less a crop of 10. Tests that need another size, rotation or pixel
// aspect overwrite the returned copy.
SourceFileFacts Hd() {
    SourceFileFacts f;
    f.FileName = "/video/clip.mkv";
    f.Width = 1280;
    f.Height = 720;
    f.VideoBitRate = 2000000;
    return f;
}

// The arguments go top, bottom, left, right, while the crop filter writes width:height:x:y. They
// are text because the settings hold what was typed, so rows can also pass things like "abc". The
// box is ticked here, so a row that wants typed values without a crop must clear it after this
// call.
void Crop(ConversionSettings& s, const char* t, const char* b, const char* l, const char* r) {
    s.chkCrop.checked = true;
    s.edtCropTop = t;
    s.edtCropBottom = b;
    s.edtCropLeft = l;
    s.edtCropRight = r;
}

// Same argument order as Crop. The builder rounds each side down to an even number before adding
// it: 5 left and 7 right count as 4 and 6, so 1280 becomes 1290 with x=4, and 1 on all sides
// leaves nothing to pad.
void Pad(ConversionSettings& s, const char* t, const char* b, const char* l, const char* r) {
    s.chkPad.checked = true;
    s.edtPadTop = t;
    s.edtPadBottom = b;
    s.edtPadLeft = l;
    s.edtPadRight = r;
}

// ImageShow is what makes an item a picture. The placed size and the editor's frame are not set
// here, and without that frame the coordinates go into the graph unchanged.
WatermarkItem Picture(const std::string& path, int x, int y) {
    WatermarkItem w;
    w.ImageShow = true;
    w.ImagePath = path;
    w.ImageLeft = x;
    w.ImageTop = y;
    return w;
}

// A text item uses ImagePath for the file holding the text, which comes out as textfile=. The
// colour has red in its lowest byte, so the default 0x0000FF is written as FF0000.
WatermarkItem Text(const std::string& path, int x, int y, int size = 24,
                   uint32_t colour = 0x0000FF) {
    WatermarkItem w;
    w.ImagePath = path;
    w.ImageLeft = x;
    w.ImageTop = y;
    w.FontSize = size;
    w.FontColor = colour;
    return w;
}

} // namespace

// 45 degrees in radians, pi/4, to 15 significant digits. The ceil(.../2)*2 rounds the enlarged
// frame up to even sides: 1280x720 turned by 45 degrees needs 1414.2, which gives 1416.
const std::string R45 = "rotate=0.785398163397448:ow=ceil(rotw(0.785398163397448)/2)*2:oh="
                        "ceil(roth(0.785398163397448)/2)*2";

// Pins the order in which the builder joins its filters, whatever order the settings were made in:
// crop comes before pad, both flips are followed by yadif, negate, rotate and hue, and scale
// stands before the flips. A setting that changes nothing must leave no filter and no stray comma.
TEST(FilterChain, EntriesInTheirFixedOrder) {
    struct Row {
        const char* name;
        // Gets default settings, so a row states just what differs from them.
        std::function<void(ConversionSettings&)> setup;
        // Written as "WxH"; an empty text asks for no scaling.
        const char* frameSize;
        std::string chain;
    };
    // Crop text that is not a whole number counts as 0 and does not spoil the other sides: with
    // "abc", "" and "4x", the 6 on the right still applies, giving 1280-6=1274.
    const Row rows[] = {
        {"nothing chosen", [](auto&) {}, "", ""},
        {"crop top, scale, vflip",
         [](auto& s) {
             // A top crop takes its lines from the height and moves y: 720-10=710 at y=10. The
             // scale that follows then works on the cropped picture.
             Crop(s, "10", "0", "0", "0");
             s.chkVertFlip.checked = true;
         },
         "640x480", "crop=1280:710:0:10,scale=640:480,vflip"},
        {"crop every side", [](auto& s) { Crop(s, "10", "10", "10", "10"); }, "",
         "crop=1260:700:10:10"},
        {"crop all zero", [](auto& s) { Crop(s, "0", "0", "0", "0"); }, "", ""},
        {"one crop value", [](auto& s) { Crop(s, "0", "0", "2", "0"); }, "", "crop=1278:720:2:0"},
        {"crop text not a number", [](auto& s) { Crop(s, "abc", "", "4x", "6"); }, "",
         "crop=1274:720:0:0"},
        {"crop typed but unchecked",
         [](auto& s) {
             Crop(s, "10", "10", "10", "10");
             // Cleared after Crop, which ticks the box; the typed values stay behind and must be
             // ignored.
             s.chkCrop.checked = false;
         },
         "", ""},
        {"pad all 1", [](auto& s) { Pad(s, "1", "1", "1", "1"); }, "", ""},
        {"pad top 3", [](auto& s) { Pad(s, "3", "0", "0", "0"); }, "", "pad=1280:722:0:2:blue"},
        {"pad 5 left, 7 right", [](auto& s) { Pad(s, "0", "0", "5", "7"); }, "",
         "pad=1290:720:4:0:blue"},
        {"crop and pad",
         [](auto& s) {
             // The pad is computed from the cropped frame: 1280-20=1260 and 720-20=700, then 40
             // more on both axes gives 1300x740.
             Crop(s, "10", "10", "10", "10");
             Pad(s, "20", "20", "20", "20");
         },
         "", "crop=1260:700:10:10,pad=1300:740:20:20:blue"},
        {"pad with crop unchecked uses the full size",
         [](auto& s) {
             Crop(s, "10", "10", "10", "10");
             // With the box off, the typed crop must not leak into the pad size: 1280+40=1320 and
             // 720+40=760, not 1300x740.
             s.chkCrop.checked = false;
             Pad(s, "20", "20", "20", "20");
         },
         "", "pad=1320:760:20:20:blue"},
        {"pad with crop checked but all zero",
         [](auto& s) {
             // A ticked crop of zeros writes no crop filter, and the pad still has to find the
             // full frame: 1280+4 by 720+4.
             Crop(s, "0", "0", "0", "0");
             Pad(s, "2", "2", "2", "2");
         },
         "", "pad=1284:724:2:2:blue"},
        {"every fixed filter",
         [](auto& s) {
             s.chkVertFlip.checked = s.chkHoriFlip.checked = true;
             s.chkDeinterlace.checked = s.chkNegate.checked = true;
         },
         "", "vflip,hflip,yadif,negate"},
        {"rotate 45 by default: a frame that holds the turned picture",
         [](auto& s) { s.chkRotate.checked = true; }, "", R45},
        {"rotate empty",
         [](auto& s) {
             s.chkRotate.checked = true;
             // Empty text falls back to 45 degrees, not to 0, which would drop the filter.
             s.edtRotate = "";
         },
         "", R45},
        {"rotate not a number",
         [](auto& s) {
             s.chkRotate.checked = true;
             // Unlike crop values, where bad text counts as 0, a bad angle becomes the default of
             // 45.
             s.edtRotate = "abc";
         },
         "", R45},
        {"rotate 30 with blanks",
         [](auto& s) {
             s.chkRotate.checked = true;
             // Blanks around the number are ignored: 30 degrees is pi/6, 0.523598775598299.
             s.edtRotate = " 30 ";
         },
         "",
         "rotate=0.523598775598299:ow=ceil(rotw(0.523598775598299)/2)*2:oh=ceil(roth(0."
         "523598775598299)/2)*2"},
        {"rotate 90",
         [](auto& s) {
             s.chkRotate.checked = true;
             // Quarter turns use transpose, which moves whole pixels and swaps the sides, so no
             // enlarged output frame has to be computed.
             s.edtRotate = "90";
         },
         "", "transpose=clock"},
        {"rotate -90",
         [](auto& s) {
             s.chkRotate.checked = true;
             s.edtRotate = "-90";
         },
         "", "transpose=cclock"},
        {"rotate 180",
         [](auto& s) {
             s.chkRotate.checked = true;
             // A half turn is written as two flips, hflip first. The two flip check boxes give the
             // opposite order, so the texts differ although the picture is the same.
             s.edtRotate = "180";
         },
         "", "hflip,vflip"},
        {"rotate 450 is a quarter turn",
         [](auto& s) {
             s.chkRotate.checked = true;
             // Full turns are taken off first: 450-360=90.
             s.edtRotate = "450";
         },
         "", "transpose=clock"},
        {"rotate 360 leaves the picture",
         [](auto& s) {
             s.chkRotate.checked = true;
             // 360 reduces to 0, and a turn by 0 must leave the chain empty.
             s.edtRotate = "360";
         },
         "", ""},
        {"colour: all three",
         [](auto& s) {
             // The three sliders share one hue filter, in the order b, s, H. Brightness and
             // saturation are divided by 10, so 5 gives 0.5 and 10 gives 1; hue is a hundredth of
             // pi per step, so 50 gives pi/2.
             s.chkBrightness.checked = s.chkSaturation.checked = s.chkHue.checked = true;
             s.trbBrightness = 5;
             s.trbSaturation = 10;
             s.trbHue = 50;
         },
         "", "hue=b=0.5:s=1:H=1.5707963267949"},
        {"colour: saturation alone",
         [](auto& s) {
             s.chkSaturation.checked = true;
             // Just the ticked parts are written, so the text starts directly with s; -33/10 gives
             // -3.3.
             s.trbSaturation = -33;
         },
         "", "hue=s=-3.3"},
        {"colour: brightness and hue",
         [](auto& s) {
             // With saturation left out between the two, a single colon must join what remains.
             s.chkBrightness.checked = s.chkHue.checked = true;
             s.trbBrightness = 5;
             s.trbHue = 50;
         },
         "", "hue=b=0.5:H=1.5707963267949"},
        {"no video stream: no crop, pad or scale",
         [](auto& s) {
             // An index of -1 means there is no video stream. Crop, pad and the 640x480 scale,
             // which need a frame size, are then left out, while the filters that need no size
             // stay in the chain.
             s.FVideoStreamIndex = -1;
             Crop(s, "10", "10", "10", "10");
             Pad(s, "20", "20", "20", "20");
             s.chkVertFlip.checked = s.chkHoriFlip.checked = true;
             s.chkDeinterlace.checked = s.chkNegate.checked = s.chkRotate.checked = true;
             s.chkHue.checked = true;
             // The lower hue value -100 gives -pi, again with 15 significant digits.
             s.trbHue = -100;
         },
         "640x480", std::string("vflip,hflip,yadif,negate,") + R45 + ",hue=H=-3.14159265358979"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        r.setup(s);
        // EXPECT rather than ASSERT, so that one wrong row does not hide the results of the rows
        // after it; the trace above names the row.
        EXPECT_EQ(FilterChain(s, Hd(), r.frameSize), r.chain);
    }
}

// Covers the two sources of a watermark: a list of items, or without a list one corner picture
// taken from the settings. The filter chain is passed in as finished text and no source facts are
// given, so coordinates appear as placed.
TEST(WatermarkGraph, ItemListsAndTheCornerPicture) {
    // In the graph the drive colon has two backslashes before it; the C++ literal doubles them to
    // four. The graph parser removes one level and the filter's own option parser the other.
    const std::string drawA = "drawtext=fontfile=C\\\\:/Windows/Fonts/simhei.ttf:textfile="
                              "/tmp/wm/A.txt:x=40:y=60:fontsize=24:fontcolor=FF0000:shadowy=2";
    // The colour 0x563412 comes out as 123456, its bytes in reverse order.
    const std::string drawB = "drawtext=fontfile=C\\\\:/Windows/Fonts/simhei.ttf:textfile="
                              "/tmp/wm/B.txt:x=0:y=0:fontsize=36:fontcolor=123456:shadowy=2";
    struct Row {
        const char* name;
        // The loop turns an empty vector into a null pointer, which is what makes the builder look
        // at the corner picture.
        std::vector<WatermarkItem> list; // empty: no list
        std::string chain;
        // Also gets the environment, because the corner picture is used just when its path is
        // among the files there.
        std::function<void(ConversionSettings&, FakeEnvironment&)> setup;
        std::string graph;
    };
    auto none = [](ConversionSettings&, FakeEnvironment&) {};
    // A lone picture is labelled [watermark]; several are numbered by their place in the list, so
    // with a text second, the pictures are wm1 and wm3. Texts are drawn into the main chain before
    // the overlays, so pictures cover them even when listed earlier. Without pictures no labels
    // are needed, and texts simply join the chain with commas.
    const Row rows[] = {
        {"one picture and a chain",
         {Picture("D:/wm/logo.png", 20, 30)},
         "scale=640:480",
         none,
         "movie=D\\\\:/wm/logo.png [watermark]; [in] scale=640:480 [main]; [main] [watermark] "
         "overlay=20:30 [out]"},
        {"one picture, no chain",
         {Picture("D:/wm/logo.png", 20, 30)},
         "",
         none,
         "movie=D\\\\:/wm/logo.png [watermark]; [in] [watermark] overlay=20:30 [out]"},
        {"three items",
         {Picture("/p/one.png", 5, 5), Text("/tmp/wm/A.txt", 40, 60),
          Picture("/p/three.png", 100, 50)},
         "",
         none,
         "movie=/p/one.png[wm1];movie=/p/three.png[wm3]; [in] " + drawA +
             " [main]; [main] [wm1]overlay=5:5[int];[int][wm3]overlay=100:50 [out]"},
        {"two pictures",
         {Picture("/p/one.png", 1, 2), Picture("/p/two.png", 3, 4)},
         "vflip",
         none,
         "movie=/p/one.png[wm1];movie=/p/two.png[wm2]; [in] vflip [main]; [main] "
         "[wm1]overlay=1:2[int];[int][wm2]overlay=3:4 [out]"},
        {"one text, no chain",
         {Text("/tmp/wm/A.txt", 40, 60)},
         "",
         none,
         "[in]" + drawA + " [out]"},
        {"one text after a chain",
         {Text("/tmp/wm/A.txt", 40, 60)},
         "vflip",
         none,
         "[in]vflip," + drawA + " [out]"},
        {"two texts",
         {Text("/tmp/wm/A.txt", 40, 60), Text("/tmp/wm/B.txt", 0, 0, 36, 0x563412)},
         "",
         none,
         "[in]" + drawA + "," + drawB + " [out]"},
        {"no list, no corner picture, no chain", {}, "", none, ""},
        {"no list, no corner picture, a chain", {}, "hflip", none, "[in]hflip [out]"},
        {"corner picture top left",
         {},
         "",
         [](auto& s, auto& e) {
             // The position is left at its default, which is the top left corner with a margin of
             // 10 pixels.
             s.EditWaterPicPath = "D:/pics/wm.png";
             // Without this entry the picture would count as missing. The last row shows the
             // result: an empty graph, not a movie source that cannot be opened.
             e.files = {"D:/pics/wm.png"};
         },
         "movie=D\\\\:/pics/wm.png [watermark]; [in] [watermark] overlay=10:10 [out]"},
        {"corner picture top right",
         {},
         "vflip",
         [](auto& s, auto& e) {
             s.EditWaterPicPath = "/pics/wm.png";
             // Position 1 is the top right. The place is an expression that the overlay filter
             // works out from both sizes, so neither has to be known here.
             s.ComboWaterPosition = 1;
             e.files = {"/pics/wm.png"};
         },
         "movie=/pics/wm.png [watermark]; [in] vflip [main]; [main] [watermark] "
         "overlay=main_w-overlay_w-10:10 [out]"},
        {"corner picture bottom left",
         {},
         "",
         [](auto& s, auto& e) {
             s.EditWaterPicPath = "/pics/wm.png";
             // Position 2 is the bottom left: x is the plain margin and y is counted up from the
             // lower edge.
             s.ComboWaterPosition = 2;
             e.files = {"/pics/wm.png"};
         },
         "movie=/pics/wm.png [watermark]; [in] [watermark] overlay=10:main_h-overlay_h-10 [out]"},
        {"corner picture with no position chosen",
         {},
         "",
         [](auto& s, auto& e) {
             // No choice falls to the bottom right corner. The picture path is untouched too, so
             // the file looked up is the default watermark.png.
             s.ComboWaterPosition = -1;
             e.files = {"watermark.png"};
         },
         "movie=watermark.png [watermark]; [in] [watermark] "
         "overlay=main_w-overlay_w-10:main_h-overlay_h-10 [out]"},
        {"corner picture missing",
         {},
         "",
         [](auto& s, auto&) { s.EditWaterPicPath = "/x.png"; },
         ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        FakeEnvironment e;
        r.setup(s, e);
        EXPECT_EQ(BuildWatermarkGraph(r.chain, s, r.list.empty() ? nullptr : &r.list, e), r.graph);
    }
}

// Follows the graph from the settings into the finished option text. The item list is passed from
// the start, so the check box alone decides whether it is used.
TEST(WatermarkGraph, GoesIntoTheOptionsOnlyWhenWatermarksAreOn) {
    ConversionSettings s;
    FakeEnvironment e;
    const std::vector<WatermarkItem> list = {Picture("/p/logo.png", 20, 30)};
    // Item 7 stands for 640x480. OutputOptions looks the size up from this index, whereas
    // VideoFilterGraph is handed it as text.
    s.cboFrameSize = 7;
    EXPECT_EQ(VideoFilterGraph(s, Hd(), "640x480", &list, e), "scale=640:480");
    s.chkWaterMark.checked = true;
    const engine::TOutputOptions out = OutputOptions(s, Hd(), &list, e, {});
    // The graph stands in double quotes because it contains blanks and must reach the program as
    // one argument.
    EXPECT_EQ(out.Options,
              " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v   2000000 -vf "
              "\"movie=/p/logo.png [watermark]; [in] scale=640:480 [main]; [main] [watermark] "
              "overlay=20:30 [out]\" -sn");
    // Watermarks on, no list, no picture, no filter: no "-vf" at all.
    ConversionSettings plain;
    // The environment has no files, so the default corner picture is missing as well and the graph
    // stays empty.
    plain.chkWaterMark.checked = true;
    EXPECT_EQ(OutputOptions(plain, Hd(), nullptr, e, {}).Options.find("-vf"), std::string::npos);
    // Without a font the drawing filter picks its own.
    e.font.clear();
    // With no fontfile part, textfile must follow the equals sign directly, without a leading
    // colon.
    const std::vector<WatermarkItem> text = {Text("/t.txt", 1, 2)};
    EXPECT_EQ(BuildWatermarkGraph("", plain, &text, e),
              "[in]drawtext=textfile=/t.txt:x=1:y=2:fontsize=24:fontcolor=FF0000:shadowy=2 [out]");
}

// A path passes two parsers. Characters special to the graph alone (comma, semicolon, brackets)
// get one backslash; colon and equals sign get two; an apostrophe gets three and a backslash
// becomes four, as both levels treat them specially. Blanks are escaped at the ends but not
// inside. The literals below show twice as many backslashes as the real text.
TEST(EscapeFilterPath, OrdinaryPathsAsBeforeSpecialCharactersEscaped) {
    struct Row {
        const char* path;
        const char* escaped;
    };
    const Row rows[] = {
        {"D:/wm/logo.png", "D\\\\:/wm/logo.png"},
        {"//server/share/a.png", "//server/share/a.png"},
        {"/home/me/My Pictures/水印.png", "/home/me/My Pictures/水印.png"},
        {"/tmp/a,b;c[d]e.png", "/tmp/a\\,b\\;c\\[d\\]e.png"},
        {"/tmp/it's.png", "/tmp/it\\\\\\'s.png"},
        {"/tmp/a\\b.png", "/tmp/a\\\\\\\\b.png"},
        {"/tmp/a=b.png", "/tmp/a\\\\=b.png"},
        {"/tmp/q\"x.png", "/tmp/q'\"'x.png"},
        {" lead and trail ", "\\\\\\ lead and trail\\\\\\ "},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(EscapeFilterPath(r.path), r.escaped) << r.path;
}

// The value holds red in the lowest byte, then green, then blue: 0x00563412 is read as 12, 34, 56.
// The top byte is ignored.
TEST(ColorToHexRGB, LowThreeBytesRedFirst) {
    EXPECT_EQ(ColorToHexRGB(0x000000FF), "FF0000");
    EXPECT_EQ(ColorToHexRGB(0x00563412), "123456");
    EXPECT_EQ(ColorToHexRGB(0xFF00000F), "0F0000"); // a system colour value: not resolved
    EXPECT_EQ(ColorToHexRGB(0x00FFFFFF), "FFFFFF");
}

// Items placed on a 1280x720 frame land on the same part of every output frame: mapped through
// the file's own size, crop, pad and the chosen frame size; unmapped settings keep the text.
TEST(WatermarkGraph, ItemsFollowTheFrameThroughCropPadAndScale) {
    // The logo's top left corner sits at the centre of the placed frame, so its expected place is
    // easy to check: half of 640x480 is 320:240.
    WatermarkItem logo = Picture("/p/logo.png", 640, 360);
    // The size as placed. When it comes out unchanged on the output, the movie source gets no
    // scale of its own.
    logo.ImageW = 128;
    logo.ImageH = 72;
    logo.FrameW = 1280;
    logo.FrameH = 720;
    WatermarkItem text = Text("/t.txt", 100, 50);
    // The placed pixel height replaces the FontSize of 24. The ascent fixes the baseline:
    // 50+37=87, and y is written as 87-max_glyph_a so that the line stays there whatever glyphs
    // the text has.
    text.FontPixels = 40;
    text.FontAscent = 37;
    text.FrameW = 1280;
    text.FrameH = 720;
    const struct {
        const char* name;
        // Settings and facts are both open to change. A crop is subtracted and a pad added: 60 off
        // the top and 100 off the left move the logo from 640:360 to 540:300, and the text to x=0
        // with its baseline at 87-60=27.
        std::function<void(ConversionSettings&, SourceFileFacts&)> setup;
        // Both are fragments to find in the graph. In the 640x480 case the text is drawn on its
        // own canvas with a margin of 7 and then narrowed to 3/4: 446 becomes 335. The canvas goes
        // to x = 50-7*0.75, about 45, and y = 33.3-7, about 26.
        std::string frameSize, picture, drawing;
    } cases[] = {
        {"same frame", [](ConversionSettings&, SourceFileFacts&) {}, "",
         "movie=/p/logo.png [watermark]; [in] [watermark] overlay=640:360 [out]",
         "x=100:y=87-max_glyph_a:fontsize=40:"},
        {"frame size 640x480", [](ConversionSettings&, SourceFileFacts&) {}, "640x480",
         "movie=/p/logo.png,scale=64:48 [watermark]; [in] scale=640:480 [main]; [main] "
         "[watermark] overlay=320:240 [out]",
         // 640x480 of a 16:9 frame is shown 16:9 (the scale keeps the shape, its pixels are 4:3
         // wide): the text is drawn at its shown size, 2/3 of the placed one, and narrowed.
         "color=c=black@0:s=446x68:r=1:d=1,format=rgba,drawtext=fontfile=C\\\\:/Windows/Fonts/"
         "simhei.ttf:textfile=/t.txt:x=7:y=32-max_glyph_a:fontsize=27:fontcolor=FF0000:shadowy=2,"
         "scale=335:68 [watermark]; [in] scale=640:480 [main]; [main] [watermark] overlay=45:26"},
        {"crop", [](ConversionSettings& s, SourceFileFacts&) { Crop(s, "60", "0", "100", "0"); },
         "", "[watermark] overlay=540:300 [out]", "x=0:y=27-max_glyph_a:fontsize=40:"},
        {"pad", [](ConversionSettings& s, SourceFileFacts&) { Pad(s, "10", "0", "20", "0"); }, "",
         "[watermark] overlay=660:370 [out]", "x=120:y=97-max_glyph_a:fontsize=40:"},
        {"crop, pad and scale",
         [](ConversionSettings& s, SourceFileFacts&) {
             // 960x720 scaled to 480x360 halves everything. The text started at 100, inside the
             // cropped part, so its x is (100-320)/2=-110; the negative value is kept, not clamped
             // to 0.
             Crop(s, "0", "0", "320", "0"); // 960 wide
             Pad(s, "0", "0", "0", "0");
         },
         "480x360", "movie=/p/logo.png,scale=64:36 [watermark]",
         "x=-110:y=44-max_glyph_a:fontsize=20:"},
        {"a larger file of the batch",
         [](ConversionSettings&, SourceFileFacts& f) {
             // 1920/1280 is 1.5 on both axes: the logo grows to 192x108 at 960:540, and the
             // baseline 87 goes to 130.5, rounded to 131.
             f.Width = 1920;
             f.Height = 1080;
         },
         "", "movie=/p/logo.png,scale=192:108 [watermark]; [in] [watermark] overlay=960:540 [out]",
         "x=150:y=131-max_glyph_a:fontsize=60:"},
        // One scale for both axes (the smaller ratio), kept at the nearest edges: the logo sat
        // nearer the right and bottom edges, the text nearer the left and top ones.
        {"a portrait file of the batch",
         [](ConversionSettings&, SourceFileFacts& f) {
             // The ratio is 720/1280=0.5625. The logo was 512 from the right and 288 from the
             // bottom, now 288 and 162: x is 720-72-288=360 and y is 1280-40.5-162=1077.5, rounded
             // to 1078.
             f.Width = 720;
             f.Height = 1280;
         },
         "", "movie=/p/logo.png,scale=72:41 [watermark]; [in] [watermark] overlay=360:1078 [out]",
         "x=56:y=49-max_glyph_a:fontsize=23:"},
        // 720x576 shown as 1024x576: placed in shown pixels, written in stored ones.
        {"an anamorphic file of the batch",
         [](ConversionSettings&, SourceFileFacts& f) {
             f.Width = 720;
             f.Height = 576;
             // The scale from 1280x720 to the shown 1024x576 is 0.8, so the logo is shown 102.4
             // wide at x=512. Multiplying by 45/64 gives the stored values 72 and 360; heights
             // need no such step.
             f.PixelAspect = 64.0 / 45;
         },
         "", "movie=/p/logo.png,scale=72:58 [watermark]; [in] [watermark] overlay=360:288 [out]",
         "s=528x80:r=1:d=1,format=rgba,drawtext=fontfile=C\\\\:/Windows/Fonts/simhei.ttf:"
         "textfile=/t.txt:x=8:y=38-max_glyph_a:fontsize=32:fontcolor=FF0000:shadowy=2,scale=371:80 "
         "[watermark]; [in] [watermark] overlay=51:32 [out]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionSettings s;
        s.chkWaterMark.checked = true;
        // Marks a video stream as present; with -1 the chain would drop crop, pad and scale.
        s.FVideoStreamIndex = 0;
        SourceFileFacts f = Hd();
        c.setup(s, f);
        FakeEnvironment e;
        // The chain and the graph must get the same settings, facts and frame size. The placement
        // is worked out from those values, not read back from the chain text, so a mismatch would
        // put the items in the wrong place.
        const std::string chain = FilterChain(s, f, c.frameSize);
        const std::vector<WatermarkItem> pictures = {logo};
        const std::string pictureGraph =
            BuildWatermarkGraph(chain, s, &pictures, e, &f, c.frameSize);
        EXPECT_NE(pictureGraph.find(c.picture), std::string::npos) << pictureGraph;
        const std::vector<WatermarkItem> texts = {text};
        const std::string textGraph = BuildWatermarkGraph(chain, s, &texts, e, &f, c.frameSize);
        EXPECT_NE(textGraph.find(c.drawing), std::string::npos) << textGraph;
        // Without the frame they were placed on, items are written as placed.
        WatermarkItem unplaced = logo;
        // A frame of 0x0 means that the editor's frame is unknown. The logo is copied first so
        // that the placed one stays intact.
        unplaced.FrameW = unplaced.FrameH = 0;
        const std::vector<WatermarkItem> old = {unplaced};
        // Passing the source facts must then make no difference compared with the call that leaves
        // them out.
        EXPECT_EQ(BuildWatermarkGraph(chain, s, &old, e, &f, c.frameSize),
                  BuildWatermarkGraph(chain, s, &old, e));
    }
}

// Items placed on the frame as the output shows it (turned, in display pixels) land there: a
// quarter turn turns the picture under them, a crop moves them with their part of the picture,
// pixels that are not square are written in stored pixels.
TEST(WatermarkGraph, ItemsPlacedOnTheTurnedFrameLandWhereTheyWerePlaced) {
    const struct {
        const char* name;
        std::function<void(ConversionSettings&, SourceFileFacts&)> setup;
        // A quarter turn of 1280x720 was edited as 720x1280, so the sides are already swapped
        // here.
        int placedW, placedH; // the frame the editor showed
        std::string overlay;  // the logo's source and place
    } cases[] = {
        {"a quarter turn", [](auto& s, auto&) { s.edtRotate = "90"; }, 720, 1280,
         "movie=/p/logo.png [watermark]; [in] transpose=clock [main]; [main] [watermark] "
         "overlay=100:200 [out]"},
        // the source's left 100 columns are the top 100 rows of the turned frame
        {"a quarter turn after a crop on the left",
         [](auto& s, auto&) {
             s.edtRotate = "90";
             // The crop comes before the turn in the chain. Its 100 columns are gone from the top
             // of the turned frame, so y goes from 200 to 100 and x stays.
             Crop(s, "0", "0", "100", "0");
         },
         720, 1280, "overlay=100:100 [out]"},
        {"three quarters after a crop on the left",
         [](auto& s, auto&) {
             s.edtRotate = "270";
             // Turned this way, the source's left columns end up at the bottom. The top left
             // corner does not move, so the place stays 100:200.
             Crop(s, "0", "0", "100", "0");
         },
         720, 1280, "overlay=100:200 [out]"},
        {"a half turn after a crop on the right",
         [](auto& s, auto&) {
             s.edtRotate = "180";
             // A half turn brings the right columns to the left: x is 100-100=0, and y is not
             // affected.
             Crop(s, "0", "0", "0", "100");
         },
         1280, 720, "overlay=0:200 [out]"},
        // the turned picture sits in a 1416x1416 frame; placed on one half as large
        {"45 degrees", [](auto& s, auto&) { s.edtRotate = "45"; }, 708, 708,
         "movie=/p/logo.png,scale=256:144 [watermark]; [in] " + R45 +
             " [main]; [main] [watermark] overlay=200:400 [out]"},
        // A phone's picture stored 1280x720 and turned upright by its display matrix: placed
        // on the upright frame, no rotation of the chain.
        {"a file turned upright by its display matrix",
         [](auto& s, auto& f) {
             // The loop ticks the rotation before setup runs, so a row without one has to clear
             // it.
             s.chkRotate.checked = false;
             f.Rotation = 90;
         },
         720, 1280, "movie=/p/logo.png [watermark]; [in] [watermark] overlay=100:200 [out]"},
        {"a file turned upright, then a quarter by the chain",
         [](auto& s, auto& f) {
             s.edtRotate = "90";
             // The display matrix makes the picture 720x1280 before the chain sees it. The crop is
             // therefore 1280-100=1180 high, and the clockwise turn then brings the bottom edge to
             // the left.
             f.Rotation = 90;
             // the bottom 100 rows of the upright picture: the left of the turned one
             Crop(s, "0", "100", "0", "0");
         },
         1280, 720,
         "movie=/p/logo.png [watermark]; [in] crop=720:1180:0:0,transpose=clock [main]; [main] "
         "[watermark] overlay=0:200 [out]"},
        // "宽高比" 4:3 shows the 1280x720 output 4:3: the logo keeps its place on the picture
        // and its shape as shown (128x54 stored, shown 96x54).
        {"an output shown 4:3",
         [](auto& s, auto&) {
             s.chkRotate.checked = false;
             // Shown 4:3, the frame is 960 wide and 720 high, 3/4 of the placed width. The logo
             // shrinks to 96x54 as shown, and 96/0.75 gives the 128 stored columns.
             s.grpAspectRatio = 1;
         },
         1280, 720, "movie=/p/logo.png,scale=128:54 [watermark]; [in] [watermark] overlay=100:200"},
        // 720x576 shown 1024x576, turned: 576x1024 shown, 576x720 stored with pixels 45:64
        {"an anamorphic file turned a quarter",
         [](auto& s, auto& f) {
             s.edtRotate = "90";
             f.Width = 720;
             f.Height = 576;
             // After the turn the stored pixels are higher than wide, so the vertical values are
             // multiplied by 45/64: a height of 72 becomes 51 and y=200 becomes 141, while x and
             // width stay.
             f.PixelAspect = 64.0 / 45;
         },
         576, 1024, "movie=/p/logo.png,scale=128:51 [watermark]; [in] transpose=clock [main]; "
                    "[main] [watermark] overlay=100:141 [out]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionSettings s;
        s.chkWaterMark.checked = true;
        // On for all rows before setup, which then picks the angle or clears the box.
        s.chkRotate.checked = true;
        s.FVideoStreamIndex = 0;
        SourceFileFacts f = Hd();
        c.setup(s, f);
        WatermarkItem logo = Picture("/p/logo.png", 100, 200);
        logo.ImageW = 128;
        logo.ImageH = 72;
        logo.FrameW = c.placedW;
        logo.FrameH = c.placedH;
        FakeEnvironment e;
        const std::vector<WatermarkItem> items = {logo};
        // The empty frame size must go to both calls: no scale in the chain and none in the
        // placement.
        const std::string graph = BuildWatermarkGraph(FilterChain(s, f, ""), s, &items, e, &f, "");
        EXPECT_NE(graph.find(c.overlay), std::string::npos) << graph;
    }
}

// The pixel aspect is applied to the width first (720*64/45=1024), and the turn comes after it.
// Other angles give the enclosing frame: a square of 100 at 45 degrees needs 100 times the root of
// 2, hence the tolerance of 0.01.
TEST(WatermarkPlacement, ShownFrameIsTheDisplayShapeTurned) {
    const struct {
        int w, h;
        double aspect;
        int degrees;
        double shownW, shownH;
    } rows[] = {
        {1920, 1080, 1, 0, 1920, 1080},     {1920, 1080, 1, 90, 1080, 1920},
        {1920, 1080, 1, 270, 1080, 1920},   {720, 576, 64.0 / 45, 0, 1024, 576},
        {720, 576, 64.0 / 45, 90, 576, 1024}, {100, 100, 1, 45, 141.42, 141.42},
        {720, 576, 0, 180, 720, 576}, // unknown aspect: square
    };
    for (const auto& r : rows) {
        const ShownSize s = ShownFrameSize(r.w, r.h, r.aspect, r.degrees);
        EXPECT_NEAR(s.w, r.shownW, 0.01) << r.w << "x" << r.h << " " << r.degrees;
        EXPECT_NEAR(s.h, r.shownH, 0.01) << r.w << "x" << r.h << " " << r.degrees;
    }
}

// The chain gets a picture its display matrix turns upright: crop and pad are of that picture.
TEST(FilterChain, CropAndPadAreOfTheUprightPicture) {
    // Rotation here comes from the file, not from the settings, so no transpose appears in the
    // chain; just the frame that crop and pad start from changes.
    const struct {
        int rotation;
        std::string chain;
    } rows[] = {
        {0, "crop=1270:710:10:0,pad=1274:710:4:0:blue"},
        {90, "crop=710:1270:10:0,pad=714:1270:4:0:blue"},
        {180, "crop=1270:710:10:0,pad=1274:710:4:0:blue"},
        {270, "crop=710:1270:10:0,pad=714:1270:4:0:blue"},
    };
    for (const auto& r : rows) {
        ConversionSettings s;
        s.FVideoStreamIndex = 0;
        // On an upright 1280x720 picture this leaves 1270x710 at x=10. At 90 and 270 the sides are
        // swapped first, so the same crop gives 710x1270.
        Crop(s, "0", "10", "10", "0");
        // Added to the cropped width: 1270+4=1274, or 710+4=714 on a swapped frame.
        Pad(s, "0", "0", "4", "0");
        SourceFileFacts f = Hd();
        f.Rotation = r.rotation;
        EXPECT_EQ(FilterChain(s, f, ""), r.chain) << r.rotation;
    }
}
