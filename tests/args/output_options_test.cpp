// Output and input option texts: the worked examples and edge cases, to the character.

#include "ArgumentBuilder.h"
#include "FakeEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mc;

namespace {

// The name matters as much as the numbers: the expected output names take its folder and base
// name, add _(new) and replace the .avi extension. The bit rate reappears in plain bits per second
// in the shared prefix P.
SourceFileFacts Source() {
    SourceFileFacts f;
    f.FileName = "/video/holiday.avi";
    f.Width = 1280;
    f.Height = 720;
    f.VideoBitRate = 1500000;
    return f;
}

// The first two pieces with all defaults and a 1.5 Mbit/s source.
const std::string P = " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v   1500000";

// One case: what to change, the complete option text and, where it matters, the output name. The
// text is compared whole, so an extra blank or a moved option fails the row.
struct OutRow {
    const char* name;
    std::function<void(ConversionSettings&, SourceFileFacts&, FakeEnvironment&)> setup;
    std::string options;
    // The default lets rows that do not care about the name leave the last value out.
    std::string fileName = ""; // empty: not checked
};

} // namespace

// Each row changes a few settings from their defaults and checks the whole line, so it also pins
// the order: bit rates and preset first, then cut and target, -sn after the codecs and filters,
// and the sample format last.
TEST(OutputOptions, WorkedExamplesAndEdgeCases) {
    using S = ConversionSettings;
    using F = SourceFileFacts;
    using E = FakeEnvironment;
    // A typed video bit rate is used as kilobits with a k. Text that is empty, negative or starts
    // with 0 falls back to the source's rate, which is written in bits and after three blanks, so
    // the two forms are easy to tell apart.
    const OutRow rows[] = {
        {"all defaults", [](S&, F&, E&) {}, P + " -sn", "/video/holiday_(new).mp4"},
        {"iPod, 800k, medium",
         [](S& s, F&, E&) {
             // iPod brings its own codecs, a 320x240 scale and, with no frame rate chosen,
             // 15000/1001.
             s.grpFormats = fmtIPod;
             s.edtVideoBitRate = "800";
             s.ComboSpeed = 4;
         },
         " -b:a 128k  -preset medium  -max_muxing_queue_size 99999 -b:v 800k -r 15000/1001"
         " -c:a aac -astrict experimental -c:v mpeg4 -vf \"scale=320:240\" -sn",
         "/video/holiday_(new)_ipod.mp4"},
        {"video bit rate 0800 keeps the source's", [](S& s, F&, E&) { s.edtVideoBitRate = "0800"; },
         P + " -sn"},
        {"empty video bit rate", [](S& s, F&, E&) { s.edtVideoBitRate = ""; }, P + " -sn"},
        {"negative video bit rate", [](S& s, F&, E&) { s.edtVideoBitRate = "-5"; }, P + " -sn"},
        {"video bit rate 800", [](S& s, F&, E&) { s.edtVideoBitRate = "800"; },
         " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v 800k -sn"},
        {"video bit rate 1", [](S& s, F&, E&) { s.edtVideoBitRate = "1"; },
         " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v 1k -sn"},
        {"no video stream",
         [](S& s, F& f, E&) {
             // The missing rate of -1 is not filtered out; it goes into the text as it is.
             f.VideoBitRate = -1;
             s.FVideoStreamIndex = -1;
         },
         " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v   -1 -sn"},
        {"empty audio bit rate", [](S& s, F&, E&) { s.edtAudioBitRate = ""; },
         " -b:a k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v   1500000 -sn"},
        {"no speed item, other muxing",
         [](S& s, F&, E&) {
             // With no item chosen the option name stays but its value is empty, so three blanks
             // follow -preset.
             s.ComboSpeed = -1;
             s.muxing = "1024";
         },
         " -b:a 128k  -preset   -max_muxing_queue_size 1024 -b:v   1500000 -sn"},
        {"MKV with DivX, one processor",
         [](S& s, F&, E&) {
             s.grpFormats = fmtMKV;
             // MKV takes libx264 even though DivX is chosen. AVI with the same choice gets mpeg4
             // with the DIVX tag.
             s.grpVideoCodec = 1;
         },
         P + " -c:v libx264 -pix_fmt yuv420p -sn", "/video/holiday_(new).mkv"},
        {"MKV, eight processors",
         [](S& s, F&, E& e) {
             s.grpFormats = fmtMKV;
             // Above one processor a -threads option appears between the codec and the pixel
             // format; with one it is left out.
             e.processors = 8;
         },
         P + " -c:v libx264 -threads 8 -pix_fmt yuv420p -sn"},
        {"AVI with DivX",
         [](S& s, F&, E&) {
             s.grpFormats = fmtAVI;
             // With no frame rate chosen, this pair of format and codec adds 15000/1001 after its
             // codec options.
             s.grpVideoCodec = 1;
         },
         P + " -c:v mpeg4 -tag:v DIVX -vstrict unofficial -r 15000/1001 -sn",
         "/video/holiday_(new).avi"},
        {"AVI with DivX at 25 fps",
         [](S& s, F&, E&) {
             s.grpFormats = fmtAVI;
             s.grpVideoCodec = 1;
             // A chosen rate is written before the codec and takes the place of that fallback, so
             // -r appears once.
             s.grpFrameRate = 2;
         },
         P + " -r 25 -c:v mpeg4 -tag:v DIVX -vstrict unofficial -sn"},
        {"X264 on one processor", [](S& s, F&, E&) { s.grpVideoCodec = 3; },
         P + " -c:v libx264 -pix_fmt yuv420p -sn"},
        {"X264 on eight processors with a filter",
         [](S& s, F&, E& e) {
             s.grpVideoCodec = 3;
             // The filter goes between the codec and -threads.
             s.chkVertFlip.checked = true;
             e.processors = 8;
         },
         P + " -c:v libx264 -vf \"vflip\" -threads 8 -pix_fmt yuv420p -sn"},
        // "QSV" is the hardware encoder the machine's test encode found, else x264.
        {"QSV: no hardware encoder works, x264 instead",
         [](S& s, F&, E& e) {
             // Item 4 asks the environment for a hardware encoder. It has none here, so the result
             // equals that of plain X264.
             s.grpVideoCodec = 4;
             e.processors = 8;
         },
         P + " -c:v libx264 -threads 8 -pix_fmt yuv420p -sn"},
        {"QSV: the machine's QSV",
         [](S& s, F&, E& e) {
             s.grpVideoCodec = 4;
             s.ComboSpeed = 0;
             e.processors = 8;
             // The first value is the encoder's name. It brings its own preset names and the nv12
             // pixel format, and no -threads in spite of eight processors.
             e.hardware = {"h264_qsv", "", ""};
         },
         " -b:a 128k  -preset veryfast  -max_muxing_queue_size 99999 -b:v   1500000 -c:v "
         "h264_qsv -pix_fmt nv12 -sn"},
        {"QSV: NVENC, at the slowest speed",
         [](S& s, F&, E& e) {
             s.grpVideoCodec = 4;
             // NVENC has its own preset scale, so speed item 8 becomes p7 there.
             s.ComboSpeed = 8;
             e.hardware = {"h264_nvenc", "", ""};
         },
         " -b:a 128k  -preset p7  -max_muxing_queue_size 99999 -b:v   1500000 -c:v h264_nvenc "
         "-pix_fmt yuv420p -sn"},
        {"QSV: VAAPI on a render node uploads the filtered frames",
         [](S& s, F&, E& e) {
             s.grpVideoCodec = 4;
             s.chkVertFlip.checked = true;
             // The second value is the device, which must be named before the codec. VAAPI gets no
             // -preset. Its encoder takes frames from graphics memory, so the conversion to nv12
             // and the upload have to end the chain, after vflip.
             e.hardware = {"h264_vaapi", "/dev/dri/renderD129", ""};
         },
         " -b:a 128k   -max_muxing_queue_size 99999 -b:v   1500000 -vaapi_device "
         "/dev/dri/renderD129 -c:v h264_vaapi -vf \"vflip,format=nv12,hwupload\" -sn"},
        {"XviD", [](S& s, F&, E&) { s.grpVideoCodec = 2; }, P + " -c:v libxvid -sn"},
        {"OGG replaces both codecs",
         [](S& s, F&, E&) {
             s.grpFormats = fmtOGG;
             // Both chosen codecs are valid elsewhere in this table; OGG overrides them with its
             // own pair, so no libx264 or libmp3lame may appear.
             s.grpVideoCodec = 3;
             s.grpAudioCodec = 4;
         },
         P + " -c:a libvorbis -c:v libtheora -sn", "/video/holiday_(new).ogg"},
        {"WebM with stereo",
         [](S& s, F&, E&) {
             s.grpFormats = fmtWebM;
             // The channel count is a free choice that WebM keeps, unlike the codecs, which the
             // format sets.
             s.grpAudioChannels = 2;
         },
         P + " -f webm -ac 2 -c:a libvorbis -c:v libvpx -sn", "/video/holiday_(new).webm"},
        {"audio codec MP3", [](S& s, F&, E&) { s.grpAudioCodec = 4; }, P + " -c:a libmp3lame -sn"},
        {"audio codec AAC", [](S& s, F&, E&) { s.grpAudioCodec = 1; },
         P + " -c:a aac -astrict experimental -sn"},
        {"audio codec FLAC", [](S& s, F&, E&) { s.grpAudioCodec = 3; }, P + " -c:a flac -sn"},
        {"audio codec AC3", [](S& s, F&, E&) { s.grpAudioCodec = 2; }, P + " -c:a ac3 -sn"},
        {"FLV at 8000 Hz",
         [](S& s, F&, E&) {
             s.grpFormats = fmtFLV;
             // FLV does not take 8000 Hz, so the choice is replaced by 44100, the same as for the
             // automatic setting. The rows for 22050 and 11025 show that rates it supports are
             // kept.
             s.grpAudioSampleRate = 1;
         },
         P + " -ar 44100 -sn", "/video/holiday_(new).flv"},
        {"FLV automatic rate", [](S& s, F&, E&) { s.grpFormats = fmtFLV; }, P + " -ar 44100 -sn"},
        {"FLV at 22050 Hz",
         [](S& s, F&, E&) {
             s.grpFormats = fmtFLV;
             s.grpAudioSampleRate = 3;
         },
         P + " -ar 22050 -sn"},
        {"SWF like FLV",
         [](S& s, F&, E&) {
             s.grpFormats = fmtSWF;
             s.grpAudioSampleRate = 2;
         },
         P + " -ar 11025 -sn", "/video/holiday_(new).swf"},
        {"MP4 at 22050 Hz, 30 fps, mono",
         [](S& s, F&, E&) {
             // Set in another order than written: the text has channels, sample rate and frame
             // rate in that sequence.
             s.grpAudioSampleRate = 3;
             s.grpFrameRate = 3;
             s.grpAudioChannels = 1;
         },
         P + " -ac 1 -ar 22050 -r 30 -sn"},
        {"PSP with 25 fps",
         [](S& s, F&, E&) {
             s.grpFormats = fmtPSP;
             // PSP ignores the chosen 25 fps and writes 15000/1001. The iPod row below keeps 25,
             // so the two formats cannot share one rule.
             s.grpFrameRate = 2;
         },
         P + " -f psp -ar 24000 -r 15000/1001 -c:a aac -astrict experimental -c:v mpeg4"
             " -vf \"scale=320:240\" -sn",
         "/video/holiday_(new)_psp.mp4"},
        {"iPod with 25 fps",
         [](S& s, F&, E&) {
             s.grpFormats = fmtIPod;
             s.grpFrameRate = 2;
         },
         P + " -r 25 -c:a aac -astrict experimental -c:v mpeg4 -vf \"scale=320:240\" -sn"},
        {"iPod with an external AAC encoder",
         [](S& s, F&, E& e) {
             s.grpFormats = fmtIPod;
             // libfaac is preferred to libvo_aacenc. With an external encoder the experimental
             // switch of the built-in aac must disappear too.
             e.encoders = {"libfaac", "libvo_aacenc"};
         },
         P + " -r 15000/1001 -c:a libfaac -c:v mpeg4 -vf \"scale=320:240\" -sn"},
        {"3GP", [](S& s, F&, E&) { s.grpFormats = fmt3GP; },
         P + " -b:a 12.2k -ac 1 -ar 8000 -vf \"scale=128:96\" -sn", "/video/holiday_(new).3gp"},
        {"cut 2 s to 12.5 s",
         [](S& s, F&, E&) {
             // The two flags are checked and enabled, and both are needed for a cut.
             s.chkCutClip = {true, true};
             s.FStartTime = 2000000;
             // Times are in microseconds, and -t is a length, not an end: 12.5-2=10.5. The start
             // itself is written by InputOptions as -ss.
             s.FEndTime = 12500000;
         },
         P + " -t 10.5 -sn"},
        {"cut disabled",
         [](S& s, F&, E&) {
             // Ticked but disabled counts as no cut, although both times are set.
             s.chkCutClip = {true, false};
             s.FStartTime = 2000000;
             s.FEndTime = 12500000;
         },
         P + " -sn"},
        {"cut end not after start",
         [](S& s, F&, E&) {
             s.chkCutClip = {true, true};
             s.FStartTime = 2000000;
             // An empty range means the whole file; writing -t 0 would give no output.
             s.FEndTime = 2000000;
         },
         P + " -sn"},
        {"DVD automatic norm",
         [](S& s, F&, E&) {
             s.grpFormats = fmtDVD;
             // The automatic norm writes the bare target dvd, and its label still goes into the
             // file name, as pal and ntsc do.
             s.grpNorm = 0;
         },
         P + " -target dvd -sn", "/video/holiday_(new)_自动_dvd.mpg"},
        {"DVD PAL after the cut, before the rates",
         [](S& s, F&, E&) {
             s.grpFormats = fmtDVD;
             s.chkCutClip = {true, true};
             s.FStartTime = 0;
             // 40000 microseconds is one frame at 25 fps, 0.04 s; a start of 0 is a valid cut.
             s.FEndTime = 40000;
             // A sample rate chosen by hand has to come after -target, whose preset values it is
             // meant to replace.
             s.grpAudioSampleRate = 4;
         },
         P + " -t 0.04 -target pal-dvd -ar 44100 -sn", "/video/holiday_(new)_pal_dvd.mpg"},
        {"DVD NTSC",
         [](S& s, F&, E&) {
             s.grpFormats = fmtDVD;
             s.grpNorm = 2;
         },
         P + " -target ntsc-dvd -sn", "/video/holiday_(new)_ntsc_dvd.mpg"},
        {"volume and aspect",
         [](S& s, F&, E&) {
             s.chkAudioVolume.checked = true;
             // The volume is passed on as typed.
             s.edtAudioVolume = "512";
             s.grpAspectRatio = 2;
         },
         P + " -vol 512 -aspect 16:9 -sn"},
        {"WMA", [](S& s, F&, E&) { s.grpFormats = fmtWMA; }, P + " -vn -c:a wmav2 -sn",
         "/video/holiday_(new).wma"},
        {"WMV", [](S& s, F&, E&) { s.grpFormats = fmtWMV; }, P + " -c:a wmav2 -c:v wmv2 -sn",
         "/video/holiday_(new).wmv"},
        {"RM10", [](S& s, F&, E&) { s.grpFormats = fmtRM10; }, P + " -c:v rv10 -sn",
         "/video/holiday_(new)_rv10.rm"},
        {"RM20", [](S& s, F&, E&) { s.grpFormats = fmtRM20; }, P + " -c:v rv20 -sn",
         "/video/holiday_(new)_rv20.rm"},
        {"MP3 keeps the video pieces", [](S& s, F&, E&) { s.grpFormats = fmtMP3; }, P + " -sn",
         "/video/holiday_(new).mp3"},
        {"M2V", [](S& s, F&, E&) { s.grpFormats = fmtM2V; }, P + " -sn",
         "/video/holiday_(new).m2v"},
        {"audio hook with MP3 output",
         [](S& s, F&, E&) {
             s.grpFormats = fmtMP3;
             // The audio hook makes the encoder's sample format matter: MP3 gets planar 16 bit
             // samples (s16p). This holds even where the MP3 format writes no -c:a.
             s.chkAudioHook.checked = true;
         },
         P + " -sn -sample_fmt s16p"},
        {"audio hook with the MP3 codec",
         [](S& s, F&, E&) {
             // Here the codec, not the output format, calls for s16p.
             s.grpAudioCodec = 4;
             s.chkAudioHook.checked = true;
         },
         P + " -c:a libmp3lame -sn -sample_fmt s16p"},
        {"audio hook with libvo_aacenc",
         [](S& s, F&, E& e) {
             s.grpFormats = fmtPSP;
             s.chkAudioHook.checked = true;
             // This encoder gets interleaved s16 instead of the planar form, while the built-in
             // aac in the next row gets no sample format at all.
             e.encoders = {"libvo_aacenc"};
         },
         P + " -f psp -ar 24000 -r 15000/1001 -c:a libvo_aacenc -c:v mpeg4"
             " -vf \"scale=320:240\" -sn -sample_fmt s16"},
        {"audio hook with AAC: nothing more",
         [](S& s, F&, E&) {
             s.grpAudioCodec = 1;
             s.chkAudioHook.checked = true;
         },
         P + " -c:a aac -astrict experimental -sn"},
        {"frame size item with a name", [](S& s, F&, E&) { s.cboFrameSize = 7; },
         P + " -vf \"scale=640:480\" -sn"},
        {"frame size item without a name", [](S& s, F&, E&) { s.cboFrameSize = 31; },
         P + " -vf \"scale=960:544\" -sn"},
        {"frame size: source size", [](S& s, F&, E&) { s.cboFrameSize = 0; }, P + " -sn"},
        {"custom frame size",
         [](S& s, F&, E&) {
             s.FCustomFrameSizes = {"720x480"};
             // Custom sizes follow the built-in ones: 31 is the last built-in item, so 32 is the
             // first entry of FCustomFrameSizes.
             s.cboFrameSize = 32;
         },
         P + " -vf \"scale=720:480\" -sn"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        SourceFileFacts f = Source();
        FakeEnvironment e;
        r.setup(s, f, e);
        // The null pointer stands for no watermark list; the watermark box is off as well, so any
        // -vf comes from the filter chain alone.
        const engine::TOutputOptions out = OutputOptions(s, f, nullptr, e, {});
        EXPECT_EQ(out.Options, r.options);
        if (!r.fileName.empty()) {
            EXPECT_EQ(out.FileName, r.fileName);
        }
    }
}

// Three of the six hook flags follow their check boxes. The other three stay false even when all
// boxes are ticked.
TEST(OutputOptions, RecordFieldsAndHooks) {
    ConversionSettings s;
    FakeEnvironment e;
    engine::TOutputOptions out = OutputOptions(s, Source(), nullptr, e, {});
    EXPECT_FALSE(out.AudioOutputHook || out.VideoInputHook || out.VideoOutputHook);
    s.chkAudioHook.checked = s.chkVideoInputHook.checked = s.chkVideoOutputHook.checked = true;
    out = OutputOptions(s, Source(), nullptr, e, {});
    EXPECT_TRUE(out.AudioOutputHook && out.VideoInputHook && out.VideoOutputHook);
    EXPECT_FALSE(out.AudioInputHook || out.FrameInputHook || out.FrameOutputHook);
    EXPECT_EQ(out.Presets, "");
    // Fixed for the video hooks, whether one is on or not; the other record fields stay empty or
    // 0.
    EXPECT_EQ(out.VideoHookBitsPixel, 32);
    EXPECT_EQ(out.Tag, 0);
    EXPECT_EQ(out.Data, 0);
}

// Both builders must throw instead of returning half an option line when no format is chosen or
// when DVD has no norm. InputOptions refuses as well, so neither half of a command can be built
// from such settings.
TEST(OutputOptions, RefusesFilesWithoutADefinedOptionText) {
    FakeEnvironment e;
    ConversionSettings noFormat;
    noFormat.grpFormats = -1;
    EXPECT_THROW(OutputOptions(noFormat, Source(), nullptr, e, {}), BuildError);
    EXPECT_THROW(InputOptions(noFormat, Source()), BuildError);
    ConversionSettings dvd;
    dvd.grpFormats = fmtDVD;
    // -target needs a norm. The automatic norm is 0 and valid, so -1 alone means that nothing was
    // chosen.
    dvd.grpNorm = -1;
    // A try block instead of EXPECT_THROW, because the message is checked as well.
    try {
        OutputOptions(dvd, Source(), nullptr, e, {});
        // Without this line a call that throws nothing would pass the test unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const BuildError& err) {
        EXPECT_NE(std::string(err.what()).find("DVD"), std::string::npos);
    }
    EXPECT_THROW(InputOptions(dvd, Source()), BuildError);
}

// The builder has its own order of preference: libfdk_aac before libaacplus, and that before the
// others. The built-in aac needs no entry in the environment and is the fallback.
TEST(OutputOptions, ChooseAacEncoderTakesTheFirstThatExists) {
    FakeEnvironment e;
    EXPECT_EQ(ChooseAacEncoder(e), "aac");
    // Listed with the preferred one last, so picking the first entry given here would fail.
    e.encoders = {"libvo_aacenc", "libfaac", "libaacplus"};
    EXPECT_EQ(ChooseAacEncoder(e), "libaacplus");
    e.encoders.insert("libfdk_aac");
    EXPECT_EQ(ChooseAacEncoder(e), "libfdk_aac");
}

// These options stand before the input. Their order is demuxer, seek position, then -vn. The -vn
// for audio formats is decided here, which is why the output text for MP3 can keep its video
// pieces.
TEST(InputOptions, SeekStartAndAudioOnlyFormats) {
    struct Row {
        const char* name;
        std::function<void(ConversionSettings&, SourceFileFacts&)> setup;
        const char* options;
    };
    // Ticks and enables the cut and takes both times in microseconds. Rows that want it off must
    // clear a flag after the call.
    auto cut = [](ConversionSettings& s, int64_t start, int64_t end) {
        s.chkCutClip = {true, true};
        s.FStartTime = start;
        s.FEndTime = end;
    };
    const Row rows[] = {
        {"no cut, video format", [](auto&, auto&) {}, ""},
        {"WAV without a cut", [](auto& s, auto&) { s.grpFormats = fmtWAV; }, " -vn"},
        {"every audio-only format", [](auto& s, auto&) { s.grpFormats = fmtAAC; }, " -vn"},
        {"AC3", [](auto& s, auto&) { s.grpFormats = fmtAC3; }, " -vn"},
        {"MP2", [](auto& s, auto&) { s.grpFormats = fmtMP2; }, " -vn"},
        {"WMA", [](auto& s, auto&) { s.grpFormats = fmtWMA; }, " -vn"},
        {"M1V is video", [](auto& s, auto&) { s.grpFormats = fmtM1V; }, ""},
        {"end equals start", [&](auto& s, auto&) { cut(s, 5000000, 5000000); }, ""},
        {"unchecked",
         [&](auto& s, auto&) {
             cut(s, 1000000, 2000000);
             s.chkCutClip.checked = false;
         },
         ""},
        {"disabled",
         [&](auto& s, auto&) {
             cut(s, 1000000, 2000000);
             // Enabled is tested apart from checked, as in the output options; the two must agree,
             // or -ss and -t would not come as a pair.
             s.chkCutClip.enabled = false;
         },
         ""},
        {"negative first frame time",
         [&](auto& s, auto&) {
             cut(s, 1000000, 2000000);
             // A negative first frame time is taken off the start: 1-(-0.04)=1.04.
             s.FFirstPTS = -40000;
         },
         " -ss 1.04"},
        {"positive first frame time",
         [&](auto& s, auto&) {
             cut(s, 1000000, 2000000);
             // A positive one is ignored, so the start stays at 1 and does not become 0.96.
             s.FFirstPTS = 40000;
         },
         " -ss 1"},
        {"start at 0", [&](auto& s, auto&) { cut(s, 0, 2000000); }, " -ss 0"},
        {"cut from 2 s", [&](auto& s, auto&) { cut(s, 2000000, 12500000); }, " -ss 2"},
        {"MP3 cut from 12.5 s",
         [&](auto& s, auto&) {
             cut(s, 12500000, 20000000);
             s.grpFormats = fmtMP3;
         },
         " -ss 12.5 -vn"},
        {"forced demuxer",
         [&](auto& s, auto& f) {
             // The forced demuxer must come first, as it tells the program how to read the file
             // that the seek applies to.
             f.ForceFormat = "mpegts";
             cut(s, 12500000, 20000000);
             s.grpFormats = fmtWAV;
         },
         " -f mpegts -ss 12.5 -vn"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        SourceFileFacts f = Source();
        r.setup(s, f);
        const engine::TInputOptions in = InputOptions(s, f);
        EXPECT_EQ(in.Options, r.options);
        // The input name is the source's own, without the _(new) of the output.
        EXPECT_EQ(in.FileName, "/video/holiday.avi");
        EXPECT_EQ(in.Presets, "");
        EXPECT_EQ(in.Tag, 0);
        EXPECT_EQ(in.Data, 0);
    }
}

// Numbers must not depend on a fixed count of decimals: trailing zeros and a bare point are
// dropped, and up to 15 significant digits are kept. 123456789012345 microseconds uses all 15.
TEST(NumberText, GeneralDecimalForm) {
    struct Row {
        // FormatSeconds takes microseconds, so 10500000 is written as 10.5.
        int64_t us;
        const char* text;
    };
    const Row rows[] = {
        {10500000, "10.5"},
        {3000000, "3"},
        {40000, "0.04"},
        {0, "0"},
        {-500000, "-0.5"},
        {10, "0.00001"},
        {15, "0.000015"},
        {3000000000LL, "3000"},
        {123456789012345LL, "123456789.012345"},
        {1040000, "1.04"},
        {86399999999LL, "86399.999999"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FormatSeconds(r.us), r.text) << r.us;
    // Below 0.00001 an exponent form is used.
    EXPECT_NE(FormatSeconds(1).find('e'), std::string::npos);
    // Pi/4 as it appears in the rotate filter; a change of precision here would change that text
    // too.
    EXPECT_EQ(FormatGeneral(3.14159265358979 / 4), "0.785398163397448");
    // -3.3 has no exact binary form; 15 digits hide the error that 17 would show.
    EXPECT_EQ(FormatGeneral(-3.3), "-3.3");
    // Sixteen digits long and still without an exponent.
    EXPECT_EQ(FormatGeneral(1e15), "1000000000000000");
}

// The blank is put in front of the option without looking at what is there. A leading blank in the
// option itself therefore gives two, and an empty option still leaves one at the end.
TEST(AppendOption, AlwaysWritesOneBlank) {
    std::string o;
    AppendOption(o, "-sn");
    EXPECT_EQ(o, " -sn");
    AppendOption(o, " -x");
    EXPECT_EQ(o, " -sn  -x");
    AppendOption(o, "");
    EXPECT_EQ(o, " -sn  -x ");
}
