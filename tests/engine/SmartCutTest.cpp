// The smart cut, end to end through the encoder component: sources of the kinds users cut
// (H.264 with B-frames in MP4, H.264 in a transport stream that starts at 1.4 s, H.265 in
// Matroska, open-GOP H.264), each cut between key frames. What comes out must decode cleanly,
// hold exactly the marked frames and look like them, carry the source's own packets between the
// re-encoded ends, and start its sound with its picture.

#include "ConvertTask.h"
#include "FFLogger.h"
#include "TaskRecords.h"
#include "TestMedia.h"
#include "smartcut/GopPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace mc::engine;
using namespace mc::test;

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

struct PacketInfo {
    double pts = 0;
    bool key = false;
    long size = 0;
    std::string hash;
};

// The video packets of `path` in stored order, with the MD5 of their data.
std::vector<PacketInfo> videoPackets(const std::string& path) {
    std::istringstream text(capture("ffprobe -v error -select_streams v:0 -show_data_hash md5 "
                                    "-show_entries packet=pts_time,flags,size,data_hash "
                                    "-of default=nw=1 " +
                                    quoted(path)));
    std::vector<PacketInfo> packets;
    std::string line;
    while (std::getline(text, line)) {
        if (line.rfind("pts_time=", 0) == 0) {
            packets.emplace_back();
            packets.back().pts = std::atof(line.c_str() + 9);
        } else if (line.rfind("flags=", 0) == 0 && !packets.empty()) {
            packets.back().key = line.size() > 6 && line[6] == 'K';
        } else if (line.rfind("size=", 0) == 0 && !packets.empty()) {
            packets.back().size = std::atol(line.c_str() + 5);
        } else if (line.rfind("data_hash=", 0) == 0 && !packets.empty()) {
            packets.back().hash = line.substr(10);
        }
    }
    return packets;
}

// Presentation times of the decoded video frames, and the frames as 8-bit 4:2:0 pictures.
struct Decoded {
    std::vector<double> pts;
    std::string raw;
    size_t frames() const { return raw.size() / kFrameBytes; }
    const char* frame(size_t i) const { return raw.data() + i * kFrameBytes; }
};

Decoded decode(const std::string& path) {
    Decoded d;
    std::istringstream text(capture("ffprobe -v error -select_streams v:0 -show_entries "
                                    "frame=best_effort_timestamp_time -of default=nw=1:nk=1 " +
                                    quoted(path)));
    for (std::string line; std::getline(text, line);)
        if (!line.empty())
            d.pts.push_back(std::atof(line.c_str()));
    d.raw = capture("ffmpeg -nostdin -v error -i " + quoted(path) +
                    " -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -f rawvideo -");
    return d;
}

double psnr(const char* a, const char* b) {
    double sum = 0;
    for (size_t i = 0; i < kFrameBytes; ++i) {
        const double e =
            double(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]);
        sum += e * e;
    }
    const double mse = sum / kFrameBytes;
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The time of the first decoded frame of the stream `selector` ("v:0", "a:0").
double firstFrameTime(const std::string& path, const std::string& selector) {
    std::istringstream text(capture("ffprobe -v error -select_streams " + selector +
                                    " -show_entries frame=best_effort_timestamp_time "
                                    "-of default=nw=1:nk=1 " +
                                    quoted(path)));
    for (std::string line; std::getline(text, line);)
        if (!line.empty())
            return std::atof(line.c_str());
    return NAN;
}

double formatStart(const std::string& path) {
    std::istringstream text(capture("ffprobe -v error -show_entries format=start_time "
                                    "-of default=nw=1:nk=1 " +
                                    quoted(path)));
    double t = 0;
    text >> t;
    return t;
}

struct SmartCase {
    const char* name;
    const char* source; // file name (its ending chooses the container)
    const char* output;
    std::vector<std::string> codecs;
    double start, length; // seconds from the file's start, as -ss and -t
    /// How the source's packets get into the output:
    ///   Between  from the first key frame after the start, the frames before it encoded again
    ///   Hidden   from the key frame before the start, the frames before the start hidden by
    ///            the container's edit list (open-GOP H.264 in MP4: an H.264 copy after a
    ///            re-encoded piece starts at an IDR picture only)
    ///   None     all encoded again (open-GOP H.264 elsewhere: x264 writes one IDR picture)
    enum Copy { Between, Hidden, None } copy = Between;
    /// The first copied key frame carries the source's parameter sets in front of its picture
    /// (H.265: the pieces use the source's parameter-set ids).
    bool setsInFront = false;
};

const std::vector<SmartCase>& cases() {
    static const std::vector<SmartCase> all = {
        {"H.264 with B-frames in MP4",
         "b.mp4",
         "cut.mp4",
         {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-bf", "2", "-c:a", "aac"},
         0.61,
         1.5},
        {"H.264 in a transport stream starting at 1.4 s",
         "b.ts",
         "cut.ts",
         {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-bf", "2", "-c:a", "aac"},
         0.63,
         1.6},
        {"H.265 in Matroska",
         "h.mkv",
         "cut.mkv",
         {"-c:v", "libx265", "-preset", "veryfast", "-x265-params", "keyint=12:log-level=error",
          "-c:a", "aac"},
         0.55,
         1.7,
         SmartCase::Between,
         true},
        // coding tools unlike the pieces' (no sign hiding, no weighted prediction): the copied
        // pictures must be read with the source's own parameter sets, also by a decoder that
        // works on several pictures at once
        {"H.265 from a faster encoder in Matroska",
         "hu.mkv",
         "cut.mkv",
         {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "keyint=12:log-level=error",
          "-c:a", "aac"},
         0.55,
         1.7,
         SmartCase::Between,
         true},
        {"open-GOP H.264 in MP4",
         "open.mp4",
         "cut.mp4",
         {"-c:v", "libx264", "-preset", "veryfast", "-x264-params", "keyint=12:open-gop=1", "-bf",
          "3", "-c:a", "aac"},
         0.57,
         1.55,
         SmartCase::Hidden},
        {"open-GOP H.264 in Matroska",
         "open.mkv",
         "cut.mkv",
         {"-c:v", "libx264", "-preset", "veryfast", "-x264-params", "keyint=12:open-gop=1", "-bf",
          "3", "-c:a", "aac"},
         0.57,
         1.55,
         SmartCase::None},
    };
    return all;
}

std::string seconds(double s) {
    std::ostringstream t;
    t << s;
    return t.str();
}

class SmartCutEndToEnd : public ::testing::TestWithParam<SmartCase> {};

TEST_P(SmartCutEndToEnd, MarkedFramesExactlyWithSourcePacketsBetweenThePieces) {
    const SmartCase& c = GetParam();
    TempFolder dir;
    const std::string src = dir.file(c.source), out = dir.file(c.output);
    ASSERT_TRUE(makeClip(src, kWidth, kHeight, "25", 4.0, true, c.codecs));

    TInputOptions in;
    in.FileName = src;
    in.Options = " -ss " + seconds(c.start);
    TOutputOptions o;
    o.FileName = out;
    o.Options = " -c:v copy -c:a copy -t " + seconds(c.length);
    o.SmartCut = true;
    const TTerminateInfo end = runTask(in, o);
    ASSERT_TRUE(end.Finished) << end.ExceptionMsg;

    // Decodes cleanly.
    EXPECT_EQ(capture("ffmpeg -nostdin -v error -i " + quoted(out) + " -f null - 2>&1"), "");

    // Exactly the marked frames, each looking like the source's (the copied ones are the same,
    // the re-encoded ones close to it).
    const Decoded source = decode(src), cut = decode(out);
    const double from = formatStart(src) + c.start, to = from + c.length;
    size_t first = 0, count = 0;
    for (size_t i = 0; i < source.pts.size(); ++i) {
        if (source.pts[i] >= from - 1e-6 && source.pts[i] < to - 1e-6) {
            if (count++ == 0)
                first = i;
        }
    }
    ASSERT_GT(count, 20u);
    ASSERT_EQ(cut.frames(), count) << "the marked range holds " << count << " frames";
    ASSERT_LE(first + count, source.frames());
    double worst = 99;
    for (size_t i = 0; i < count; ++i)
        worst = std::min(worst, psnr(cut.frame(i), source.frame(first + i)));
    EXPECT_GE(psnr(cut.frame(0), source.frame(first)), 40.0) << "first frame";
    EXPECT_GE(psnr(cut.frame(count - 1), source.frame(first + count - 1)), 40.0) << "last frame";
    EXPECT_GE(worst, 40.0) << "a frame inside the range";

    // Sound and picture start together.
    const double video = firstFrameTime(out, "v:0"), audio = firstFrameTime(out, "a:0");
    ASSERT_FALSE(std::isnan(video));
    ASSERT_FALSE(std::isnan(audio));
    // (a transport stream rounds both to its 90 kHz clock)
    EXPECT_LE(std::fabs(video - audio), 1024.0 / 44100 + 2.0 / 90000);

    if (c.copy == SmartCase::None)
        return;
    // Between the re-encoded ends: the source's packets, unchanged and in order, from the first
    // key frame after the start up to the last key frame before the end.
    const std::vector<PacketInfo> sp = videoPackets(src), op = videoPackets(out);
    size_t k1 = sp.size(), kn = sp.size();
    for (size_t i = 0; i < sp.size(); ++i) {
        if (sp[i].key && sp[i].pts >= from - 1e-6 && k1 == sp.size())
            k1 = i;
        if (sp[i].key && sp[i].pts < to - 1e-6)
            kn = i;
    }
    ASSERT_LT(k1, kn) << "the source needs key frames inside the range";
    std::vector<std::string> expected; // the whole groups inside the range, without the
                                       // leading pictures of the first key frame when the
                                       // frames before it are encoded again
    for (size_t i = k1; i < kn; ++i)
        if (i == k1 || sp[i].pts >= sp[k1].pts || c.copy == SmartCase::Hidden)
            expected.push_back(sp[i].hash);
    const size_t from1 = c.setsInFront ? 1 : 0; // the first packet compared by its hash
    ASSERT_GT(expected.size(), from1);
    const auto at = std::find_if(op.begin() + long(from1), op.end(),
                                 [&](const PacketInfo& p) { return p.hash == expected[from1]; });
    ASSERT_NE(at, op.end()) << "the first key frame after the start is not copied";
    const size_t base = size_t(at - op.begin()) - from1;
    ASSERT_LE(base + expected.size(), op.size());
    for (size_t i = from1; i < expected.size(); ++i)
        EXPECT_EQ(op[base + i].hash, expected[i]) << "packet " << i << " after the head";
    if (c.setsInFront) {
        // the source's key frame, with the parameter sets in front of it
        EXPECT_TRUE(op[base].key);
        EXPECT_GT(op[base].size, sp[k1].size);
    }
    EXPECT_GT(base, 0u) << "the frames before the first key frame come first";
    if (c.copy == SmartCase::Hidden) {
        // Copied from the key frame before the start: every packet up to there is the
        // source's.
        const std::set<std::string> all = [&] {
            std::set<std::string> h;
            for (const PacketInfo& p : sp)
                h.insert(p.hash);
            return h;
        }();
        for (size_t i = 0; i < base; ++i)
            EXPECT_TRUE(all.count(op[i].hash)) << "packet " << i << " before the first key frame";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SmartCutEndToEnd, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SmartCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// The end of the range inside a group of pictures (presentation times in decode order, the key
// frame first): copy what stands alone, encode again what needs a picture past the end.
TEST(SmartCutPlan, LastGroupOfTheRange) {
    using mc::engine::smartcut::GopEnd;
    using mc::engine::smartcut::PlanGopEnd;
    struct Row {
        const char* name;
        std::vector<int64_t> pts;
        int64_t end;
        GopEnd::Kind kind;
        size_t count;
        int64_t from;
    };
    // I0 P3 B1 B2 P6 B4 B5: the B-frames come after the P-frame they are shown before.
    const std::vector<int64_t> ipbb = {0, 3, 1, 2, 6, 4, 5};
    const Row rows[] = {
        {"whole group before the end", ipbb, 7, GopEnd::CopyAll, 7, 0},
        {"end after the B-frames of a P-frame", ipbb, 4, GopEnd::CopyPrefix, 4, 0},
        {"end after the key frame", ipbb, 1, GopEnd::CopyPrefix, 1, 0},
        {"end on a P-frame that its B-frames need", ipbb, 3, GopEnd::Reencode, 0, 0},
        {"end between B-frames", ipbb, 2, GopEnd::Reencode, 0, 0},
        {"end on the last P-frame", ipbb, 6, GopEnd::Reencode, 0, 0},
        {"key frame at the end", ipbb, 0, GopEnd::Nothing, 0, 0},
        {"no reordering", {10, 11, 12, 13}, 12, GopEnd::CopyPrefix, 2, 0},
        // open GOP: the leading pictures 8 and 9 come after the key frame 10
        {"leading pictures only", {10, 8, 9, 13, 11, 12}, 10, GopEnd::Reencode, 0, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const GopEnd plan = PlanGopEnd(r.pts, r.end);
        EXPECT_EQ(plan.kind, r.kind);
        if (r.kind == GopEnd::CopyAll || r.kind == GopEnd::CopyPrefix) {
            EXPECT_EQ(plan.count, r.count);
        }
        if (r.kind == GopEnd::Reencode) {
            EXPECT_EQ(plan.from, r.from);
        }
    }
}

// What a smart cut cannot do is refused when the output is set, with the reason, and nothing is
// written.
TEST(SmartCutChecks, RefusedBeforeTheRun) {
    TempFolder dir;
    const std::string h264 = dir.file("h.mp4"), mpeg4 = dir.file("m.mp4");
    ASSERT_TRUE(makeClip(h264, kWidth, kHeight, "25", 1.0, true));
    ASSERT_TRUE(
        makeClip(mpeg4, kWidth, kHeight, "25", 1.0, true, {"-c:v", "mpeg4", "-c:a", "aac"}));
    struct Row {
        const char* name;
        std::string source, output, options, reason;
        bool converts = false; // the same output is taken for a conversion
    };
    const Row rows[] = {
        {"MPEG-4 video", mpeg4, dir.file("a.mp4"), " -t 0.5", "H.264 or H.265"},
        {"a filter", h264, dir.file("b.mp4"), " -vf hflip -t 0.5", "'-vf'", true},
        {"a frame size", h264, dir.file("c.mp4"), " -s 80x60 -t 0.5", "'-s'", true},
        {"the output is the input", h264, h264, " -t 0.5", "is the input"},
        {"a container without H.264", h264, dir.file("d.webm"), " -t 0.5", "cannot hold h264"},
        {"a sound filter", h264, dir.file("e.mp4"), " -af volume=2 -t 0.5", "'-af'", true},
        {"a sound codec the container cannot hold", h264, dir.file("f.mp4"),
         " -c:a pcm_s16le -t 0.5", "cannot hold pcm_s16le sound"},
        {"a sample rate the encoder does not take", h264, dir.file("g.mkv"),
         " -c:a libmp3lame -ar 12345 -t 0.5", "12345 Hz"},
        {"channels the encoder does not take", h264, dir.file("h.mkv"),
         " -c:a libmp3lame -ac 6 -t 0.5", "6 channels"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        mc::engine::FFEncoder encoder;
        ASSERT_TRUE(encoder.LoadAVLib(""));
        TInputOptions in;
        in.FileName = r.source;
        in.Options = " -ss 0.2";
        ASSERT_EQ(encoder.AddTask(in), 0) << encoder.LastErrMsg();
        TOutputOptions o;
        o.FileName = r.output;
        o.Options = r.options;
        o.SmartCut = true;
        EXPECT_EQ(encoder.SetOutput(0, o), -1);
        EXPECT_NE(encoder.LastErrMsg().find(r.reason), std::string::npos) << encoder.LastErrMsg();
        o.SmartCut = false; // the same output converts
        if (r.converts) {
            EXPECT_EQ(encoder.SetOutput(0, o), 0) << encoder.LastErrMsg();
        }
    }
}

// The sound of a smart cut is what the options ask for: the encoder, its sample rate, channels
// and bit rate; the source's own codec when the sound is not converted. It still starts with the
// picture and lasts as long as the marked range.
TEST(SmartCutSound, AsTheOptionsAsk) {
    TempFolder dir;
    const std::string mp4 = dir.file("s.mp4"), mkv = dir.file("s.mkv");
    ASSERT_TRUE(makeClip(
        mp4, kWidth, kHeight, "25", 3.0, true,
        {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-c:a", "aac", "-ac", "2"}));
    ASSERT_TRUE(makeClip(
        mkv, kWidth, kHeight, "25", 3.0, true,
        {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-c:a", "libmp3lame", "-ac", "2"},
        "testsrc2", 48000));
    struct Row {
        const char* name;
        std::string source, output, options;
        std::string codec;
        int rate, channels;
    };
    const Row rows[] = {
        {"MP4, AAC at another rate in mono, low bit rate", mp4, "a.mp4",
         " -c:a aac -ar 22050 -ac 1 -b:a 32k", "aac", 22050, 1},
        {"MP4, AAC at a high bit rate", mp4, "b.mp4", " -c:a aac -b:a 192k", "aac", 44100, 2},
        {"MKV, the source's codec kept", mkv, "c.mkv", " -c:a copy", "mp3", 48000, 2},
        {"MKV, the source's codec at another rate in mono", mkv, "d.mkv",
         " -c:a libmp3lame -ar 32000 -ac 1", "mp3", 32000, 1},
    };
    std::map<std::string, int64_t> audioBytes;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TInputOptions in;
        in.FileName = r.source;
        in.Options = " -ss 0.61";
        TOutputOptions o;
        o.FileName = dir.file(r.output);
        o.Options = " -c:v copy" + r.options + " -t 1.5";
        o.SmartCut = true;
        const TTerminateInfo end = runTask(in, o);
        ASSERT_TRUE(end.Finished) << end.ExceptionMsg;
        const Probe p = probe(o.FileName);
        const Probe::Stream* a = p.first("audio");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, r.codec);
        EXPECT_EQ(a->sampleRate, r.rate);
        EXPECT_EQ(a->channels, r.channels);
        EXPECT_EQ(capture("ffmpeg -nostdin -v error -i " + mc::test::quoted(o.FileName) +
                          " -f null - 2>&1"),
                  "");
        const double video = firstFrameTime(o.FileName, "v:0");
        const double audio = firstFrameTime(o.FileName, "a:0");
        EXPECT_LE(std::fabs(video - audio), 1152.0 / r.rate);
        // the sound's length: the samples decoded by the ffmpeg program
        const std::string pcm =
            capture("ffmpeg -nostdin -v error -i " + mc::test::quoted(o.FileName) +
                    " -map 0:a -f s16le -ac 1 -");
        EXPECT_NEAR(double(pcm.size()) / 2 / r.rate, 1.5, 0.05);
        std::istringstream sizes(capture("ffprobe -v error -select_streams a:0 -show_entries "
                                         "packet=size -of default=nw=1:nk=1 " +
                                         mc::test::quoted(o.FileName)));
        int64_t total = 0;
        for (std::string line; std::getline(sizes, line);)
            total += std::atoll(line.c_str());
        audioBytes[r.output] = total;
    }
    // -b:a is honoured: six times the bit rate gives clearly more data
    EXPECT_GT(audioBytes["b.mp4"], 3 * audioBytes["a.mp4"]);
}

// The codecs of a smart cut log through the engine's logger under the job's name, as a
// conversion's do (and so not on standard error when the program has a log receiver).
TEST(SmartCutLog, TheEncodersLogUnderTheJob) {
    TempFolder dir;
    const std::string src = dir.file("logged.mp4");
    ASSERT_TRUE(makeClip(src, kWidth, kHeight, "25", 2.0, true,
                         {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-c:a", "aac"}));
    std::mutex mutex;
    std::vector<mc::engine::TLogLine> lines;
    auto& logger = mc::engine::FFLogger::instance();
    const int id = logger.AddReceiver([&](const mc::engine::TLogLine& l) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(l);
    });
    TInputOptions in;
    in.FileName = src;
    in.Options = " -ss 0.3";
    TOutputOptions o;
    o.FileName = dir.file("cut.mp4");
    o.Options = " -c:v copy -c:a copy -t 1.2";
    o.SmartCut = true;
    const TTerminateInfo end = runTask(in, o);
    logger.RemoveReceiver(id);
    ASSERT_TRUE(end.Finished) << end.ExceptionMsg;
    int fromEncoder = 0;
    for (const auto& l : lines) {
        if (l.Source == "libx264" || l.Source == "aac") {
            ++fromEncoder;
            EXPECT_EQ(l.Job, "logged.mp4") << l.Line;
            EXPECT_EQ(l.Level, 5) << l.Line; // info, as in a conversion
        }
    }
    EXPECT_GT(fromEncoder, 0) << "no message of the encoders reached the logger";
}

} // namespace
