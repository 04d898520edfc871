// "不转换": the option texts of copied streams, and the files a format cannot take them into.

#include "ArgumentBuilder.h"
#include "FakeEnvironment.h"
#include "RealBuildEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mc;

namespace {

// Checks what OutputOptions returns when the video, the audio or both are copied instead of
// encoded: the option text, the output name and the hook flags, and the BuildError thrown when a
// copied codec does not fit the format. The tests start from default ConversionSettings and change
// a few fields. FakeEnvironment supplies the processor count and the muxers' answers, and one test
// asks RealBuildEnvironment directly. The values in Source() matter to the expected texts: its bit
// rate matches the one in kVideoPiece, and its name is the stem of the output names.
SourceFileFacts Source() {
    SourceFileFacts f;
    f.FileName = "/video/holiday.mkv";
    f.Width = 1280;
    f.Height = 720;
    f.VideoBitRate = 1500000;
    f.VideoCodec = "h264";
    f.AudioCodec = "aac";
    return f;
}

// Every setting that changes the picture, as far as the dialog offers it.
void ChangeThePicture(ConversionSettings& s) {
    // None of these values may reach the expected text of the row that calls this and copies the
    // video; that text is the same as for a plain copy.
    s.cboFrameSize = 7;
    s.grpFrameRate = 2;
    s.grpAspectRatio = 2;
    s.edtVideoBitRate = "800";
    s.ComboSpeed = 4;
    s.chkCrop.checked = true;
    s.edtCropTop = "8";
    s.chkPad.checked = true;
    s.edtPadLeft = "4";
    s.chkVertFlip.checked = s.chkHoriFlip.checked = s.chkNegate.checked = true;
    s.chkDeinterlace.checked = s.chkRotate.checked = s.chkHue.checked = true;
    s.chkWaterMark.checked = true;
    // With the video copied, both hook flags must come out false although they are set here, which
    // gives the hook checks at the end of the row loop something to prove.
    s.chkVideoInputHook.checked = s.chkVideoOutputHook.checked = true;
}

// Every setting that changes the sound.
void ChangeTheSound(ConversionSettings& s) {
    // Both rows that call this copy the audio, so neither 96 nor a volume, channel or rate option
    // may show up in their texts.
    s.edtAudioBitRate = "96";
    s.chkAudioVolume.checked = true;
    s.edtAudioVolume = "512";
    s.grpAudioChannels = 1;
    s.grpAudioSampleRate = 3;
    s.chkAudioHook.checked = true;
}

// The same index means copy in grpVideoCodec and in grpAudioCodec, so rows can set both in one
// chained assignment.
constexpr int kCopy = kCopyCodecIndex;
// The piece of the video encoder as the first piece of the text (its own blank after the one of
// AppendOption).
const std::string kVideoPiece = "  -preset ultrafast  -max_muxing_queue_size 99999 -b:v   1500000";

} // namespace

// Texts are compared whole, with their blanks and order, so an extra option fails a row as surely
// as a missing one. Copying the video drops -preset and -b:v, copying the audio drops -b:a, and
// -max_muxing_queue_size stays in every row.
TEST(StreamCopy, CopiedStreamsGetNoEncoderOptions) {
    using S = ConversionSettings;
    struct Row {
        const char* name;
        std::function<void(S&, FakeEnvironment&)> setup;
        std::string options;
        std::string fileName = ""; // empty: not checked
    };
    // Times are in microseconds: 12500000 - 2000000 = 10500000, which is the "-t 10.5" of the row
    // that uses this cut. The start itself is not in that text, as it belongs to the input
    // options.
    auto cut = [](S& s) {
        s.chkCutClip = {true, true};
        s.FStartTime = 2000000;
        s.FEndTime = 12500000;
    };
    const Row rows[] = {
        {"video copied, MP4", [](S& s, auto&) { s.grpVideoCodec = kCopy; },
         " -b:a 128k -max_muxing_queue_size 99999 -c:v copy -sn", "/video/holiday_(new).mp4"},
        {"video copied: no size, rate, aspect, filters, watermarks, threads",
         [](S& s, FakeEnvironment& e) {
             ChangeThePicture(s);
             s.grpVideoCodec = kCopy;
             // Eight processors give "-threads 8" where libx264 encodes, as in the MKV row with
             // only the audio copied; a copied video must not get it.
             e.processors = 8;
         },
         " -b:a 128k -max_muxing_queue_size 99999 -c:v copy -sn"},
        {"audio copied: no bit rate, volume, channels, rate, sample format",
         [](S& s, auto&) {
             ChangeTheSound(s);
             s.grpAudioCodec = kCopy;
         },
         kVideoPiece + " -c:a copy -sn"},
        {"audio copied in an MP3 file with the hook: no sample format",
         [](S& s, auto&) {
             ChangeTheSound(s);
             s.grpAudioCodec = kCopy;
             // Only the audio is set to copy, so the video piece stays in the text even for MP3.
             s.grpFormats = fmtMP3;
         },
         kVideoPiece + " -c:a copy -sn", "/video/holiday_(new).mp3"},
        {"both copied, the cut stays",
         [&](S& s, auto&) {
             cut(s);
             s.grpVideoCodec = s.grpAudioCodec = kCopy;
         },
         " -max_muxing_queue_size 99999 -t 10.5 -c:a copy -c:v copy -sn"},
        {"MKV copies instead of encoding with x264",
         [](S& s, FakeEnvironment& e) {
             s.grpFormats = fmtMKV;
             s.grpVideoCodec = kCopy;
             e.processors = 8;
         },
         " -b:a 128k -max_muxing_queue_size 99999 -c:v copy -sn", "/video/holiday_(new).mkv"},
        {"MKV with the audio copied still encodes the video",
         [](S& s, FakeEnvironment& e) {
             s.grpFormats = fmtMKV;
             s.grpAudioCodec = kCopy;
             // The counterpart of the row before: the video is still encoded, so libx264, its
             // thread count and the pixel format all come back.
             e.processors = 8;
         },
         kVideoPiece + " -c:a copy -c:v libx264 -threads 8 -pix_fmt yuv420p -sn"},
        {"iPod: neither its size nor its frame rate",
         [](S& s, auto&) {
             // With both streams copied nothing in the options tells iPod from plain MP4; the
             // format shows only in the "_ipod" of the file name.
             s.grpFormats = fmtIPod;
             s.grpVideoCodec = s.grpAudioCodec = kCopy;
         },
         " -max_muxing_queue_size 99999 -c:a copy -c:v copy -sn", "/video/holiday_(new)_ipod.mp4"},
        {"PSP keeps its muxer",
         [](S& s, auto&) {
             // "-f psp" picks the container and not an encoder setting, so copying both streams
             // must not remove it.
             s.grpFormats = fmtPSP;
             s.grpVideoCodec = s.grpAudioCodec = kCopy;
         },
         " -max_muxing_queue_size 99999 -f psp -c:a copy -c:v copy -sn"},
        {"3GP with the audio copied: its picture size, not its sound settings",
         [](S& s, auto&) {
             // The scale filter belongs to the encoded picture and stays, while the 12.2k, mono
             // and 8000 Hz settings of 3GP go with the copied sound.
             s.grpFormats = fmt3GP;
             s.grpAudioCodec = kCopy;
         },
         kVideoPiece + " -c:a copy -vf \"scale=128:96\" -sn"},
        {"3GP with the video copied: its sound settings, not its size",
         [](S& s, auto&) {
             // The text holds -b:a twice, the general 128k first and the 12.2k of 3GP after it,
             // and the comparison pins that order.
             s.grpFormats = fmt3GP;
             s.grpVideoCodec = kCopy;
         },
         " -b:a 128k -max_muxing_queue_size 99999 -b:a 12.2k -ac 1 -ar 8000 -c:v copy -sn"},
        {"FLV with the audio copied keeps the source's sample rate",
         [](S& s, auto&) {
             // No -ar may appear here, because a copied stream cannot be resampled.
             s.grpFormats = fmtFLV;
             s.grpAudioCodec = kCopy;
         },
         kVideoPiece + " -c:a copy -sn"},
        {"WebM with the video copied encodes the sound as WebM does",
         [](S& s, auto&) {
             s.grpFormats = fmtWebM;
             s.grpVideoCodec = kCopy;
         },
         " -b:a 128k -max_muxing_queue_size 99999 -f webm -c:a libvorbis -c:v copy -sn"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Settings and environment are new for each row, so nothing a setup changed leaks into the
        // next one.
        ConversionSettings s;
        FakeEnvironment e;
        r.setup(s, e);
        const engine::TOutputOptions out = OutputOptions(s, Source(), nullptr, e, {});
        EXPECT_EQ(out.Options, r.options);
        if (!r.fileName.empty()) {
            EXPECT_EQ(out.FileName, r.fileName);
        }
        // Hooks need decoded frames: none for a copied stream, the other keeps its own.
        EXPECT_EQ(out.VideoInputHook, s.chkVideoInputHook.checked && !s.VideoCopied());
        EXPECT_EQ(out.VideoOutputHook, s.chkVideoOutputHook.checked && !s.VideoCopied());
        // The expected flag is worked out from the settings after setup. In the two rows that call
        // ChangeTheSound the hook is checked but the audio is copied, so it must be false.
        EXPECT_EQ(out.AudioOutputHook, s.chkAudioHook.checked && !s.AudioCopied());
    }
}

// A start of 9960000 microseconds becomes 9.96 seconds, without trailing zeros, even with both
// streams copied. The end point does not show in the input options.
TEST(StreamCopy, TheCutStartStaysInTheInputOptions) {
    ConversionSettings s;
    s.grpVideoCodec = s.grpAudioCodec = kCopy;
    s.chkCutClip = {true, true};
    s.FStartTime = 9960000;
    s.FEndTime = 20000000;
    EXPECT_EQ(InputOptions(s, Source()).Options, " -ss 9.96");
}

// Each row gives the fake environment its muxer answers, then expects OutputOptions either to
// return or to throw a BuildError whose message names the stream, the codec and the format.
TEST(StreamCopy, AFormatThatCannotHoldACopiedStreamRefusesTheFile) {
    using Fit = CodecFit;
    struct Row {
        const char* name;
        int format;
        bool copyVideo, copyAudio;
        std::string videoCodec, audioCodec;
        // Keyed by container and codec. The container is the muxer name where the format sets one
        // ("webm"), else the file ending (".mp4"). A pair that is not listed must not lead to a
        // refusal, as the AVI row with its empty map shows.
        std::map<std::pair<std::string, std::string>, Fit> fits;
        const char* refusalNames; // "" when the file is taken; else words the reason holds
    };
    // Several rows plant a DoesNotFit for a stream that is not copied or not kept, such as h264 in
    // the MP3 row and both codecs in the last one. Acting on such an answer would refuse the file
    // and fail the row.
    const Row rows[] = {
        {"H.264 into MP4",
         fmtMP4,
         true,
         true,
         "h264",
         "aac",
         {{{".mp4", "h264"}, Fit::Fits}, {{".mp4", "aac"}, Fit::Fits}},
         ""},
        {"H.264 into WebM (its muxer)",
         fmtWebM,
         true,
         false,
         "h264",
         "aac",
         {{{"webm", "h264"}, Fit::DoesNotFit}},
         "video h264 WebM"},
        {"the audio of WebM is encoded, only the video matters",
         fmtWebM,
         true,
         false,
         "vp8",
         "pcm_s16le",
         {{{"webm", "vp8"}, Fit::Fits}, {{"webm", "pcm_s16le"}, Fit::DoesNotFit}},
         ""},
        {"PCM sound copied into MP4",
         fmtMP4,
         false,
         true,
         "h264",
         "pcm_s16le",
         {{{".mp4", "pcm_s16le"}, Fit::DoesNotFit}},
         "audio pcm_s16le MP4"},
        {"a muxer that cannot tell lets the conversion find out",
         fmtAVI,
         true,
         true,
         "hevc",
         "opus",
         {},
         ""},
        {"no video stream to copy", fmtWebM, true, false, "", "aac", {}, ""},
        {"an audio-only format drops the video it would copy",
         fmtMP3,
         true,
         true,
         "h264",
         "mp3",
         {{{".mp3", "h264"}, Fit::DoesNotFit}, {{".mp3", "mp3"}, Fit::Fits}},
         ""},
        {"the sound of an audio-only format is looked at",
         fmtWAV,
         true,
         true,
         "h264",
         "opus",
         {{{".wav", "opus"}, Fit::DoesNotFit}},
         "audio opus WAV"},
        {"not copied: nothing is asked",
         fmtWebM,
         false,
         false,
         "h264",
         "aac",
         {{{"webm", "h264"}, Fit::DoesNotFit}, {{"webm", "aac"}, Fit::DoesNotFit}},
         ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        s.grpFormats = r.format;
        if (r.copyVideo)
            s.grpVideoCodec = kCopy;
        if (r.copyAudio)
            s.grpAudioCodec = kCopy;
        SourceFileFacts f = Source();
        f.VideoCodec = r.videoCodec;
        f.AudioCodec = r.audioCodec;
        FakeEnvironment e;
        e.fits = r.fits;
        const std::string expected = r.refusalNames;
        try {
            OutputOptions(s, f, nullptr, e, {});
            // Returning without an error is right only for rows with no refusal words.
            EXPECT_EQ(expected, "") << "taken";
        } catch (const BuildError& err) {
            // A refusal of a row that should be taken ends the whole test here, so the rows after
            // it are not run.
            ASSERT_NE(expected, "") << err.what();
            const std::string why = err.what();
            // Splits the expected words at single blanks. For "video h264 WebM" the ends are 5, 10
            // and 15, giving the three words, and then at = 16 stops the loop.
            for (size_t at = 0, end; at < expected.size(); at = end + 1) {
                // The last word has no blank after it, so find returns npos and min turns that
                // into the length. Without min, end + 1 would wrap to 0 and the loop would never
                // finish.
                end = std::min(expected.find(' ', at), expected.size());
                const std::string word = expected.substr(at, end - at);
                EXPECT_NE(why.find(word), std::string::npos) << word << " in: " << why;
            }
        }
    }
}

// No muxer answer is set up here, so the refusal has to come from the DVD format itself.
TEST(StreamCopy, DvdEncodesToItsStandardAndTakesNoCopy) {
    FakeEnvironment e;
    // The first pass copies only the video, the second only the audio; either one alone must be
    // refused.
    for (const bool video : {true, false}) {
        ConversionSettings s;
        s.grpFormats = fmtDVD;
        (video ? s.grpVideoCodec : s.grpAudioCodec) = kCopy;
        EXPECT_THROW(OutputOptions(s, Source(), nullptr, e, {}), BuildError) << video;
    }
}

TEST(StreamCopy, TheMuxersAnswerThroughTheRealEnvironment) {
    const RealBuildEnvironment env;
    struct Row {
        const char* muxer;
        const char* name;
        const char* codec;
        CodecFit fit;
    };
    // An empty muxer leaves the choice to the ending of the name. An ending or codec that is not
    // known gives Unknown and not DoesNotFit, and that difference matters because Unknown lets a
    // conversion go ahead.
    const Row rows[] = {
        {"", "/o/a_(new).mp4", "h264", CodecFit::Fits},
        {"", "/o/a_(new).mkv", "hevc", CodecFit::Fits},
        {"webm", "/o/a_(new).webm", "h264", CodecFit::DoesNotFit},
        {"webm", "/o/a_(new).webm", "opus", CodecFit::Fits},
        {"", "/o/a_(new).mp4", "pcm_s16le", CodecFit::DoesNotFit},
        {"", "/o/a_(new).unknown-ending", "h264", CodecFit::Unknown},
        {"", "/o/a_(new).mp4", "no-such-codec", CodecFit::Unknown},
        // One question for copied codecs and for encoders, with a whole name or its ending.
        {"", ".mp4", "libx264", CodecFit::Fits},
        {"webm", ".webm", "libx264", CodecFit::DoesNotFit},
        // The MOV muxer's table lists VP9, but its header refuses it, copied or encoded.
        {"", "/o/a_(new).mov", "vp9", CodecFit::DoesNotFit},
        {"", ".mov", "libvpx-vp9", CodecFit::DoesNotFit},
    };
    for (const auto& r : rows)
        EXPECT_EQ(int(env.FormatHoldsCodec(r.muxer, r.name, r.codec)), int(r.fit))
            << r.name << " " << r.codec;
}

TEST(StreamCopy, ACopiedVideoMissesNoWatermark) {
    // "水印" checked with nothing to draw refuses an encoded video, not a copied one, which
    // gets no watermark at all.
    FakeEnvironment e;
    ConversionSettings s;
    s.chkWaterMark.checked = true;
    s.EditWaterPicPath = "/pictures/gone.png";
    // An empty reason means nothing is missing, so the encoded video must get a text here.
    EXPECT_NE(MissingWatermarkReason(s, Source(), nullptr, e), "");
    // Only the codec changes between the two calls, so the empty answer that follows is due to the
    // copy alone.
    s.grpVideoCodec = kCopy;
    EXPECT_EQ(MissingWatermarkReason(s, Source(), nullptr, e), "");
}
