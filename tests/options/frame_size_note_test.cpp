// A custom frame size that the encoder cannot take as typed: the dialog says beside the boxes what
// the size becomes, and the converted file has exactly that size.

#include "ConvertTask.h"
#include "DialogTestKit.h"
#include "TestMedia.h"

#include "FFDecoder.h"
#include "RadioGroup.h"

#include <QLabel>

using namespace mctest;
using mc::test::convertTask;

TEST(CustomFrameSize, TheNoteSaysWhatTheEncoderGetsAndTheOutputHasIt) {
    enum { Auto = 0, DivX = 1, X264 = 3 }; // grpVideoCodec
    const struct {
        int format, codec;
        const char *w, *h;
        int wantW, wantH; // the size the output gets; 0: the typed one (no note)
        bool convert;     // also converted, to see the output's size
    } cases[] = {
        {mc::fmtMP4, X264, "641", "361", 642, 362, true},
        {mc::fmtMP4, X264, "640", "360", 0, 0, false},
        {mc::fmtMP4, Auto, "641", "361", 642, 362, false}, // MP4's own encoder is libx264
        {mc::fmtMKV, Auto, "1", "1", 2, 2, false},
        {mc::fmtWMV, Auto, "641", "360", 642, 360, false},
        {mc::fmtRM10, Auto, "641", "361", 640, 368, true}, // rv10: multiples of 16
        {mc::fmtAVI, Auto, "641", "361", 0, 0, true},      // mpeg4 takes any size
        {mc::fmtMP4, DivX, "641", "361", 0, 0, false},
        {mc::fmt3GP, Auto, "641", "361", 0, 0, false}, // the format sets its own size
        {mc::fmtMP4, X264, "641", "", 0, 0, false},
        {mc::fmtMP3, Auto, "641", "361", 0, 0, false},
        {-1, X264, "641", "361", 0, 0, false},                        // no format chosen
        {mc::fmtMP4, mc::kCopyCodecIndex, "641", "361", 0, 0, false}, // copied: its own size
    };
    QTemporaryDir dir;
    const std::string source = dir.filePath("clip.mp4").toStdString();
    ASSERT_TRUE(mc::test::makeClip(source, 96, 64, "10", 0.3, false, {"-pix_fmt", "yuv420p"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.codec) + " " + c.w + "x" +
                     c.h);
        DialogKit kit;
        kit.get<mc::RadioGroup>("grpFormats")->SetItemIndex(c.format);
        kit.get<mc::RadioGroup>("grpVideoCodec")->SetItemIndex(c.codec);
        kit.edit("edtW")->setText(c.w);
        kit.edit("edtH")->setText(c.h);
        auto* note = kit.get<QLabel>("lblFrameSizeNote");
        if (c.wantW == 0) {
            EXPECT_EQ(note->text(), "");
        } else {
            EXPECT_EQ(note->text(),
                      QString("%1x%2 将变为 %3x%4").arg(c.w, c.h).arg(c.wantW).arg(c.wantH));
            EXPECT_FALSE(note->toolTip().isEmpty());
        }
        if (!c.convert)
            continue;
        mc::engine::FFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(source)) << decoder.LastErrMsg();
        kit.dialog->SetDecoder(&decoder);
        kit.button("btnAddCboFrameSize")->click();
        const mc::engine::TInputOptions in = kit.dialog->InputOptions();
        const mc::engine::TOutputOptions out = kit.dialog->OutputOptions();
        ASSERT_EQ(convertTask(in, out), "") << out.Options;
        mc::engine::FFDecoder result;
        ASSERT_TRUE(result.LoadFile(out.FileName)) << result.LastErrMsg();
        mc::engine::TVideoStreamInfo info;
        ASSERT_TRUE(result.FirstVideoStreamInfo(info));
        EXPECT_EQ(info.Width, c.wantW ? c.wantW : atoi(c.w));
        EXPECT_EQ(info.Height, c.wantH ? c.wantH : atoi(c.h));
    }
}
