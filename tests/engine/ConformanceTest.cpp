// Our engine against the ffmpeg program on the same option texts and the same generated sources:
// the builder's texts for all 23 formats, cut ranges, volume, aspect, frame rate, size, filters
// and a watermark graph, compared through ffprobe; uncompressed outputs (rawvideo in NUT) are
// compared frame for frame, and stream copies packet for packet. Where the ffmpeg program fails
// (3GP without an AMR encoder, RM10, plain -target dvd) our output is checked alone.

#include "FFDecoder.h"
#include "FFEncoder.h"
#include "TestMedia.h"

#include "ArgumentBuilder.h"
#include "ConversionSettings.h"
#include "RealBuildEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace mc::engine;
using namespace mc::test;

namespace {

// Feeds the same source clip and option texts to the ffmpeg command line and to FFEncoder, then
// judges the two files against each other. The clips, watermark picture and font path are made
// once for the suite and shared through static members that the tests only read. Each test walks a
// table of cases, or sources and formats, and calls convert, whose Result goes to expectSame,
// frameHashes or packets, depending on how exact the match must be. Every output lands in the one
// shared folder, so the tag passed to convert has to keep the cases apart.
struct Source {
    std::string path;
    double seconds;
    double fps;
};

class ConformanceTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. A failed ASSERT returns from this function at
    // once, so whatever is made further down is then absent.
    static void SetUpTestSuite() {
        s_dir = new TempFolder();
        s_sd = {s_dir->file("sd.mp4"), 1.6, 25.0};
        // 30000/1001 is about 29.97 frames a second, so 0.8 s gives about 24 frames. The rate goes
        // to makeClip as a fraction in text, which keeps it exact.
        s_hd = {s_dir->file("hd.mp4"), 0.8, 30000.0 / 1001};
        ASSERT_TRUE(makeClip(s_sd.path, 640, 360, "25", s_sd.seconds));
        ASSERT_TRUE(makeClip(s_hd.path, 1280, 720, "30000/1001", s_hd.seconds));
        s_wm = s_dir->file("wm.png");
        ASSERT_TRUE(
            ffmpeg("-f lavfi -i color=c=yellow:s=64x48 -frames:v 1 " + mc::test::quoted(s_wm)));
        // The format string has no newline in it, so the path can be put straight into the
        // drawtext graphs.
        s_font = capture("fc-match -f '%{file}' sans 2>/dev/null");
        // H.264 with B-frames and AAC in MP4, the same streams in MKV and in MPEG-TS (where the
        // AAC is ADTS, which MP4 cannot hold as it is), and MP3 in MKV
        s_copyMp4 = {s_dir->file("copy.mp4"), 3.0, 25.0};
        s_copyMkv = {s_dir->file("copy.mkv"), 3.0, 25.0};
        s_copyTs = {s_dir->file("copy.ts"), 3.0, 25.0};
        // The ultrafast preset turns B-frames off, so -bf 2 has to bring them back; without them
        // decoding and display order would not differ. With -g 25 at 25 fps there is a key frame
        // at least once a second, which lets the cuts at 1.3 s start with a search back for one.
        ASSERT_TRUE(makeClip(
            s_copyMp4.path, 320, 240, "25", s_copyMp4.seconds, true,
            {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g", "25", "-c:a", "aac"}));
        // Both files are remuxed from copy.mp4, so that clip must exist first, and all three carry
        // the same encoded streams.
        for (const Source* s : {&s_copyMkv, &s_copyTs})
            ASSERT_TRUE(ffmpeg("-i " + mc::test::quoted(s_copyMp4.path) + " -c copy " +
                               mc::test::quoted(s->path)));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    // Both flags start as false, so a run that never reports counts as failed. oursError holds
    // either the setup error or the exception text of the task.
    struct Result {
        bool refOk = false, oursOk = false;
        std::string refFile, oursFile, oursError;
    };

    /// Converts `src` with the ffmpeg program and with our engine (at the same time).
    Result convert(const Source& src, const std::string& inOpts, const std::string& outOpts,
                   const std::string& ext, const std::string& tag) {
        Result r;
        r.refFile = s_dir->file("ref-" + tag + ext);
        r.oursFile = s_dir->file("ours-" + tag + ext);
        // The options go in without added quoting, since a text such as -vf "..." brings its own.
        // The engine is given the very same text further down.
        const std::string args = inOpts + " -i " + mc::test::quoted(src.path) + " " + outOpts +
                                 " " + mc::test::quoted(r.refFile);
        // The async policy forces a separate thread; with the default one the run could be put off
        // until get(). The argument string is captured by value, so the thread has its own copy.
        auto ref = std::async(std::launch::async, [args] { return mc::test::ffmpeg(args); });

        std::mutex m; // these outlive the encoder, whose workers use them
        std::condition_variable cv;
        bool ended = false;
        TTerminateInfo result;
        FFEncoder e;
        // Index 0 is the report of the single task and is kept as the result; a negative index
        // marks the end of the whole run. Notifying with the lock held keeps the waiter from
        // returning and destroying the condition variable during the call.
        e.OnTerminate = [&](const TTerminateInfo& t) {
            std::lock_guard<std::mutex> lock(m);
            if (t.TaskIndex == 0)
                result = t;
            if (t.TaskIndex < 0) {
                ended = true;
                cv.notify_all();
            }
        };
        // The order matters: the task must exist before output 0 can be set, and Start comes last.
        // If either step fails, the encoder is not started and oursOk stays false.
        if (e.AddTask(src.path, inOpts) < 0) {
            r.oursError = "AddTask: " + e.LastErrMsg();
        } else if (e.SetOutput(0, r.oursFile, outOpts) < 0) {
            r.oursError = "SetOutput: " + e.LastErrMsg();
        } else {
            e.Start(1);
            std::unique_lock<std::mutex> lock(m);
            // The predicate covers spurious wake-ups and an end reported before the wait began.
            // After 120 seconds the wait gives up with ended still false, which makes oursOk false
            // below instead of hanging the suite.
            cv.wait_for(lock, std::chrono::seconds(120), [&] { return ended; });
            r.oursOk = ended && result.Finished && !result.Exception;
            r.oursError = result.ExceptionMsg;
        }
        // Waits for the ffmpeg program on every path, also after a setup error, so the reference
        // file is complete before anyone probes it.
        r.refOk = ref.get();
        return r;
    }

    /// Our output against the reference: container, each stream kind's codec and properties,
    /// duration within one frame.
    static void expectSame(const Result& r, const std::string& what) {
        // A fatal assertion leaves only this function; the loop of the calling test goes on with
        // its next case.
        ASSERT_TRUE(r.oursOk) << what << ": " << r.oursError;
        const Probe a = probe(r.refFile), b = probe(r.oursFile);
        ASSERT_TRUE(a.ok && b.ok) << what;
        EXPECT_EQ(a.format, b.format) << what;
        // Only the first stream of each kind is compared.
        for (const char* type : {"video", "audio", "subtitle"}) {
            const Probe::Stream* x = a.first(type);
            const Probe::Stream* y = b.first(type);
            // Both absent is a match and is skipped below. Once this holds, a non-null x means y
            // is non-null too, so both can be dereferenced.
            ASSERT_EQ(x == nullptr, y == nullptr)
                << what << ": " << type << " stream present in one only";
            if (!x)
                continue;
            EXPECT_EQ(x->codec, y->codec) << what << " " << type;
            EXPECT_EQ(x->width, y->width) << what << " " << type;
            EXPECT_EQ(x->height, y->height) << what << " " << type;
            EXPECT_EQ(x->frameRate, y->frameRate) << what << " " << type;
            EXPECT_EQ(x->sampleRate, y->sampleRate) << what << " " << type;
            EXPECT_EQ(x->channels, y->channels) << what << " " << type;
            EXPECT_EQ(x->dar, y->dar) << what << " " << type;
        }
        const double da = probedDuration(r.refFile), db = probedDuration(r.oursFile);
        // The tolerance is one frame but at least 0.05 s. At 25/1 a frame is 0.04 s, so 0.05
        // stays; at 10/1 it becomes 0.1. Audio-only files keep 0.05.
        double frame = 0.05;
        if (const Probe::Stream* v = b.first("video")) {
            int num = 0, den = 1;
            // ffprobe gives the rate as a fraction, and the checks on both parts keep a text such
            // as 0/0 from causing a division by zero.
            if (sscanf(v->frameRate.c_str(), "%d/%d", &num, &den) == 2 && num > 0 && den > 0)
                frame = std::max(frame, double(den) / num);
        }
        // The extra millisecond lets a difference of exactly one frame pass despite rounding.
        EXPECT_NEAR(da, db, frame + 1e-3) << what;
    }

    static TempFolder* s_dir;
    static Source s_sd, s_hd, s_copyMp4, s_copyMkv, s_copyTs;
    static std::string s_wm, s_font;
};

TempFolder* ConformanceTest::s_dir = nullptr;
Source ConformanceTest::s_sd, ConformanceTest::s_hd, ConformanceTest::s_copyMp4,
    ConformanceTest::s_copyMkv, ConformanceTest::s_copyTs;
std::string ConformanceTest::s_wm, ConformanceTest::s_font;

/// Every packet of a file as ffprobe lists it: stream, times, duration, size, flags and the MD5
/// of its bytes, one line each.
std::vector<std::string> packets(const std::string& path) {
    const std::string text =
        capture("ffprobe -v error -show_entries packet=stream_index,pts,dts,duration,size,flags "
                "-show_data_hash md5 -of csv " +
                mc::test::quoted(path));
    std::vector<std::string> lines;
    size_t at = 0;
    // Each newline closes a line, so text after the last one is dropped. Empty output gives an
    // empty list, which is why the caller checks the size as well as equality.
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

/// The file ending of a builder output name ("x_(new)_ipod.mp4" gives ".mp4").
std::string ending(const std::string& name) {
    // The last dot counts, so "a.b.mp4" gives ".mp4"; a name without a dot gives an empty ending.
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

TEST_F(ConformanceTest, AllFormatsWithTheBuildersDefaultOptions) {
    // what our engine must produce where the ffmpeg program cannot
    struct Expect {
        const char* video;
        const char* audio;
    };
    // Keyed by the same format number that goes into grpFormats. These entries are used only when
    // the reference run failed; if the ffmpeg program manages such a format, the full comparison
    // applies.
    const std::map<int, Expect> aloneExpect = {{mc::fmt3GP, {"h263", "aac"}},
                                               {mc::fmtRM10, {"rv10", "ac3"}},
                                               {mc::fmtRM20, {"rv20", "ac3"}}};
    mc::RealBuildEnvironment env;
    for (const Source* src : {&s_sd, &s_hd}) {
        FFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(src->path)) << dec.LastErrMsg();
        TVideoStreamInfo vi;
        ASSERT_TRUE(dec.GetVideoStreamInfos(dec.FirstVideoStreamIndex(), vi));
        // The builder works from what the engine's own decoder reports about the clip, not from
        // the values the clip was made with.
        mc::SourceFileFacts facts;
        facts.FileName = src->path;
        facts.Width = vi.Width;
        facts.Height = vi.Height;
        facts.VideoBitRate = vi.BitRate;
        dec.CloseFile();
        for (int f = 0; f < int(mc::FormatItems().size()); ++f) {
            mc::ConversionSettings s;
            s.grpFormats = f;
            const TOutputOptions out = mc::OutputOptions(s, facts, nullptr, env, {});
            const TInputOptions in = mc::InputOptions(s, facts);
            const std::string what = mc::FormatItems()[size_t(f)] + " from " +
                                     std::to_string(vi.Width) + "x" + std::to_string(vi.Height) +
                                     ":" + in.Options + " |" + out.Options;
            // Only the ending of the builder's file name is used. The tag joins height and format
            // number, such as 360-4, and is unique because the two sources differ in height.
            const Result r = convert(*src, in.Options, out.Options, ending(out.FileName),
                                     std::to_string(vi.Height) + "-" + std::to_string(f));
            if (r.refOk) {
                expectSame(r, what);
                continue;
            }
            // the ffmpeg program fails here: ours alone must give a sound file
            ASSERT_TRUE(aloneExpect.count(f))
                << what << ": the ffmpeg program failed on an unexpected format";
            ASSERT_TRUE(r.oursOk) << what << ": " << r.oursError;
            const Probe p = probe(r.oursFile);
            ASSERT_TRUE(p.ok) << what;
            ASSERT_NE(p.first("video"), nullptr) << what;
            ASSERT_NE(p.first("audio"), nullptr) << what;
            // at(f) cannot throw here, because the count check above ends the test for a format
            // that is not in the table.
            EXPECT_EQ(p.first("video")->codec, aloneExpect.at(f).video) << what;
            EXPECT_EQ(p.first("audio")->codec, aloneExpect.at(f).audio) << what;
            // With no reference to measure against, the length is held to the source's, within 0.1
            // s.
            EXPECT_NEAR(probedDuration(r.oursFile), src->seconds, 0.1) << what;
        }
    }
}

// The target names no norm, so the 25 fps clip must come out as 720x576 and the 30000/1001 one as
// 720x480. refOk is ignored, although convert still runs the ffmpeg program.
TEST_F(ConformanceTest, PlainDvdTakesItsNormFromTheFrameRate) {
    struct Row {
        const Source* src;
        int width, height;
        const char* rate;
    } rows[] = {{&s_sd, 720, 576, "25/1"}, {&s_hd, 720, 480, "30000/1001"}};
    for (const Row& row : rows) {
        const Result r = convert(*row.src, "", " -b:a 128k -target dvd -sn", ".mpg",
                                 "plain-dvd-" + std::to_string(row.height));
        ASSERT_TRUE(r.oursOk) << r.oursError;
        const Probe p = probe(r.oursFile);
        ASSERT_TRUE(p.ok);
        ASSERT_NE(p.first("video"), nullptr);
        EXPECT_EQ(p.format, "mpeg");
        EXPECT_EQ(p.first("video")->codec, "mpeg2video");
        EXPECT_EQ(p.first("video")->width, row.width);
        EXPECT_EQ(p.first("video")->height, row.height);
        EXPECT_EQ(p.first("video")->frameRate, row.rate);
        ASSERT_NE(p.first("audio"), nullptr);
        EXPECT_EQ(p.first("audio")->codec, "ac3");
    }
}

TEST_F(ConformanceTest, CutVolumeAspectRateSizeFiltersAndWatermarks) {
    const std::string base =
        " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v 800k";
    // The graph contains semicolons, brackets and spaces, so the row using it wraps it in double
    // quotes to keep it one argument.
    const std::string wmGraph = "movie=" + s_wm +
                                " [wm]; [in][wm] overlay=20:30, drawtext=fontfile=" + s_font +
                                ":text=Hello:x=10:y=10:fontsize=24:fontcolor=white [out]";
    // The cut row asks for 0.9 s from 0.7 s, which ends exactly at the clip's 1.6 s. The filters
    // row crops to 600x340 and pads back to 640x360, so the frame size stays as it was.
    struct Row {
        const char* name;
        std::string in, out, ext;
    } rows[] = {
        {"cut", " -ss 0.7", base + " -t 0.9 -sn", ".mp4"},
        {"volume", "", base + " -vol 512 -sn", ".mp4"},
        {"aspect", "", base + " -aspect 4:3 -sn", ".mp4"},
        {"rate", "", base + " -r 15 -sn", ".mp4"},
        {"size", "", base + " -s 320x240 -sn", ".mp4"},
        {"filters", "",
         base + " -vf \"crop=600:340:10:10,pad=640:360:20:10,hflip,vflip,negate\" -sn", ".mp4"},
        {"watermark", "", base + " -vf \"" + wmGraph + "\" -sn", ".mp4"},
        {"divx avi", "", " -b:a 128k -c:v mpeg4 -tag:v DIVX -vstrict unofficial -r 15000/1001 -sn",
         ".avi"},
        {"audio only cut", " -ss 0.5 -vn", " -b:a 96k -t 1 -ac 2 -ar 22050 -sn", ".mp3"},
    };
    for (const Row& row : rows) {
        const Result r = convert(s_sd, row.in, row.out, row.ext, std::string("case-") + row.name);
        // Unlike the test of the builder's defaults, a failing reference run is an error for every
        // row here.
        ASSERT_TRUE(r.refOk) << row.name << ": the ffmpeg program failed on" << row.in << " |"
                             << row.out;
        expectSame(r, std::string(row.name) + ":" + row.in + " |" + row.out);
    }
}

TEST_F(ConformanceTest, RawVideoInNutIsFrameExact) {
    // Neither codec loses anything and the pixel format is fixed, so a difference in the frames
    // comes from seeking, timing or filtering and not from an encoder.
    const std::string raw = " -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le -sn";
    // The overlay is placed from the bottom right corner: for the 640x360 clip and the 64x48 mark,
    // x is 640-64-10 = 566 and y is 360-48-10 = 302.
    const std::string wmGraph =
        "movie=" + s_wm + " [wm]; [in][wm] overlay=W-w-10:H-h-10, drawtext=fontfile=" + s_font +
        ":text=Mark:x=30:y=20:fontsize=20:fontcolor=red [out]";
    // Both seek points fall on frame times at 25 fps: 0.52 s is frame 13 and 1.04 s is frame 26,
    // so a start that is off by one frame shows up in the hashes.
    struct Row {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"plain", "", raw},
        {"seek and cut", " -ss 0.52", raw + " -t 0.8"},
        {"filters", "", raw + " -vf \"hflip,negate,scale=320:180\""},
        {"size and rate", "", raw + " -s 320x180 -r 10"},
        {"seek and watermark", " -ss 1.04", raw + " -vf \"" + wmGraph + "\""},
    };
    for (const Row& row : rows) {
        const Result r = convert(s_sd, row.in, row.out, ".nut", std::string("nut-") + row.name);
        ASSERT_TRUE(r.refOk) << row.name;
        expectSame(r, row.name);
        const std::vector<std::string> a = frameHashes(r.refFile), b = frameHashes(r.oursFile);
        // Two empty lists would compare equal, so the reference must have produced frames for the
        // next check to mean anything.
        EXPECT_FALSE(a.empty()) << row.name;
        EXPECT_EQ(a, b) << row.name << ": decoded frames differ";
    }
}

// A stream copy is the ffmpeg program's, packet for packet: the same bytes (so the bit-stream
// filters the containers need were inserted, as libavformat inserts them for the ffmpeg
// program), the same times (moved to the output's start, audio made continuous in samples),
// flags and durations; a cut starts at the key frame at or before the start as the ffmpeg
// program's does.
TEST_F(ConformanceTest, StreamCopyGivesTheSamePacketsAsTheFfmpegProgram) {
    // The rows cut both on the input and on the output side, since -ss before -i seeks in the
    // source while -ss after it drops packets from the output.
    struct Row {
        const char* name;
        const Source* src;
        std::string in, out, ext;
    } rows[] = {
        {"remux MP4 to MKV", &s_copyMp4, "", " -c copy", ".mkv"},
        {"remux MKV to MP4", &s_copyMkv, "", " -c copy", ".mp4"},
        {"TS with ADTS AAC to MP4", &s_copyTs, "", " -vcodec copy -acodec copy", ".mp4"},
        {"audio only", &s_copyMp4, "", " -vn -c:a copy", ".m4a"},
        {"cut on the input", &s_copyMkv, " -ss 1.3", " -t 1.2 -c copy", ".mp4"},
        {"cut on the output", &s_copyMp4, "", " -ss 1.3 -t 1 -c copy", ".mkv"},
        {"video copied, audio encoded", &s_copyMkv, "", " -c:v copy -c:a aac -b:a 96k", ".mp4"},
    };
    for (const Row& row : rows) {
        const std::string what = std::string(row.name) + ":" + row.in + " |" + row.out;
        const Result r =
            convert(*row.src, row.in, row.out, row.ext, std::string("copy-") + row.name);
        ASSERT_TRUE(r.refOk) << what << ": the ffmpeg program failed";
        ASSERT_TRUE(r.oursOk) << what << ": " << r.oursError;
        const std::vector<std::string> a = packets(r.refFile), b = packets(r.oursFile);
        // Guards the comparison below against passing on two empty or nearly empty packet lists.
        EXPECT_GT(a.size(), 10u) << what;
        EXPECT_EQ(a, b) << what << ": the packets differ";
    }
}

} // namespace
