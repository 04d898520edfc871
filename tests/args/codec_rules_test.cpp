// The appended codec choices, the rate modes and the pieces they give, checked on the option
// text with an environment whose every answer the test fixes.

#include "ArgumentBuilder.h"
#include "CodecRules.h"
#include "FakeEnvironment.h"
#include "RateControl.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mc;

namespace {

// A 30 s source of 1.5 Mbit/s video with sound.
SourceFileFacts Source() {
    SourceFileFacts f;
    // The .avi name belongs to the source and does not choose the output format: rows below that
    // set no format are built for MP4.
    f.FileName = "/video/holiday.avi";
    f.Width = 1280;
    f.Height = 720;
    // With no video bit rate typed in, this figure goes into the option text as "-b:v   1500000",
    // so changing it breaks most expected strings below.
    f.VideoBitRate = 1500000;
    // Times are in microseconds, here 30 s. The size rows divide by this length.
    f.Duration = 30000000;
    return f;
}

// What the muxers of this test hold (as avformat_query_codec answers on FFmpeg 5.1).
FakeEnvironment Muxers() {
    // A pair left out of this table is answered with Unknown, which is not the same as DoesNotFit,
    // so a format that must refuse a codec needs its own entry.
    FakeEnvironment e;
    for (const char* where : {".mp4", ".mkv", ".mov"})
        for (const char* enc : {"libx265", "libsvtav1", "libvpx-vp9", "libopus"})
            e.fits[{where, enc}] = CodecFit::Fits;
    // WebM is keyed by muxer name, without the dot, because its options carry "-f webm" and the
    // fake environment looks up the muxer before the file name's ending.
    for (const char* enc : {"libsvtav1", "libvpx-vp9", "libopus"})
        e.fits[{"webm", enc}] = CodecFit::Fits;
    e.fits[{"webm", "libx265"}] = CodecFit::DoesNotFit;
    for (const char* enc : {"libx265", "libopus"})
        e.fits[{".avi", enc}] = CodecFit::DoesNotFit;
    for (const char* enc : {"libsvtav1", "libvpx-vp9"})
        e.fits[{".avi", enc}] = CodecFit::Fits;
    e.fits[{".mp3", "libopus"}] = CodecFit::DoesNotFit;
    // MOV is left without default encoders on purpose of the rows below: the quality row for MOV
    // needs a format whose encoder is not known.
    e.defaults[{".mp4", "v"}] = "libx264";
    e.defaults[{".mp4", "a"}] = "aac";
    e.defaults[{".mkv", "a"}] = "libvorbis";
    e.defaults[{".mp3", "a"}] = "libmp3lame";
    return e;
}

// The speed, muxing and rate piece of the defaults, without the rate.
const std::string Q = "  -preset ultrafast  -max_muxing_queue_size 99999";

// One case of a table: setup changes fresh default settings and source facts, and the text must
// then match to the last character, runs of spaces included.
struct Row {
    const char* name;
    std::function<void(ConversionSettings&, SourceFileFacts&)> setup;
    std::string options; // empty: refused
    bool twoPass = false;
};

} // namespace

// Runs each row through OutputOptions. Codecs the format cannot hold must be refused, while the
// older choices are replaced by what the format uses.
TEST(CodecRules, AppendedChoicesInTheFormatsThatHoldThem) {
    using S = ConversionSettings;
    using F = SourceFileFacts;
    const std::string B = " -b:a 128k" + Q + " -b:v   1500000";
    const Row rows[] = {
        {"H.265 in MP4 gets the hvc1 tag", [](S& s, F&) { s.grpVideoCodec = vcH265; },
         B + " -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p -sn"},
        {"H.265 in MOV gets the hvc1 tag",
         [](S& s, F&) {
             s.grpFormats = fmtMOV;
             s.grpVideoCodec = vcH265;
         },
         B + " -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p -sn"},
        {"H.265 in MKV: no tag, and MKV keeps it instead of its x264",
         [](S& s, F&) {
             s.grpFormats = fmtMKV;
             s.grpVideoCodec = vcH265;
         },
         B + " -c:v libx265 -pix_fmt yuv420p -sn"},
        {"H.265 in WebM is refused",
         [](S& s, F&) {
             s.grpFormats = fmtWebM;
             s.grpVideoCodec = vcH265;
         },
         ""},
        {"H.265 in AVI is refused",
         [](S& s, F&) {
             s.grpFormats = fmtAVI;
             s.grpVideoCodec = vcH265;
         },
         ""},
        {"WebM with AV1 and Opus gives AV1 with Opus, at AV1's own speed scale",
         [](S& s, F&) {
             // This row cannot use B: the default speed is the word "ultrafast" there, while
             // libsvtav1 takes a number, here 12.
             s.grpFormats = fmtWebM;
             s.grpVideoCodec = vcAV1;
             s.grpAudioCodec = acOpus;
         },
         " -b:a 128k  -preset 12  -max_muxing_queue_size 99999 -b:v   1500000 -f webm "
         "-c:a libopus -c:v libsvtav1 -pix_fmt yuv420p -sn"},
        {"WebM with VP9 keeps its Vorbis when the audio choice is an old one",
         [](S& s, F&) {
             // MP3 is not refused in WebM the way H.265 is; the format's own libvorbis takes its
             // place. Speed 4 becomes "-deadline good -cpu-used 3", against "realtime" and 8 for
             // speed 0 in the AVI row.
             s.grpFormats = fmtWebM;
             s.grpVideoCodec = vcVP9;
             s.grpAudioCodec = acMP3;
             s.ComboSpeed = 4;
         },
         " -b:a 128k  -deadline good -cpu-used 3  -max_muxing_queue_size 99999 -b:v   1500000 "
         "-f webm -c:a libvorbis -c:v libvpx-vp9 -pix_fmt yuv420p -sn"},
        {"WebM with X264 keeps today's VP8 and Vorbis",
         [](S& s, F&) {
             s.grpFormats = fmtWebM;
             s.grpVideoCodec = vcX264;
         },
         B + " -f webm -c:a libvorbis -c:v libvpx -sn"},
        {"VP9 in AVI",
         [](S& s, F&) {
             s.grpFormats = fmtAVI;
             s.grpVideoCodec = vcVP9;
             s.ComboSpeed = 0;
         },
         " -b:a 128k  -deadline realtime -cpu-used 8  -max_muxing_queue_size 99999 -b:v   "
         "1500000 -c:v libvpx-vp9 -pix_fmt yuv420p -sn"},
        {"Opus in MP4", [](S& s, F&) { s.grpAudioCodec = acOpus; }, B + " -c:a libopus -sn"},
        {"Opus in AVI is refused",
         [](S& s, F&) {
             s.grpFormats = fmtAVI;
             s.grpAudioCodec = acOpus;
         },
         ""},
        {"Opus in MP3 is refused",
         [](S& s, F&) {
             s.grpFormats = fmtMP3;
             s.grpAudioCodec = acOpus;
         },
         ""},
        {"a video choice is not looked at for an audio-only format",
         [](S& s, F&) {
             // The codec still reaches the text, but without the hvc1 tag that MP4 and MOV get.
             s.grpFormats = fmtMP3;
             s.grpVideoCodec = vcH265;
         },
         B + " -c:v libx265 -pix_fmt yuv420p -sn"},
        {"不转换 copies, with no rate or speed", [](S& s, F&) { s.grpVideoCodec = vcCopy; },
         " -b:a 128k -max_muxing_queue_size 99999 -c:v copy -sn"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        SourceFileFacts f = Source();
        r.setup(s, f);
        const FakeEnvironment e = Muxers();
        if (r.options.empty()) {
            // A refusal has to show in both places: building the options throws, and
            // CodecChoiceRefusal, which needs no source facts, has a message for the same
            // settings.
            EXPECT_THROW(OutputOptions(s, f, nullptr, e, {}), BuildError);
            EXPECT_FALSE(CodecChoiceRefusal(s, e).empty());
        } else {
            EXPECT_EQ(OutputOptions(s, f, nullptr, e, {}).Options, r.options);
        }
    }
}

TEST(CodecRules, TheRefusalNamesTheFormatsThatCan) {
    ConversionSettings s;
    s.grpFormats = fmtAVI;
    s.grpVideoCodec = vcH265;
    EXPECT_EQ(CodecChoiceRefusal(s, Muxers()),
              "The output format AVI cannot hold H.265 (formats that can: MKV, MOV, MP4): choose "
              "another codec or format and add the file again.");
    EXPECT_EQ(FormatsHolding("libopus", false, Muxers()),
              (std::vector<std::string>{"MKV", "MOV", "MP4", "WebM"}));
    EXPECT_EQ(FormatsHolding("libvpx-vp9", true, Muxers()),
              (std::vector<std::string>{"AVI", "MKV", "MOV", "MP4", "WebM"}));
    // A muxer that does not answer is not refused.
    s.grpFormats = fmtFLV;
    // H.265 is still chosen here and FLV has no entry in Muxers(). Unknown works both ways: the
    // choice is let through, yet FLV is not named in the lists of formats that can hold a codec.
    EXPECT_EQ(CodecChoiceRefusal(s, Muxers()), "");
}

// Checks the slider's 0 to 100 against each encoder's own scale. For libx264 the points are 51 at
// 0, 23 at 50 and 10 at 100; 75 lies halfway between the last two, 16.5, and gives 17.
TEST(CodecRules, QualityScalesMeetTheEncodersDefaultsAtFifty) {
    // Hides the string Q of the same name within this test. An empty video text means the encoder
    // has no quality scale here. The "-b:v 0" of VP9 belongs to its scale: with a bit rate set,
    // -crf would only limit the quality within that rate.
    struct Q {
        const char* encoder;
        int quality;
        const char* video;
    };
    const Q rows[] = {
        {"libx264", 50, "-crf 23"},
        {"libx264", 0, "-crf 51"},
        {"libx264", 100, "-crf 10"},
        {"libx264", 75, "-crf 17"},
        {"libx265", 50, "-crf 28"},
        {"libsvtav1", 50, "-crf 35"},
        {"libsvtav1", 0, "-crf 63"},
        {"libvpx-vp9", 50, "-crf 31 -b:v 0"},
        {"mpeg4", 50, "-q:v 5"},
        {"mpeg4", 100, "-q:v 2"},
        {"libxvid", 0, "-q:v 31"},
        {"libtheora", 100, "-q:v 10"},
        {"h264_nvenc", 50, "-rc vbr -cq 23 -b:v 0"},
        {"flac", 50, ""},
        {"", 50, ""},
        {"libx264", 130, "-crf 10"}, // beyond the slider: its end
    };
    for (const Q& r : rows)
        EXPECT_EQ(QualityOptions(r.encoder, "", r.quality).video, r.video)
            << r.encoder << " at " << r.quality;
    // The audio scales run in opposite directions: 0 is the best for libmp3lame and so belongs to
    // quality 100, but the lowest for libvorbis and so belongs to quality 0.
    EXPECT_EQ(QualityOptions("", "libmp3lame", 50).audio, "-q:a 4");
    EXPECT_EQ(QualityOptions("", "libmp3lame", 100).audio, "-q:a 0");
    EXPECT_EQ(QualityOptions("", "libopus", 50).audio, "-vbr on -b:a 96k");
    EXPECT_EQ(QualityOptions("", "libvorbis", 0).audio, "-q:a 0");
    // With no text for AAC, the option text keeps its "-b:a 128k", as the first row of the next
    // test shows.
    EXPECT_EQ(QualityOptions("", "aac", 50).audio, "");
}

TEST(CodecRules, RateModesInTheOptionText) {
    using S = ConversionSettings;
    using F = SourceFileFacts;
    const Row rows[] = {
        {"quality, the format's default encoders (x264, AAC without VBR)",
         [](S& s, F&) {
             // No codec is named in the text, so the scale is picked by the format's default
             // encoders from Muxers(): libx264 gives -crf 23.
             s.grpRateMode = rmQuality;
             s.trbQuality = 50;
         },
         " -b:a 128k" + Q + " -crf 23 -sn"},
        {"quality with MP3 audio and H.265",
         [](S& s, F&) {
             s.grpRateMode = rmQuality;
             s.trbQuality = 100;
             s.grpAudioCodec = acMP3;
             s.grpVideoCodec = vcH265;
         },
         " -q:a 0" + Q + " -crf 12 -c:a libmp3lame -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p -sn"},
        {"quality in MKV: the format's x264 and its default Vorbis",
         [](S& s, F&) {
             // The typed 800 must not appear in the text, because libx264 has a quality scale that
             // replaces the bit rate.
             s.grpRateMode = rmQuality;
             s.grpFormats = fmtMKV;
             s.edtVideoBitRate = "800";
         },
         " -q:a 3" + Q + " -crf 23 -c:v libx264 -pix_fmt yuv420p -sn"},
        {"quality where the encoder is not known keeps the bit rate",
         [](S& s, F&) {
             s.grpRateMode = rmQuality;
             s.grpFormats = fmtMOV;
             s.edtVideoBitRate = "800";
         },
         " -b:a 128k" + Q + " -b:v 800k -sn"},
        // 25 MB over 30 s: 6,666,667 bit/s less 1.5 % for the container and 128 kbit/s audio.
        {"size: x264 in two passes",
         [](S& s, F&) {
             // That leaves 6,438,667 bit/s for the video, cut down to whole kilobits: 6438k.
             s.grpRateMode = rmFileSize;
             s.edtTargetSize = "25";
         },
         " -b:a 128k" + Q + " -b:v 6438k -c:v libx264 -pix_fmt yuv420p -sn", true},
        {"size of a cut range: 10 s",
         [](S& s, F&) {
             // The cut from 5 s to 15 s counts, not the 30 s source: 2.5 MB over 10 s is 2,000,000
             // bit/s, less 1.5 % is 1,970,000, less 128,000 for the sound is 1842k.
             s.grpRateMode = rmFileSize;
             s.edtTargetSize = "2.5";
             s.chkCutClip = {true, true};
             s.FStartTime = 5000000;
             s.FEndTime = 15000000;
         },
         " -b:a 128k" + Q + " -b:v 1842k -t 10 -c:v libx264 -pix_fmt yuv420p -sn", true},
        {"size without sound: the video takes it all",
         [](S& s, F& f) {
             // 1 MB over 30 s is 266,667 bit/s, less 1.5 % is 262,667. Nothing is taken off for
             // sound, although "-b:a 128k" stays in the text.
             s.grpRateMode = rmFileSize;
             s.edtTargetSize = "1";
             f.HasAudio = false;
         },
         " -b:a 128k" + Q + " -b:v 262k -c:v libx264 -pix_fmt yuv420p -sn", true},
        {"size with VP9: two passes, never in realtime mode (it has no second pass)",
         [](S& s, F&) {
             // 262,667 less 128,000 is 134,667 bit/s, written as 134k: the rate is rounded down,
             // since rounding up could pass the wanted size.
             s.grpRateMode = rmFileSize;
             s.grpVideoCodec = vcVP9;
             s.edtTargetSize = "1";
         },
         " -b:a 128k  -deadline good -cpu-used 5  -max_muxing_queue_size 99999 -b:v 134k "
         "-c:v libvpx-vp9 -pix_fmt yuv420p -sn",
         true},
        {"size with AV1: one pass",
         [](S& s, F&) {
             s.grpRateMode = rmFileSize;
             s.grpVideoCodec = vcAV1;
             s.edtTargetSize = "1";
         },
         " -b:a 128k  -preset 12  -max_muxing_queue_size 99999 -b:v 134k -c:v libsvtav1 "
         "-pix_fmt yuv420p -sn"},
        {"size of an audio-only format sets the audio bit rate",
         [](S& s, F&) {
             // With no video to share with, the whole 262k goes to the sound; the video rate stays
             // as in bit rate mode.
             s.grpRateMode = rmFileSize;
             s.grpFormats = fmtMP3;
             s.edtTargetSize = "1";
         },
         " -b:a 262k" + Q + " -b:v   1500000 -sn"},
        {"size: not a number",
         [](S& s, F&) {
             s.grpRateMode = rmFileSize;
             s.edtTargetSize = "25MB";
         },
         ""},
        {"size: too small for the sound",
         [](S& s, F&) {
             // 0.4 MB over 30 s is about 105,000 bit/s after the container's share, less than the
             // 128,000 the sound needs, so nothing is left for the video.
             s.grpRateMode = rmFileSize;
             s.edtTargetSize = "0.4";
         },
         ""},
        {"size: the length is unknown",
         [](S& s, F& f) {
             // Without a length there is nothing to divide the size by, so the build is refused.
             s.grpRateMode = rmFileSize;
             f.Duration = 0;
         },
         ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        SourceFileFacts f = Source();
        r.setup(s, f);
        const FakeEnvironment e = Muxers();
        if (r.options.empty()) {
            // Only the throw is checked here: these refusals come from the size or the length, not
            // from a codec the format cannot hold.
            EXPECT_THROW(OutputOptions(s, f, nullptr, e, {}), BuildError);
            continue;
        }
        const engine::TOutputOptions out = OutputOptions(s, f, nullptr, e, {});
        EXPECT_EQ(out.Options, r.options);
        EXPECT_EQ(out.TwoPass, r.twoPass);
    }
}

// The first field of the hardware answer is the encoder and the last is the note that explains why
// none was found; the note must reach the caller with the options.
TEST(CodecRules, HardwareFallbackCarriesItsNote) {
    ConversionSettings s;
    s.grpVideoCodec = vcHardware;
    FakeEnvironment e;
    e.hardware = {{}, {}, "nothing works"};
    EXPECT_EQ(OutputOptions(s, Source(), nullptr, e, {}).Note, "nothing works");
    e.hardware = {"h264_qsv", {}, {}};
    EXPECT_EQ(OutputOptions(s, Source(), nullptr, e, {}).Note, "");
    // Other choices carry no note.
    s.grpVideoCodec = vcX264;
    // The environment offers its note again, so an empty result shows that it is ignored when
    // hardware encoding was not chosen.
    e.hardware = {{}, {}, "nothing works"};
    EXPECT_EQ(OutputOptions(s, Source(), nullptr, e, {}).Note, "");
}

// Sizes are decimal megabytes, so "25" is 25,000,000 bytes, and -1 marks text that cannot be used.
// Zero, exponents and a decimal comma are turned down; spaces around the number are not.
TEST(RateControl, SizesAndLengths) {
    const struct {
        const char* text;
        int64_t bytes;
    } sizes[] = {{"25", 25000000}, {" 1.5 ", 1500000}, {"0.001", 1000}, {"0", -1},   {"", -1},
                 {"-3", -1},       {"1e3", -1},        {"2,5", -1},     {"abc", -1}, {"1.2.3", -1}};
    for (const auto& r : sizes)
        EXPECT_EQ(TargetSizeBytes(r.text), r.bytes) << r.text;

    ConversionSettings s;
    SourceFileFacts f = Source();
    EXPECT_EQ(OutputDuration(s, f), 30000000);
    s.chkCutClip = {true, true};
    s.FStartTime = 1000000;
    s.FEndTime = 3500000;
    EXPECT_EQ(OutputDuration(s, f), 2500000);
    // The start and end times are still set, but both flags must be true for the cut to count.
    s.chkCutClip = {true, false}; // a cut that does not apply
    EXPECT_EQ(OutputDuration(s, f), 30000000);
}

// The forecast turns the size calculation round: bit rates times length, divided by 0.985 for the
// container. The steps share one settings object, so each builds on the values left by those
// before it.
TEST(RateControl, ExpectedSizeBeforeStart) {
    ConversionSettings s;
    SourceFileFacts f = Source();
    // The source's 1.5 Mbit/s and 128 kbit/s for 30 s, and what the container adds.
    ExpectedSize e = ExpectedOutputSize(s, f);
    ASSERT_TRUE(e.known);
    EXPECT_EQ(e.videoBitRate, 1500000);
    // 1,628,000 bit/s for 30 s is 6,105,000 bytes, or about 6,197,970 with the container; the
    // tolerance of 2 allows for rounding.
    EXPECT_NEAR(e.bytes, 1628000 * 30 / 8 / 0.985, 2);
    s.edtVideoBitRate = "500";
    e = ExpectedOutputSize(s, f);
    EXPECT_NEAR(e.bytes, 628000 * 30 / 8 / 0.985, 2);
    // The 500 typed above is still set but no longer counts: the forecast is the wanted size
    // itself, and its video rate must equal the one PlanForSize works out.
    s.grpRateMode = rmFileSize;
    s.edtTargetSize = "10";
    e = ExpectedOutputSize(s, f);
    ASSERT_TRUE(e.known);
    EXPECT_EQ(e.bytes, 10000000);
    EXPECT_EQ(e.videoBitRate, PlanForSize(s, f, false, 128000).videoBitRate);
    s.edtTargetSize = "x";
    EXPECT_FALSE(ExpectedOutputSize(s, f).known);
    // At constant quality the size depends on the picture, so no forecast is given.
    s.grpRateMode = rmQuality;
    EXPECT_FALSE(ExpectedOutputSize(s, f).known);
    // Back to bit rate mode, which gave a forecast earlier, so the missing length is the one
    // reason left for having none.
    s.grpRateMode = rmBitRate;
    f.Duration = 0;
    EXPECT_FALSE(ExpectedOutputSize(s, f).known);
}
