// Paths of the transcoder that only some sources take: subtitle streams, a source that asks to
// be shown rotated, and a source whose frame size changes in the middle. Each runs a real
// conversion through the encoder component on a small generated clip and reads the result back
// with the ffmpeg tools.

#include "ConvertTask.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

using namespace mc::engine;
using namespace mc::test;

namespace {

class TranscodePathsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_dir = new TempFolder(); }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string file(const std::string& name) { return s_dir->file(name); }

    static std::string convert(const std::string& src, const std::string& inOpts,
                               const std::string& out, const std::string& outOpts) {
        TInputOptions in;
        in.FileName = src;
        in.Options = inOpts;
        TOutputOptions o;
        o.FileName = out;
        o.Options = outOpts;
        return convertTask(in, o);
    }

    // The subtitle cues of `path` as SRT text, read back by the ffmpeg program.
    static std::string subtitleText(const std::string& path) {
        return capture("ffmpeg -v error -i " + quoted(path) + " -map 0:s:0 -f srt -");
    }

    // The first video frame of `path` in grey, and its size.
    static std::string greyFrame(const std::string& path, int& w, int& h) {
        const Probe p = probe(path);
        const Probe::Stream* v = p.first("video");
        w = v ? v->width : 0;
        h = v ? v->height : 0;
        return capture("ffmpeg -v error -i " + quoted(path) +
                       " -frames:v 1 -f rawvideo -pix_fmt gray -");
    }

    static TempFolder* s_dir;
};

TempFolder* TranscodePathsTest::s_dir = nullptr;

// Mean brightness of the rectangle [x0, x1) x [y0, y1) of a grey frame `w` wide.
double mean(const std::string& grey, int w, int x0, int y0, int x1, int y1) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            sum += static_cast<unsigned char>(grey[size_t(y) * w + x]);
    return n ? sum / n : -1;
}

TEST_F(TranscodePathsTest, SubtitlesAreConvertedForTheOutputFormatAndFollowOutputSeek) {
    const std::string srt = file("cues.srt");
    std::ofstream(srt) << "1\n00:00:00,200 --> 00:00:00,800\nfirst cue\n\n"
                          "2\n00:00:01,200 --> 00:00:01,600\nsecond cue\n\n";
    const std::string src = file("subs.mkv");
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-i", srt, "-c:v",
                           "libx264", "-preset", "ultrafast", "-c:s", "ass", src}));

    struct Case {
        const char* name;
        std::string out, options;
        const char* codec; // null: no subtitle stream in the output
        std::vector<std::string> cues, absent;
    };
    const Case cases[] = {
        {"Matroska keeps text subtitles",
         "subs-out.mkv",
         " -c:v mpeg4",
         "ass",
         {"first cue", "second cue", "00:00:00,200", "00:00:01,200"},
         {}},
        {"MP4 takes them as its own text codec",
         "subs-out.mp4",
         " -c:v mpeg4 -c:s mov_text",
         "mov_text",
         {"first cue", "second cue"},
         {}},
        // The MP4 muxer names no subtitle codec: the ffmpeg program leaves them out too.
        {"MP4 without -c:s", "subs-default.mp4", " -c:v mpeg4", nullptr, {}, {}},
        {"-sn drops them", "subs-none.mkv", " -c:v mpeg4 -sn", nullptr, {}, {}},
        {"output -ss drops earlier cues and moves later ones",
         "subs-cut.mkv",
         " -c:v mpeg4 -ss 1",
         "ass",
         {"second cue", "00:00:00,200"},
         {"first cue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = file(c.out);
        ASSERT_EQ(convert(src, "", out, c.options), "");
        const Probe p = probe(out);
        ASSERT_TRUE(p.ok);
        const Probe::Stream* s = p.first("subtitle");
        if (!c.codec) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->codec, c.codec);
        const std::string text = subtitleText(out);
        for (const std::string& cue : c.cues)
            EXPECT_NE(text.find(cue), std::string::npos) << cue << " missing in\n" << text;
        for (const std::string& cue : c.absent)
            EXPECT_EQ(text.find(cue), std::string::npos) << cue << " present in\n" << text;
    }
}

TEST_F(TranscodePathsTest, ARotatedSourceIsTurnedUprightLikeTheFfmpegProgramUnlessAskedNot) {
    // Left half black, right half white, stored with a rotation of 90 degrees.
    const std::string src = file("rotated.mp4");
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i",
                           "color=white:s=160x96:r=25:d=0.4,"
                           "drawbox=x=0:y=0:w=80:h=96:color=black:t=fill",
                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", src}));
    ASSERT_TRUE(markMp4Rotated(src));
    const std::string ref = file("rotated-ref.mp4");
    ASSERT_TRUE(runFfmpeg({"-i", src, "-c:v", "mpeg4", "-q:v", "2", ref}));
    int rw = 0, rh = 0;
    const std::string refGrey = greyFrame(ref, rw, rh);
    ASSERT_EQ(rw, 96);
    ASSERT_EQ(rh, 160);
    ASSERT_EQ(refGrey.size(), size_t(rw * rh));

    const std::string out = file("rotated-ours.mp4");
    ASSERT_EQ(convert(src, "", out, " -c:v mpeg4 -q:v 2"), "");
    int w = 0, h = 0;
    const std::string grey = greyFrame(out, w, h);
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    ASSERT_EQ(grey.size(), refGrey.size());
    // The dark half is where the ffmpeg program puts it.
    const double top = mean(grey, w, 0, 0, w, h / 2 - 8);
    const double bottom = mean(grey, w, 0, h / 2 + 8, w, h);
    const double refTop = mean(refGrey, w, 0, 0, w, h / 2 - 8);
    const double refBottom = mean(refGrey, w, 0, h / 2 + 8, w, h);
    EXPECT_GT(std::abs(refTop - refBottom), 150);
    EXPECT_NEAR(top, refTop, 20);
    EXPECT_NEAR(bottom, refBottom, 20);

    // -noautorotate keeps the stored picture.
    const std::string kept = file("rotated-kept.mp4");
    ASSERT_EQ(convert(src, "-noautorotate", kept, " -c:v mpeg4 -q:v 2"), "");
    const std::string keptGrey = greyFrame(kept, w, h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 96);
    ASSERT_EQ(keptGrey.size(), size_t(160 * 96));
    EXPECT_LT(mean(keptGrey, 160, 0, 0, 72, 96), 40);    // left: black
    EXPECT_GT(mean(keptGrey, 160, 88, 0, 160, 96), 215); // right: white
}

TEST_F(TranscodePathsTest, AFrameSizeChangeInTheMiddleKeepsTheFirstSizeAndEveryFrame) {
    // Two MPEG-2 transport streams of different sizes, one after the other in one file: the
    // decoder meets a new sequence header with a new size after 1 s.
    const std::string small = file("small.ts"), large = file("large.ts"), src = file("change.ts");
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=black:s=160x120:r=25:d=1", "-c:v",
                           "mpeg2video", "-q:v", "2", small}));
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=white:s=320x240:r=25:d=1", "-c:v",
                           "mpeg2video", "-q:v", "2", "-output_ts_offset", "1", large}));
    std::ofstream(src, std::ios::binary) << readFile(small) << readFile(large);

    const std::string out = file("change-out.mkv");
    ASSERT_EQ(convert(src, "", out, " -c:v mpeg4 -q:v 2"), "");
    const Probe p = probe(out);
    const Probe::Stream* v = p.first("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, 160);
    EXPECT_EQ(v->height, 120);
    // Every frame of both parts is there; the later ones show the second part, scaled.
    const std::vector<std::string> frames = frameHashes(out);
    EXPECT_GE(frames.size(), 48u);
    EXPECT_LE(frames.size(), 52u);
    const std::string last = capture("ffmpeg -v error -sseof -0.2 -i " + quoted(out) +
                                     " -frames:v 1 -f rawvideo -pix_fmt gray -");
    ASSERT_EQ(last.size(), size_t(160 * 120));
    EXPECT_GT(mean(last, 160, 0, 0, 160, 120), 200);
    int w = 0, h = 0;
    const std::string first = greyFrame(out, w, h);
    ASSERT_EQ(first.size(), size_t(160 * 120));
    EXPECT_LT(mean(first, 160, 0, 0, 160, 120), 40);
}

} // namespace
