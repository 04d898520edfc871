// Option texts: splitting, and applying them to one input / one output as the ffmpeg program does.
#include "EncoderFrameSize.h"
#include "FilterGraphGuard.h"
#include "OptionParser.h"
#include "OptionText.h"
#include "X265Log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace mc::engine;

namespace {

using Args = std::vector<std::string>;

// Returns the value of the first pair whose key matches. If the parser appended a repeated option
// instead of replacing the earlier pair, the old value would come back here, so the cases where a
// later setting wins also show that the list holds no stale entry in front of the new one.
std::string valueOf(const OptionList& list, const std::string& key) {
    for (const auto& [k, v] : list)
        if (k == key)
            return v;
    // A marker that no option text in these tables uses as a value. Comparing with it proves that
    // an option did not reach a list, for example that -astrict left the video options alone.
    return "<unset>";
}

// Searches for a part of a note, so the cases pin the wording that matters and the rest of a
// message may change. An empty notes list gives false whatever the part is.
bool hasNote(const std::vector<std::string>& notes, const std::string& part) {
    for (const auto& n : notes)
        if (n.find(part) != std::string::npos)
            return true;
    return false;
}

// The table is written in C++ escapes, so read each text once unescaped before judging it. The
// splitter has to follow the Windows rules for backslashes and quotes, where backslashes are
// special just in front of a quote.
TEST(OptionText, SplitsLikeTheCRuntimeCommandLine) {
    struct Case {
        std::string text;
        Args expected;
    };
    // To trace one row: the literal "a\\\\\"b c\"" is the text a\\"b c". Two backslashes before a
    // quote give one backslash, and the quote then opens a quoted part, so the blank does not
    // split and the result is the single argument a\b c. With three backslashes the quote itself
    // would become part of the argument.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" -b:a 128k  -preset ultrafast", {"-b:a", "128k", "-preset", "ultrafast"}},
        {"\t-a\t\tb ", {"-a", "b"}},
        {"-vf \"scale=320:240\" -sn", {"-vf", "scale=320:240", "-sn"}},
        {"-vf \"movie=a b.png [wm]; [in][wm] overlay=10:10 [out]\"",
         {"-vf", "movie=a b.png [wm]; [in][wm] overlay=10:10 [out]"}},
        {"a\\\"b", {"a\"b"}},                         // \" is a literal quote
        {"\"a\\\"b c\"", {"a\"b c"}},                 // also inside quotes
        {"C:\\dir\\file.png", {"C:\\dir\\file.png"}}, // other backslashes stay
        {"a\\\\\"b c\"", {"a\\b c"}}, // 2n backslashes + quote: n backslashes, quoting
        {"a\\\\\\\"b", {"a\\\"b"}},   // 2n+1: n backslashes and a literal quote
        {"\"\"", {""}},               // an empty argument
        {"x \"\" y", {"x", "", "y"}},
        {"a\"\"b", {"ab"}},
        {"\"a\"\"b\"", {"a\"b"}},          // "" inside quotes is a literal quote
        {"-ss \"1 2\"x", {"-ss", "1 2x"}}, // quoted part joins the rest of the word
        {"\"unterminated text", {"unterminated text"}},
        // A text edited on Windows: line ends separate arguments like blanks.
        {"-c:v mpeg4\r\n", {"-c:v", "mpeg4"}},
        {"-b:a 128k\r\n-sn\n-an\r", {"-b:a", "128k", "-sn", "-an"}},
        {"-vf \"a\r\nb\"\r\n", {"-vf", "a\r\nb"}}, // inside quotes they stay
    };
    // Whole vectors are compared, so a wrong number of arguments fails as well as a wrong text.
    // EXPECT keeps the loop going, and the brackets in the message make blanks at the ends of a
    // text visible.
    for (const Case& c : cases)
        EXPECT_EQ(SplitOptionText(c.text), c.expected) << "text: [" << c.text << "]";
}

// Checks that QuoteOptionArgument is the inverse of SplitOptionText for one argument. The
// splitter's own rules are pinned by the table test above, so a failure here with that one passing
// points at the quoting.
TEST(OptionText, QuotingRoundTrips) {
    // Arguments that break simple quoting. The path ending in a backslash contains blanks and so
    // needs quotes; unless its last backslash is doubled, it would turn the closing quote into a
    // literal one. Tabs and line ends would be taken for separators if they were left outside
    // quotes.
    const std::string args[] = {
        "plain",        "",       "two words", "say \"hi\"",  "C:\\dir with blank\\",
        "trailing\\\\", "a\\\"b", "\t",        "line\r\nend", "\n"};
    for (const std::string& a : args) {
        // The quoted argument stands between two plain ones so that damage to its neighbours
        // shows. A closing quote that is lost would swallow -y, and a blank that is not protected
        // would add arguments.
        const Args back = SplitOptionText("-x " + QuoteOptionArgument(a) + " -y");
        // Must be an ASSERT: with fewer than two arguments the next line would read past the end
        // of the vector.
        ASSERT_EQ(back.size(), 3u) << a;
        EXPECT_EQ(back[1], a);
    }
}

// Builds the facts that a probe of a source would deliver, so the parser tests need no media file.
// The rate is a fraction, 30000/1001 for 29.97 fps, and the length is fixed at ten seconds in
// microseconds. Fields not set here keep the defaults of SourceFacts.
SourceFacts facts(int num, int den, bool video = true, bool audio = true) {
    SourceFacts f;
    f.hasVideo = video;
    f.hasAudio = audio;
    f.frameRateNum = num;
    f.frameRateDen = den;
    f.durationUs = 10'000'000;
    return f;
}

// The source facts matter mainly to the plain "-target dvd" cases, where the norm is worked out
// from the frame rate. Most other cases take this one as a neutral source with video and audio.
const SourceFacts kPal = facts(25, 1);
const SourceFacts kNtsc = facts(30000, 1001);
// The rate 0/0 goes with the missing video, so there is nothing to tell PAL from NTSC by, and a
// plain dvd target has to fail on it. It also shows that settings for an absent video stream are
// not judged as strictly: "-b:v -1" passes here with -vn and is refused for kPal.
const SourceFacts kAudioOnly = facts(0, 0, false, true);

// One row of the output table. The row expects success when check holds a function and a refusal
// when it is nullptr. A refusal row needs a non-empty errorPart, because searching for an empty
// text succeeds in any message and the row would then accept whatever error comes.
struct OutCase {
    const char* name;
    std::string text;
    std::string file;
    SourceFacts src;
    // A nullptr in the table makes an empty std::function, which tests false in the loop below. A
    // row that must succeed but has nothing to inspect therefore still needs a lambda with an
    // empty body.
    std::function<void(const OutputSpec&)> check; // for the cases that must succeed
    std::string errorPart;                        // for the cases that must fail
};

// The streams array is indexed by kind: 0 is video, 1 audio and 2 subtitles. The reference points
// into the spec, so it must not outlive it; valueOf returns a copy and can be used freely.
const OptionList& vopts(const OutputSpec& o) {
    return o.streams[0].encoderOptions;
}
const OptionList& aopts(const OutputSpec& o) {
    return o.streams[1].encoderOptions;
}

// Rows that succeed come first, then the refusals, and each runs against its own empty OutputSpec.
// Many rows check where an option ends up: in the encoder options of one stream kind, in the muxer
// options, in the scaler or resampler options, or in a field of the spec. An option stored in the
// wrong list would parse without error and simply have no effect, so these checks look at the list
// and not just at the result.
TEST(OptionParser, OutputOptionsAsTheFfmpegProgramAppliesThem) {
    const std::vector<OutCase> cases = {
        {"builder defaults for MP4",
         " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v   1500000 -sn",
         "out.mp4", kPal,
         [](const OutputSpec& o) {
             // The stream specifier chooses the list and is then dropped from the key, so -b:a and
             // -b:v are both stored as plain "b". Looking for "b:a" would find nothing.
             EXPECT_EQ(valueOf(aopts(o), "b"), "128k");
             EXPECT_EQ(valueOf(vopts(o), "b"), "1500000");
             EXPECT_EQ(valueOf(vopts(o), "preset"), "ultrafast");
             // An option without a specifier goes to the three stream kinds, and this includes the
             // subtitle stream that -sn switches off at the end of the same text.
             for (int k = 0; k < 3; ++k)
                 EXPECT_EQ(o.streams[k].maxMuxingQueueSize, 99999);
             EXPECT_TRUE(o.streams[2].disabled);
             EXPECT_FALSE(o.streams[0].disabled);
             EXPECT_EQ(o.streams[0].encoder, "");
             EXPECT_EQ(o.format, "");
         }},
        {"option text with Windows line ends", "-c:v mpeg4\r\n-c:a mp2\r\n", "x.avi", kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(o.streams[0].encoder, "mpeg4");
             EXPECT_EQ(o.streams[1].encoder, "mp2");
         }},
        {"builder iPod line",
         " -b:a 128k  -preset medium  -max_muxing_queue_size 99999 -b:v 800k -r 15000/1001 -c:a "
         "aac -astrict experimental -c:v mpeg4 -vf \"scale=320:240\" -sn",
         "a_ipod.mp4", kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(o.streams[0].encoder, "mpeg4");
             EXPECT_EQ(o.streams[1].encoder, "aac");
             // The leading "a" of -astrict works as a stream choice. The option is stored under
             // its generic name strict for audio, and the next check makes sure that video did not
             // get it too.
             EXPECT_EQ(valueOf(aopts(o), "strict"), "experimental");
             EXPECT_EQ(valueOf(vopts(o), "strict"), "<unset>");
             // The rate stays an exact fraction. Turning 15000/1001 into a decimal and back could
             // give a slightly different rate and let timestamps drift over a long output.
             EXPECT_EQ(o.frameRateNum, 15000);
             EXPECT_EQ(o.frameRateDen, 1001);
             EXPECT_EQ(o.filterGraph, "scale=320:240");
         }},
        {"later setting of the same stream kind wins",
         "-b:a 128k -b:a 12.2k -ac 1 -ar 8000 -s 640x360 -s 128x96", "x.3gp", kPal,
         [](const OutputSpec& o) {
             // -b:a occurs twice in the text. The second value has to take the place of the first,
             // since valueOf would still return 128k if both were kept in order.
             EXPECT_EQ(valueOf(aopts(o), "b"), "12.2k");
             EXPECT_EQ(o.channels, 1);
             EXPECT_EQ(o.sampleRate, 8000);
             EXPECT_EQ(o.width, 128);
             EXPECT_EQ(o.height, 96);
         }},
        {"generic option and prefixed form, in order", "-strict 1 -vstrict -2 -threads 4", "x.mp4",
         kPal,
         [](const OutputSpec& o) {
             // Order decides here. "-strict 1" first sets both streams, then -vstrict replaces the
             // value for video alone. The value -2 begins with a dash and must still be taken as
             // the argument of -vstrict and not as the next option.
             EXPECT_EQ(valueOf(vopts(o), "strict"), "-2");
             EXPECT_EQ(valueOf(aopts(o), "strict"), "1");
             EXPECT_EQ(valueOf(o.muxerOptions, "strict"), "1"); // also a format option
             EXPECT_EQ(valueOf(vopts(o), "threads"), "4");
             EXPECT_EQ(valueOf(aopts(o), "threads"), "4");
         }},
        {"DivX piece", "-c:v mpeg4 -tag:v DIVX -vstrict unofficial -r 15000/1001", "x.avi", kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(o.streams[0].codecTag, "DIVX");
             EXPECT_EQ(o.streams[1].codecTag, "");
             EXPECT_EQ(valueOf(vopts(o), "strict"), "unofficial");
             EXPECT_EQ(valueOf(aopts(o), "strict"), "<unset>");
         }},
        {"volume, aspect, cut length", "-vol 512 -aspect 16:9 -t 10.5 -ss 2.5", "x.mkv", kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(o.volume, 512);
             EXPECT_EQ(o.aspectNum, 16);
             EXPECT_EQ(o.aspectDen, 9);
             // Times are held as whole microseconds, so 10.5 seconds becomes 10,500,000. The
             // fraction has to survive the conversion, which a parser working in whole seconds
             // would lose.
             EXPECT_EQ(o.durationUs, 10'500'000);
             EXPECT_EQ(o.startUs, 2'500'000);
         }},
        {"decimal aspect", "-aspect 1.3333", "x.mkv", kPal,
         [](const OutputSpec& o) {
             // Guards the division in the next line. An ASSERT inside a check lambda leaves just
             // that lambda, so the remaining rows still run after a failure here.
             ASSERT_GT(o.aspectDen, 0);
             // A decimal aspect is turned into a fraction and need not come out exactly. With a
             // tolerance of 0.001 a result of 4/3 passes, as 1.33333 is about 0.00003 away from
             // 1.3333.
             EXPECT_NEAR(double(o.aspectNum) / o.aspectDen, 1.3333, 0.001);
         }},
        {"rate-control and muxer options",
         "-qmin 2 -qmax 31 -g 250 -maxrate 2M -minrate 0 -bufsize 4M -packetsize 2048 -muxrate "
         "10080000 -f mpeg",
         "x.mpg", kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(valueOf(vopts(o), "qmin"), "2");
             EXPECT_EQ(valueOf(vopts(o), "g"), "250");
             // Values stay as the user wrote them, so 4M is not expanded to a number. Even so they
             // are checked while parsing: "-g abc" and "-b:a k" are among the refusals below.
             EXPECT_EQ(valueOf(vopts(o), "bufsize"), "4M");
             EXPECT_EQ(valueOf(o.muxerOptions, "packetsize"), "2048");
             EXPECT_EQ(valueOf(o.muxerOptions, "muxrate"), "10080000");
             EXPECT_EQ(o.format, "mpeg");
         }},
        {"private encoder option with a/v/s choice", "-c:a adpcm_ima_amv -block_size 735 -c:v amv",
         "x.amv", kPal,
         [](const OutputSpec& o) { EXPECT_EQ(valueOf(aopts(o), "block_size"), "735"); }},
        {"private encoder and muxer options",
         "-crf 23 -tune film -x264-params keyint=60 -movflags +faststart -fflags +genpts", "x.mp4",
         kPal,
         [](const OutputSpec& o) {
             // One text feeds two owners: crf and x264-params belong to the video encoder, while
             // movflags and fflags belong to the muxer. The leading plus sign is part of the value
             // and must be kept, as it means adding to the default flags and not replacing them.
             EXPECT_EQ(valueOf(vopts(o), "crf"), "23");
             EXPECT_EQ(valueOf(vopts(o), "x264-params"), "keyint=60");
             EXPECT_EQ(valueOf(o.muxerOptions, "movflags"), "+faststart");
             EXPECT_EQ(valueOf(o.muxerOptions, "fflags"), "+genpts");
         }},
        {"muxer option of another muxer is a note", "-movflags +faststart", "x.mkv", kPal,
         [](const OutputSpec& o) { EXPECT_TRUE(hasNote(o.notes, "-movflags")); }},
        {"scaler and resampler options", "-sws_flags lanczos -dither_method triangular", "x.mp4",
         kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(valueOf(o.scalerOptions, "sws_flags"), "lanczos");
             EXPECT_EQ(valueOf(o.resamplerOptions, "dither_method"), "triangular");
         }},
        {"codec name resolves to its encoder", "-c:v h264 -acodec libmp3lame", "x.mkv", kPal,
         [](const OutputSpec& o) {
             // h264 names a codec and not an encoder, so the parser picks the encoder and leaves a
             // note that names its choice. libmp3lame is already the name of an encoder and passes
             // through unchanged.
             EXPECT_EQ(o.streams[0].encoder, "libx264");
             EXPECT_EQ(o.streams[1].encoder, "libmp3lame");
             EXPECT_TRUE(hasNote(o.notes, "libx264"));
         }},
        {"copy for every stream", "-c copy", "x.mkv", kPal,
         [](const OutputSpec& o) {
             for (int k = 0; k < 3; ++k)
                 EXPECT_EQ(o.streams[k].encoder, "copy");
         }},
        {"stream switches and -no form", "-vn -an -sn -novn", "x.mkv", kPal,
         [](const OutputSpec& o) {
             // The switches take effect in the order of the text, so the final -novn takes back
             // the earlier -vn. The other two have no such counterpart and stay off.
             EXPECT_FALSE(o.streams[0].disabled);
             EXPECT_TRUE(o.streams[1].disabled);
             EXPECT_TRUE(o.streams[2].disabled);
         }},
        {"old spellings", "-b 1M -ab 96k -vcodec libx264 -vtag avc1 -qscale 3 -aq 4", "x.mp4", kPal,
         [](const OutputSpec& o) {
             // The plain -b is taken for video and reported in a note as ambiguous, while -ab goes
             // to audio. The old spellings fill the same keys and fields as the modern ones, so
             // later code needs to know one form of each.
             EXPECT_EQ(valueOf(vopts(o), "b"), "1M");
             EXPECT_EQ(valueOf(aopts(o), "b"), "96k");
             EXPECT_EQ(o.streams[0].codecTag, "avc1");
             EXPECT_EQ(o.streams[0].qscale, 3);
             EXPECT_EQ(o.streams[1].qscale, 4);
             EXPECT_TRUE(hasNote(o.notes, "-b is ambiguous"));
         }},
        {"graph with labels, pixel and sample formats, metadata",
         "-vf \"movie=wm.png [wm]; [in][wm] overlay=5:5 [out]\" -pix_fmt yuv420p -sample_fmt "
         "s16p -metadata title=Hello -f psp",
         "x.mp4", kPal,
         [](const OutputSpec& o) {
             // The quotes of the option text are gone, but the brackets, the semicolon and the
             // blanks inside them are kept. This is what lets a graph with several chains arrive
             // as one argument.
             EXPECT_EQ(o.filterGraph, "movie=wm.png [wm]; [in][wm] overlay=5:5 [out]");
             EXPECT_EQ(o.pixelFormat, "yuv420p");
             EXPECT_EQ(o.sampleFormat, "s16p");
             EXPECT_EQ(valueOf(o.metadata, "title"), "Hello");
             EXPECT_EQ(o.format, "psp");
         }},
        {"negative video bit rate is unused without video", " -b:v   -1 -vn", "x.mp3", kAudioOnly,
         [](const OutputSpec& o) { EXPECT_EQ(valueOf(vopts(o), "b"), "-1"); }},
        {"private option of an encoder that is not used", "-preset ultrafast -c:v mpeg4", "x.avi",
         kPal, [](const OutputSpec& o) { EXPECT_EQ(o.streams[0].encoder, "mpeg4"); }},
        {"video encoder for audio-only source is no error", "-c:v aac", "x.mp4", kAudioOnly,
         [](const OutputSpec&) {}},
        {"fps mode and old vsync", "-vsync 1 -async 1", "x.mp4", kPal,
         [](const OutputSpec& o) {
             // The old numeric mode is translated to its modern name, so code that reads the spec
             // compares names and no numbers. The audio value stays a number.
             EXPECT_EQ(o.videoSyncMode, "cfr");
             EXPECT_EQ(o.audioSyncMethod, 1);
         }},

        // Bounds: thread counts are lowered, the highest frame rate and time are accepted
        {"thread counts above the bound are lowered with a note",
         "-threads 1000000 -filter_threads 1000000", "x.mp4", kPal,
         [](const OutputSpec& o) {
             // A count that is too high is not an error: it is lowered to kMaxThreads and
             // reported. The bound is applied to the encoder options of both streams and to the
             // separate filter thread count, which is why both notes are expected.
             EXPECT_EQ(valueOf(vopts(o), "threads"), std::to_string(kMaxThreads));
             EXPECT_EQ(valueOf(aopts(o), "threads"), std::to_string(kMaxThreads));
             EXPECT_EQ(o.filterThreads, kMaxThreads);
             EXPECT_TRUE(hasNote(o.notes, "-threads 1000000"));
             EXPECT_TRUE(hasNote(o.notes, "-filter_threads 1000000"));
         }},
        {"thread counts within the bound stay", "-threads 8 -filter_threads 4", "x.mp4", kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(valueOf(vopts(o), "threads"), "8");
             EXPECT_EQ(o.filterThreads, 4);
             EXPECT_FALSE(hasNote(o.notes, "more than the converter uses"));
         }},
        {"highest frame rate and longest time", "-r 1000 -t 99:59:59", "x.mp4", kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(o.frameRateNum, 1000);
             // 99:59:59 is 99*3600 + 59*60 + 59 = 359999 seconds. The cast is needed because the
             // product, 359,999,000,000 microseconds, does not fit in 32 bits. Together with the
             // refusal of 360001 seconds further down this brackets the limit of 100 hours.
             EXPECT_EQ(o.durationUs, int64_t(359999) * 1000000);
         }},
        {"one picture through the image2 muxer", "-f image2 -frames:v 1", "still.png", kPal,
         [](const OutputSpec& o) { EXPECT_EQ(o.format, "image2"); }},
        {"a per-cent sign that is no frame-number pattern", "", "100%.png", kPal,
         [](const OutputSpec& o) { EXPECT_EQ(o.format, ""); }},
        {"encoder parameters that write no file", "-x264-params keyint=60:ref=2 -flags +qscale",
         "x.mp4", kPal,
         [](const OutputSpec& o) { EXPECT_EQ(valueOf(vopts(o), "flags"), "+qscale"); }},

        // -target
        {"pal-dvd expansion", "-target pal-dvd", "x.mpg", kNtsc,
         [](const OutputSpec& o) {
             // The source is NTSC on purpose. A target that names its norm must follow the name
             // and ignore the source, so 25/1 and a height of 576 are expected although the facts
             // say 30000/1001.
             EXPECT_EQ(o.format, "dvd");
             EXPECT_EQ(o.streams[0].encoder, "mpeg2video");
             EXPECT_EQ(o.streams[1].encoder, "ac3");
             EXPECT_EQ(o.width, 720);
             EXPECT_EQ(o.height, 576);
             EXPECT_EQ(o.frameRateNum, 25);
             EXPECT_EQ(o.frameRateDen, 1);
             EXPECT_EQ(o.pixelFormat, "yuv420p");
             EXPECT_EQ(o.sampleRate, 48000);
             EXPECT_EQ(valueOf(vopts(o), "g"), "15");
             EXPECT_EQ(valueOf(vopts(o), "b"), "6000000");
             EXPECT_EQ(valueOf(vopts(o), "maxrate"), "9000000");
             EXPECT_EQ(valueOf(vopts(o), "minrate"), "0");
             EXPECT_EQ(valueOf(vopts(o), "bufsize"), "1835008");
             EXPECT_EQ(valueOf(aopts(o), "b"), "448000");
             // The rate limits of the target are meant for video. If they were set without a
             // stream kind they would also land in the audio options, which this check would
             // reveal.
             EXPECT_EQ(valueOf(aopts(o), "maxrate"), "<unset>");
             EXPECT_EQ(valueOf(o.muxerOptions, "packetsize"), "2048");
             EXPECT_EQ(valueOf(o.muxerOptions, "muxrate"), "10080000");
             EXPECT_EQ(o.target, "pal-dvd");
         }},
        {"maps by kind and place, in order", "-map 0:v:0? -map 0:a? -map 0:s:2 -map 0 -map 0:3",
         "x.mkv", kPal,
         [](const OutputSpec& o) {
             // Stops the lambda when the count is wrong, since the loop below indexes five maps
             // without checking again.
             ASSERT_EQ(o.maps.size(), 5u);
             // The expected rows use -1 for a part that the map does not give. "0:a?" becomes {a,
             // -1, -1, 1}: audio, no place, no overall index, optional. "0:s:2" gives the third
             // subtitle stream as ordinal 2, counting from 0. "0:3" has no kind and sets just the
             // index, and a bare "0" leaves the first three at -1.
             const int v = int(StreamKind::Video), a = int(StreamKind::Audio),
                       sub = int(StreamKind::Subtitle);
             // kind, ordinal, index, optional
             const int want[5][4] = {
                 {v, 0, -1, 1}, {a, -1, -1, 1}, {sub, 2, -1, 0}, {-1, -1, -1, 0}, {-1, -1, 3, 0}};
             for (size_t i = 0; i < 5; ++i) {
                 SCOPED_TRACE(i);
                 EXPECT_EQ(o.maps[i].kind, want[i][0]);
                 EXPECT_EQ(o.maps[i].ordinal, want[i][1]);
                 EXPECT_EQ(o.maps[i].index, want[i][2]);
                 EXPECT_EQ(o.maps[i].optional, want[i][3] != 0);
             }
         }},
        {"earlier codec option is kept by -target", "-b:v 2000k -g 9 -target pal-dvd", "x.mpg",
         kPal,
         [](const OutputSpec& o) {
             // Codec options given before -target are kept: the target adds its own values just
             // where the user has set none. Without this rule the result would be 6000000 and 15,
             // as in the plain expansion above.
             EXPECT_EQ(valueOf(vopts(o), "b"), "2000k");
             EXPECT_EQ(valueOf(vopts(o), "g"), "9");
         }},
        {"later options win over -target", "-target pal-dvd -b:v 2000k -s 352x288 -ar 44100",
         "x.mpg", kPal,
         [](const OutputSpec& o) {
             // Options after -target replace what it filled in, both in the codec list and in the
             // fields of the spec. The target must therefore be expanded at its place in the text;
             // expanding it after the rest would overwrite these values.
             EXPECT_EQ(valueOf(vopts(o), "b"), "2000k");
             EXPECT_EQ(o.width, 352);
             EXPECT_EQ(o.sampleRate, 44100);
         }},
        {"-target replaces earlier program options", "-s 320x240 -target ntsc-dvd", "x.mpg", kPal,
         [](const OutputSpec& o) {
             // The opposite of the codec options: a size given before -target is lost. The target
             // writes size and rate straight into the spec, so 320x240 becomes 720x480. The two
             // rules must be kept apart when the expansion is changed.
             EXPECT_EQ(o.width, 720);
             EXPECT_EQ(o.height, 480);
             EXPECT_EQ(o.frameRateNum, 30000);
             EXPECT_EQ(o.frameRateDen, 1001);
             EXPECT_EQ(valueOf(vopts(o), "g"), "18");
         }},
        {"film-dvd", "-target film-dvd", "x.mpg", kPal,
         [](const OutputSpec& o) {
             // The film norm shares the height of 480 with NTSC and differs in the rate, so both
             // have to be checked to tell the norms apart.
             EXPECT_EQ(o.frameRateNum, 24000);
             EXPECT_EQ(o.height, 480);
         }},
        {"plain dvd from 25 fps", "-target dvd", "x.mpg", kPal,
         [](const OutputSpec& o) {
             // Without a norm in the name, the rate of the source decides. Rates of 25 and 50 fps
             // give PAL; 29.97, 59.94 and 23.976 fps give NTSC. A source of exactly 30/1 matches
             // neither and is refused with a hint to name the norm. The note tells the user which
             // one was assumed.
             EXPECT_EQ(o.height, 576);
             EXPECT_TRUE(hasNote(o.notes, "Assuming PAL"));
         }},
        {"plain dvd from 50 fps", "-target dvd", "x.mpg", facts(50, 1),
         [](const OutputSpec& o) { EXPECT_EQ(o.height, 576); }},
        {"plain dvd from 29.97 fps", "-target dvd", "x.mpg", kNtsc,
         [](const OutputSpec& o) {
             EXPECT_EQ(o.height, 480);
             EXPECT_EQ(o.frameRateNum, 30000);
             EXPECT_TRUE(hasNote(o.notes, "Assuming NTSC"));
         }},
        {"plain dvd from 59.94 fps", "-target dvd", "x.mpg", facts(60000, 1001),
         [](const OutputSpec& o) { EXPECT_EQ(o.height, 480); }},
        {"plain dvd from 23.976 fps", "-target dvd", "x.mpg", facts(24000, 1001),
         [](const OutputSpec& o) {
             EXPECT_EQ(o.height, 480);
             EXPECT_EQ(o.frameRateNum, 30000); // NTSC, as the ffmpeg program takes it
         }},
        {"ntsc-vcd", "-target ntsc-vcd", "x.mpg", kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(o.format, "vcd");
             EXPECT_EQ(o.streams[0].encoder, "mpeg1video");
             EXPECT_EQ(o.streams[1].encoder, "mp2");
             EXPECT_EQ(o.width, 352);
             EXPECT_EQ(o.height, 240);
             EXPECT_EQ(o.channels, 2);
             EXPECT_EQ(o.sampleRate, 44100);
             EXPECT_EQ(valueOf(vopts(o), "minrate"), "1150000");
             // A floating-point value, compared with a tiny tolerance so that the test does not
             // depend on how 0.44 is rounded on its way into the field.
             EXPECT_NEAR(o.muxPreload, 0.44, 1e-9);
         }},
        {"pal-svcd", "-target pal-svcd", "x.mpg", kPal,
         [](const OutputSpec& o) {
             EXPECT_EQ(o.format, "svcd");
             EXPECT_EQ(o.width, 480);
             EXPECT_EQ(valueOf(vopts(o), "scan_offset"), "1");
         }},

        // Errors, each naming the option
        {"unknown option", "-foo 1", "x.mp4", kPal, nullptr, "'-foo'"},
        {"missing value at the end", "-b:a 128k -b:v", "x.mp4", kPal, nullptr,
         "Missing argument for option '-b:v'"},
        {"missing value of a program option", "-s", "x.mp4", kPal, nullptr,
         "Missing argument for option '-s'"},
        {"bad size", "-s abc", "x.mp4", kPal, nullptr, "'-s'"},
        {"bad rate", "-r fast", "x.mp4", kPal, nullptr, "'-r'"},
        {"bad aspect", "-aspect 0", "x.mp4", kPal, nullptr, "'-aspect'"},
        {"bad sample rate", "-ar 44k1", "x.mp4", kPal, nullptr, "'-ar'"},
        {"bad channels", "-ac two", "x.mp4", kPal, nullptr, "'-ac'"},
        {"bad duration", "-t soon", "x.mp4", kPal, nullptr, "'-t'"},
        {"bad volume", "-vol loud", "x.mp4", kPal, nullptr, "'-vol'"},
        {"bad pixel format", "-pix_fmt nosuch", "x.mp4", kPal, nullptr, "'-pix_fmt'"},
        {"bad sample format", "-sample_fmt nosuch", "x.mp4", kPal, nullptr, "'-sample_fmt'"},
        {"bad codec option value", "-g abc", "x.mp4", kPal, nullptr, "'-g'"},
        {"bad bit rate with video", " -b:v   -1", "x.mp4", kPal, nullptr, "'-b:v'"},
        {"empty audio bit rate", "-b:a k", "x.mp4", kPal, nullptr, "'-b:a'"},
        {"unknown encoder", "-c:v nosuchenc", "x.mp4", kPal, nullptr,
         "Unknown encoder 'nosuchenc' (option '-c:v')"},
        {"encoder of the wrong type", "-c:v aac", "x.mp4", kPal, nullptr, "Invalid encoder type"},
        {"stray word", "-b:v 1M stray", "x.mp4", kPal, nullptr, "'stray'"},
        {"bad stream specifier", "-c:x libx264", "x.mp4", kPal, nullptr, "'-c:x'"},
        {"not supported", "-map_chapters 0", "x.mp4", kPal, nullptr,
         "'-map_chapters' is not supported"},
        {"map of a second input", "-map 1:a", "x.mp4", kPal, nullptr, "only streams of the input"},
        {"map by stream id", "-map 0:#0x100", "x.mp4", kPal, nullptr, "only streams of the input"},
        {"map of a data kind", "-map 0:d", "x.mp4", kPal, nullptr, "only streams of the input"},
        {"map with a negative place", "-map 0:a:-1", "x.mp4", kPal, nullptr,
         "only streams of the input"},
        {"decoding option on output", "-skip_frame nokey", "x.mp4", kPal, nullptr,
         "'-skip_frame' is not an encoding option"},
        {"input option on output", "-accurate_seek", "x.mp4", kPal, nullptr,
         "'-accurate_seek' cannot be applied to an output"},
        {"unknown output format", "-f nosuchformat", "x.mp4", kPal, nullptr, "'-f'"},
        {"no format for the file name", "-b:v 1M", "x.unknownending", kPal, nullptr,
         "suitable output format"},
        {"unknown target", "-target pal-bluray", "x.mpg", kPal, nullptr, "'-target'"},
        {"plain dvd from 30 fps", "-target dvd", "x.mpg", facts(30, 1), nullptr,
         "use pal-dvd, ntsc-dvd or film-dvd"},
        {"plain dvd without video", "-target dvd", "x.mpg", kAudioOnly, nullptr,
         "Could not determine the norm"},
        {"scaler size option", "-srcw 5", "x.mp4", kPal, nullptr, "'-srcw'"},
        {"bad muxer option value", "-packetsize huge -f mpeg", "x.mpg", kPal, nullptr,
         "'-packetsize'"},

        // Values beyond what the output formats store
        {"frame rate of a million", "-r 1000000", "x.mp4", kPal, nullptr, "'-r'"},
        {"frame rate just above the bound", "-r 1001", "x.mp4", kPal, nullptr, "'-r'"},
        {"duration of centuries", "-t 9999999999", "x.mp4", kPal, nullptr, "'-t'"},
        {"start beyond 100 hours", "-ss 360001", "x.mp4", kPal, nullptr, "'-ss'"},
        {"negative stop beyond 100 hours", "-to -360001", "x.mp4", kPal, nullptr, "'-to'"},
        {"sample rate of a billion", "-ar 1000000000", "x.wav", kPal, nullptr, "'-ar'"},
        {"channel count of a thousand", "-ac 1000", "x.wav", kPal, nullptr, "'-ac'"},
        {"mux delay beyond int range", "-muxdelay 1e300", "x.mp4", kPal, nullptr, "'-muxdelay'"},

        // Only the one output file is written
        {"segment muxer with a list", "-f segment -segment_list /tmp/list.csv", "x%03d.ts", kPal,
         nullptr, "'-f segment'"},
        {"hls muxer with segment names", "-f hls -hls_segment_filename /tmp/s%d.ts", "x.m3u8", kPal,
         nullptr, "'-f hls'"},
        {"hls chosen by the file name", "", "x.m3u8", kPal, nullptr, "'hls' (chosen for the file"},
        {"dash muxer", "-f dash", "x.mpd", kPal, nullptr, "'dash'"},
        {"tee muxer", "-f tee", "a.mkv|b.mkv", kPal, nullptr, "'tee'"},
        {"numbered picture sequence", "-f image2", "out%03d.png", kPal, nullptr,
         "numbered sequence"},
        {"x264 statistics file", "-x264-params keyint=60:stats=/tmp/x.log", "x.mp4", kPal, nullptr,
         "'stats'"},
        {"x264 pass in a shared preset's bit rate field",
         " -b:a 128k -x264-params pass=1:stats=/any/path -metadata x=", "x.mp4", kPal, nullptr,
         "'-x264-params' is refused"},
        {"x264 options with a dump file", "-x264opts dump_yuv=/tmp/y.yuv", "x.mp4", kPal, nullptr,
         "'dump_yuv'"},
        {"x264 key hidden by an escape", "-x264-params st\\ats=/tmp/x.log", "x.mp4", kPal, nullptr,
         "'-x264-params' is refused"},
        {"x265 csv log", "-c:v libx265 -x265-params csv=/tmp/a.csv", "x.mkv", kPal, nullptr,
         "'csv'"},
        {"first pass flag", "-flags +pass1", "x.mp4", kPal, nullptr, "'-flags' is refused"},
        {"second pass flag for video", "-flags:v +qscale+pass2", "x.mp4", kPal, nullptr,
         "'-flags:v' is refused"},
        {"pass", "-pass 1", "x.mp4", kPal, nullptr, "'-pass' is refused"},
        {"pass log file", "-passlogfile /tmp/p", "x.mp4", kPal, nullptr,
         "'-passlogfile' is refused"},
        {"video statistics", "-vstats", "x.mp4", kPal, nullptr, "'-vstats' is refused"},
        {"video statistics file", "-vstats_file /tmp/v.log", "x.mp4", kPal, nullptr,
         "'-vstats_file' is refused"},
        {"report file", "-report", "x.mp4", kPal, nullptr, "'-report' is refused"},
        {"progress file", "-progress /tmp/p.txt", "x.mp4", kPal, nullptr, "'-progress' is refused"},
        {"protocol white list", "-protocol_whitelist file,tcp", "x.mp4", kPal, nullptr,
         "'-protocol_whitelist' is refused"},
        {"picture muxer protocol options", "-f image2 -protocol_opts protocol_whitelist=tcp",
         "x.png", kPal, nullptr, "'-protocol_opts' is refused"},
        {"filter that listens on the network", "-vf zmq", "x.mp4", kPal, nullptr,
         "'-vf': the filter 'zmq' is refused"},
        {"filter that writes a file", "-af ametadata=print:file=/tmp/m.txt", "x.mp4", kPal, nullptr,
         "'-af': the option 'file' of the filter 'ametadata'"},
        {"movie source from the network",
         "-vf \"movie=tcp\\\\://127.0.0.1\\\\:9/x.png [w]; [in][w] overlay [out]\"", "x.mp4", kPal,
         nullptr, "may only read local files"},
    };
    for (const OutCase& c : cases) {
        // Adds the name of the row to any failure reported in this pass, including those raised
        // inside its lambda, whose own position would not tell which row was running when code is
        // shared.
        SCOPED_TRACE(c.name);
        // A new spec for each row. The parser fills in what the text mentions, so a spec used
        // twice would carry the settings of one row into the next and could hide a missing
        // assignment.
        OutputSpec spec;
        std::string err;
        const bool ok = ParseOutputOptions(c.file, c.text, c.src, spec, err);
        if (c.check) {
            // Inspecting a spec after a failed parse would report a string of misleading errors,
            // so the test stops here and shows the parser's message instead.
            ASSERT_TRUE(ok) << err;
            EXPECT_EQ(spec.fileName, c.file);
            c.check(spec);
        } else {
            ASSERT_FALSE(ok);
            // Searches for part of the message, in most rows the quoted option name. A refusal for
            // some other reason thus does not count, and users are sure to be told which option
            // was at fault.
            EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
        }
    }
}

// Works like OutCase, with check and errorPart choosing between success and refusal. It has no
// source facts because input options are parsed before the source has been probed; they decide how
// it is opened.
struct InCase {
    const char* name;
    std::string text;
    std::function<void(const InputSpec&)> check;
    std::string errorPart;
};

// The same letters can mean different things on the input side: -t limits what is read, -r and -s
// describe a raw source, and -c:v names a decoder. The refusals include options that are valid for
// an output, such as -vf and -preset, which must not be dropped silently here.
TEST(OptionParser, InputOptions) {
    const std::vector<InCase> cases = {
        {"empty", "",
         [](const InputSpec& i) {
             // kNoTime means that no time was given. Code that reads the spec has to compare with
             // it before using the value, since an explicit time is a different request from an
             // absent one.
             EXPECT_EQ(i.seekUs, kNoTime);
             EXPECT_EQ(i.durationUs, kNoTime);
             EXPECT_TRUE(i.formatOptions.empty());
         }},
        {"builder cut start for MP3", " -ss 12.5 -vn",
         [](const InputSpec& i) {
             EXPECT_EQ(i.seekUs, 12'500'000);
             // The arrays of InputSpec use the same order of kinds as the output streams, so index
             // 0 is video and index 1 is audio.
             EXPECT_TRUE(i.streamDisabled[0]);
             EXPECT_FALSE(i.streamDisabled[1]);
         }},
        {"clock times", "-ss 00:01:02.5 -t 3 -itsoffset -0.5",
         [](const InputSpec& i) {
             // 00:01:02.5 is 60 + 2.5 seconds, or 62,500,000 microseconds. The offset below may be
             // negative and must keep its sign, and its argument begins with a dash like an
             // option.
             EXPECT_EQ(i.seekUs, 62'500'000);
             EXPECT_EQ(i.durationUs, 3'000'000);
             EXPECT_EQ(i.tsOffsetUs, -500'000);
         }},
        {"raw input description", "-f rawvideo -r 30 -s 320x240 -pix_fmt yuv420p",
         [](const InputSpec& i) {
             EXPECT_EQ(i.forceFormat, "rawvideo");
             EXPECT_EQ(i.frameRateNum, 30);
             EXPECT_EQ(i.width, 320);
             EXPECT_EQ(i.pixelFormat, "yuv420p");
         }},
        {"decoder and demuxer options", "-c:v h264 -threads 2 -probesize 5000000 -skip_frame nokey",
         [](const InputSpec& i) {
             EXPECT_EQ(i.decoders[0], "h264");
             // -threads has no stream specifier and goes to the decoders of both kinds, while
             // -probesize concerns the demuxer and ends up in the format options.
             EXPECT_EQ(valueOf(i.decoderOptions[0], "threads"), "2");
             EXPECT_EQ(valueOf(i.decoderOptions[1], "threads"), "2");
             EXPECT_EQ(valueOf(i.decoderOptions[0], "skip_frame"), "nokey");
             EXPECT_EQ(valueOf(i.formatOptions, "probesize"), "5000000");
         }},
        {"no accurate seek", "-noaccurate_seek -ss 3",
         [](const InputSpec& i) { EXPECT_FALSE(i.accurateSeek); }},
        {"decoder threads above the bound are lowered", "-threads 100000",
         [](const InputSpec& i) {
             EXPECT_EQ(valueOf(i.decoderOptions[0], "threads"), std::to_string(kMaxThreads));
             EXPECT_TRUE(hasNote(i.notes, "-threads 100000"));
         }},
        {"offset of centuries", "-itsoffset 9999999999", nullptr, "'-itsoffset'"},
        {"seek of centuries", "-ss 9999999999", nullptr, "'-ss'"},
        {"forced input frame rate of a million", "-r 1000000", nullptr, "'-r'"},
        {"protocol black list on the input", "-protocol_blacklist file", nullptr,
         "'-protocol_blacklist' is refused"},
        {"attachments dumped to files", "-dump_attachment:t out.ttf", nullptr,
         "'-dump_attachment:t' is refused"},
        {"autorotate takes a value or the -no form", "-autorotate 1 -noautorotate",
         [](const InputSpec& i) { EXPECT_FALSE(i.autorotate); }},
        {"bad seek", "-ss abc", nullptr, "'-ss'"},
        {"output option on input", "-vf scale=2:2", nullptr, "'-vf' cannot be applied to an input"},
        {"encoding option on input", "-preset fast", nullptr, "'-preset' is not a decoding option"},
        {"unknown decoder", "-c:v nosuchdec", nullptr, "Unknown decoder 'nosuchdec'"},
        {"unknown demuxer", "-f nosuchdemuxer", nullptr, "'-f'"},
        {"stray word", "file.mp4", nullptr, "'file.mp4'"},
        {"unknown option", "-frobnicate 2", nullptr, "'-frobnicate'"},
        {"bad demuxer option value", "-probesize lots", nullptr, "'-probesize'"},
    };
    for (const InCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputSpec spec;
        std::string err;
        // No file called in.mp4 is created by this test. Parsing has to work from the option text
        // alone, and a lookup of the source at this stage would make the rows fail.
        const bool ok = ParseInputOptions("in.mp4", c.text, spec, err);
        if (c.check) {
            ASSERT_TRUE(ok) << err;
            EXPECT_EQ(spec.fileName, "in.mp4");
            c.check(spec);
        } else {
            ASSERT_FALSE(ok);
            EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
        }
    }
}

// GuardFilterGraph either refuses a graph or returns a text to use in its place. Filters that run
// plug-in code, open sockets or write files are refused, and movie sources get extra options that
// limit them to the file protocol. Options that write files are found by name and by position: in
// "print:k:v:same_str:1:/tmp/m.txt" the sixth value is the file.
TEST(FilterGraphGuard, RefusesWhatLeavesTheOutputAndKeepsMovieSourcesOnLocalFiles) {
    struct Case {
        const char* name;
        std::string graph;
        std::vector<std::string> guardedHas; // parts of the guarded text, when accepted
        std::string errorPart;               // when refused
    };
    // After the C++ escapes this reads file\\:pattern_type=none. The graph parser removes one
    // level of escaping and the filter's option parser another, so the colon survives to separate
    // the two entries inside format_opts. With fewer backslashes it would end format_opts too
    // early. The pattern type makes a name such as a%d.png stand for that one file and not for a
    // numbered sequence.
    const std::string whitelist = "format_opts=protocol_whitelist=file\\\\:pattern_type=none";
    const std::vector<Case> cases = {
        {"plain chain stays as it is", "scale=320:240,hflip", {"scale=320:240,hflip"}, ""},
        {"writing options at their defaults", "metadata=print,psnr", {"metadata=print,psnr"}, ""},
        {"movie source reads its one file through the file protocol",
         "movie=wm.png [wm]; [in][wm] overlay=5:5 [out]",
         {"movie=wm.png :" + whitelist + "[wm]; [in][wm] overlay=5:5 [out]"},
         ""},
        {"numbered name and several sources",
         "sws_flags=bicubic;movie=/tmp/a%d.png[a];amovie=filename=/tmp/s.wav,anull[b]",
         {"movie=/tmp/a%d.png:" + whitelist + "[a]", "amovie=filename=/tmp/s.wav:" + whitelist},
         ""},
        {"own format options are kept",
         "movie=a.png:format_opts=probesize=99999",
         {"probesize=99999", "protocol_whitelist=file"},
         ""},
        {"movie decoder threads lowered",
         "movie=a.png:dec_threads=1000000",
         {"dec_threads=" + std::to_string(kMaxThreads)},
         ""},
        {"plug-in code", "ladspa=file=amp:plugin=amp_mono", {}, "'ladspa' is refused"},
        {"frei0r plug-in code", "frei0r=filter_name=/tmp/evil.so", {}, "'frei0r' is refused"},
        {"network socket", "azmq", {}, "'azmq' is refused"},
        {"analysis always written", "vidstabdetect", {}, "'vidstabdetect' is refused"},
        {"metadata written to a file",
         "metadata=print:file=/tmp/m.txt",
         {},
         "option 'file' of the filter 'metadata'"},
        {"positional file of metadata",
         "metadata=print:k:v:same_str:1:/tmp/m.txt",
         {},
         "option 'file' of the filter 'metadata'"},
        {"psnr statistics", "psnr=stats_file=/tmp/p.log", {}, "'stats_file'"},
        {"deshake log", "deshake=filename=/tmp/d.log", {}, "'filename' of the filter 'deshake'"},
        {"movie over the network",
         "movie=http\\\\://example.com/w.png",
         {},
         "may only read local files"},
        {"subtitles through another protocol",
         "subtitles=tcp\\\\://127.0.0.1\\\\:9",
         {},
         "may only read local files"},
        {"movie text that would swallow the added options", "movie='wm.png", {}, "safely"},
        {"unreadable text", "[in scale", {}, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string guarded, err;
        const bool ok = GuardFilterGraph(c.graph, guarded, err);
        // In this table an empty errorPart marks a graph that must be accepted, so there is no
        // separate flag to keep in step with it.
        if (c.errorPart.empty()) {
            ASSERT_TRUE(ok) << err;
            // Looks for parts and not for the whole text, because the guard may add options of its
            // own around what the user wrote. The row with its own format options relies on this:
            // it asks for the user's probesize and the added whitelist separately.
            for (const std::string& part : c.guardedHas)
                EXPECT_NE(guarded.find(part), std::string::npos) << guarded;
        } else {
            ASSERT_FALSE(ok) << guarded;
            EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
        }
    }
}

// The same short name means different things in different filters: f is a file for subtitles, a
// format for movie and a frequency for afirsrc. FilterFileOptions therefore needs the filter's
// name, and a common list of option names could not pass this table.
TEST(FilterGraphGuard, FileOptionsAreFoundInTheFiltersOwnOptionTables) {
    struct Case {
        const char* filter;
        std::vector<std::string> files;    // among the options found
        // Taking one of these for a file would be as wrong as missing one: the value would be
        // looked up on disk and a correct graph refused, for instance a drawtext whose text names
        // no existing file.
        std::vector<std::string> notFiles; // options that must not be taken for files
    };
    const Case cases[] = {
        {"lut3d", {"file"}, {"interp"}},
        {"lut1d", {"file"}, {}},
        {"movie", {"filename"}, {"f", "format_name", "streams", "s"}},
        {"amovie", {"filename"}, {"f", "format_name"}},
        {"subtitles", {"filename", "f"}, {"fontsdir", "charenc", "force_style"}},
        {"ass", {"filename", "f"}, {"fontsdir"}},
        {"drawtext", {"fontfile", "textfile"}, {"text", "font", "fontcolor_expr"}},
        {"sendcmd", {"filename", "f"}, {"commands", "c"}},
        {"asendcmd", {"filename", "f"}, {"commands", "c"}},
        {"curves", {"psfile"}, {"master", "m", "all"}},
        {"arnndn", {"model", "m"}, {}},
        {"removelogo", {"filename", "f"}, {}},
        {"nnedi", {"weights"}, {}},
        {"cover_rect", {"cover"}, {}},
        {"find_rect", {"object"}, {}},
        {"fieldhint", {"hint"}, {}},
        {"afirsrc", {}, {"f", "frequency", "m", "magnitude"}},
        {"scale", {}, {"w", "h", "flags"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::vector<std::string> found = FilterFileOptions(c.filter);
        // Captures the result by reference, which is fine because the lambda is used within the
        // same pass of the loop. The order of the options found does not matter.
        auto has = [&found](const std::string& o) {
            return std::find(found.begin(), found.end(), o) != found.end();
        };
        for (const std::string& o : c.files)
            EXPECT_TRUE(has(o)) << o;
        for (const std::string& o : c.notFiles)
            EXPECT_FALSE(has(o)) << o;
    }
}

// CheckFilterFiles judges the kind of the file behind an option, whichever way the option was
// written. The test builds one regular file and one FIFO in a private folder and uses that folder
// itself and /dev/null as the other kinds.
TEST(FilterGraphGuard, FilesOfFilterOptionsMustBeRegularFiles) {
    // mkdtemp writes the unique ending over the six X characters, so this has to be a writable
    // array and cannot be a pointer to a literal.
    char folder[] = "/tmp/mcguard-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string regular = dir + "/lut.cube", fifo = dir + "/fifo", missing = dir + "/none";
    FILE* f = fopen(regular.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The file stays empty although a real lookup table has contents. That is enough, because the
    // check concerns the kind of file and leaves reading it to the filter.
    fclose(f);
    // Opening a FIFO for reading normally waits until something opens it for writing, so a filter
    // given one could block the conversion. The check must find this out from the file's type and
    // not by opening it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string graph;
        // Excuses a file that does not exist, and nothing else. The FIFO, folder and device rows
        // set it to true and must still be refused.
        bool missingAllowed;
        std::string errorPart; // empty: accepted
    };
    const Case cases[] = {
        {"regular file", "lut3d=file=" + regular, false, ""},
        {"regular file with the file: prefix", "lut3d=file=file\\\\:" + regular, false, ""},
        {"no file option given", "hflip,scale=32:32", false, ""},
        {"FIFO", "hflip,lut3d=file=" + fifo, true, "it is a FIFO"},
        {"FIFO by a short option name", "sendcmd=f=" + fifo, true, "(its option 'filename')"},
        {"FIFO as a positional value", "removelogo=" + fifo, true, "FIFO"},
        {"folder", "lut3d=" + dir, true, "it is a folder"},
        {"device", "lut1d=/dev/null", true, "it is a device"},
        {"missing, before the run", "lut3d=file=" + missing, true, ""},
        {"missing, when the graph is built", "lut3d=file=" + missing, false, "no such file"},
        {"network address", "movie=http\\\\://example.com/a.png", false, "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        const bool ok = CheckFilterFiles(c.graph, c.missingAllowed, err);
        // These are EXPECTs, unlike in the other tables, so that a failing row does not leave the
        // test before the temporary folder is removed at its end.
        if (c.errorPart.empty()) {
            EXPECT_TRUE(ok) << err;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
        }
    }
    // Before a run the whole check refuses what exists and is no regular file.
    std::string err;
    EXPECT_FALSE(CheckFilterGraph("lut3d=file=" + fifo, err));
    EXPECT_NE(err.find("FIFO"), std::string::npos) << err;
    // A missing file passes here as it does with missingAllowed set to true: it may still appear
    // before the graph is built, when the stricter form of the check applies.
    EXPECT_TRUE(CheckFilterGraph("lut3d=file=" + missing, err)) << err;
    std::filesystem::remove_all(dir);
}

TEST(OptionParser, EveryTableOptionIsReachable) {
    // Each program option of the table that takes a plain value accepts a sensible one, so a
    // table entry with a broken handler shows up here.
    for (const std::string& name : OptionParser::ProgramOptionNames(true)) {
        // The value 1 is acceptable to numeric options and harmless as a name or text for many
        // others. -target takes just the names of known targets, so it gets a real one.
        const Args withValue = {"-" + name, name == "target" ? "pal-dvd" : "1"};
        OutputSpec spec;
        std::string err;
        const bool ok = OptionParser::ParseOutput("x.mpg", withValue, kPal, spec, err);
        // Tries the option again without a value, because a switch takes none and the 1 would be
        // left over as a stray word. One of the two forms succeeding is enough.
        const bool okFlag = OptionParser::ParseOutput("x.mpg", {"-" + name}, kPal, spec, err);
        EXPECT_TRUE(ok || okFlag || err.find("'-" + name) != std::string::npos)
            << name << ": " << err;
    }
}

// FrameSizeRefusal returns an empty text for a size that is taken and otherwise the reason. Two
// limits apply independently, the length of a side and the number of pixels, and sizes exactly at
// a limit still pass. Sizes of zero or less are unknown and are not refused here.
TEST(FrameSizeLimit, RefusesFramesWithASideOrAPixelCountBeyondTheLimit) {
    const FrameSizeLimit standard;
    // Sides up to 100 and 5000 pixels in all, so that the two limits can be told apart. 100x50 is
    // exactly 5000 and passes, 100x51 is 5100 and fails on the count, and 101x1 has few pixels but
    // fails on its side.
    const FrameSizeLimit fewPixels{100, 5000};
    struct Case {
        int width, height;
        FrameSizeLimit limit;
        const char* refusal; // empty: taken
    } cases[] = {
        {16384, 16384, standard, ""},
        {16000, 16000, standard, ""},
        {16385, 2, standard, "pictures of 16385x2 pixels, larger than the 16384x16384 pixels"},
        {2, 16385, standard, "pictures of 2x16385 pixels, larger than the 16384x16384 pixels"},
        {20000, 20000, standard, "pictures of 20000x20000 pixels"},
        {0, 0, standard, ""},      // unknown size: left to the conversion
        {-1, 90000, standard, ""}, // the same
        {100, 50, fewPixels, ""},
        {100, 51, fewPixels,
         "pictures of 100x51 pixels, larger than the 100x100 pixels, 5000 "
         "pixels in all"},
        {101, 1, fewPixels, "pictures of 101x1 pixels"},
        // a product that overflows 32 bits is still counted right
        {65536, 65536, FrameSizeLimit{70000, int64_t(1) << 31}, "pictures of 65536x65536"},
    };
    for (const Case& c : cases) {
        // For 65536x65536 the sides are within 70000, so the pixel count alone can refuse it. The
        // product is 4,294,967,296, which becomes 0 in 32 bits and would slip under the limit of
        // 2,147,483,648; the multiplication has to be done in 64 bits.
        const std::string refusal = FrameSizeRefusal(c.width, c.height, c.limit);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ": " + refusal);
        // The two cases are kept apart because rfind with position 0 tests whether the text starts
        // with the expected part, and any text starts with an empty one. Without this branch a
        // wrongly refused size would pass.
        if (*c.refusal == '\0')
            EXPECT_EQ(refusal, "");
        else
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u);
    }
}

} // namespace

// X265ParamsWithLogLevel adds a log-level entry to an x265 parameter list unless the list already
// has one under either spelling, log-level or loglevel. The user's own choice then stands and the
// list is returned unchanged.
TEST(X265LogLevel, FollowsTheLogUnlessTheParameterListNamesItsOwn) {
    // Levels 4 and 5 both give warning, so the numbers are mapped to names by range and not one to
    // one. A new entry is joined to existing parameters with a colon, the separator of x265 lists.
    const struct {
        const char* params;
        int level;
        const char* expected;
    } rows[] = {
        {"", 0, "log-level=none"},
        {"", 3, "log-level=error"},
        {"", 5, "log-level=warning"},
        {"", 6, "log-level=info"},
        {"", 8, "log-level=debug"},
        {"pass=1:stats=/t/s", 4, "pass=1:stats=/t/s:log-level=warning"},
        {"crf=20:log-level=full", 4, "crf=20:log-level=full"},
        {"loglevel=info", 3, "loglevel=info"},
        // A value is no key: a stats path holding "log-level" does not count.
        {"stats=/t/log-level", 3, "stats=/t/log-level:log-level=error"},
    };
    // To trace the last row: splitting at colons gives one entry with the key stats. Its value
    // contains log-level but its key does not match, so ":log-level=error" is added for level 3. A
    // plain search of the whole text would wrongly leave the list as it is.
    for (const auto& r : rows)
        EXPECT_EQ(mc::engine::X265ParamsWithLogLevel(r.params, r.level), r.expected)
            << r.params << " at " << r.level;
}
