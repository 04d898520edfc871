// The key frames the decoder finds without decoding are the ones ffprobe reports, on the
// containers a copy is made from.

#include "KeyFrameScan.h"
#include "FFDecoder.h"
#include "RunProgram.h"
#include "TestFolder.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

using namespace mc::engine;
using namespace mc::test;

namespace {

// Key frame times (us) of the first video stream as ffprobe reads them: presentation time, or
// the decode time of a packet without one.
std::vector<int64_t> ProbedKeyFrames(const std::string& path) {
    const ProgramResult r =
        runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=pts_time,dts_time,flags", "-of", "csv=p=0", path});
    std::vector<int64_t> times;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string pts, dts, flags;
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, flags, ',');
        if (flags.find('K') == std::string::npos || flags.find('D') != std::string::npos)
            continue; // D: before the start of an edit list, never shown
        const std::string& t = pts != "N/A" ? pts : dts;
        times.push_back(std::llround(std::stod(t) * 1e6));
    }
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace

TEST(KeyFrameScan, FindsTheKeyFramesFfprobeReports) {
    TempFolder dir;
    struct Row {
        const char* name;
        std::vector<std::string> encode; // after the inputs
        size_t atLeast;                  // key frames the clip has at least
        double copyCutFrom = 0;          // > 0: the clip is then cut from there by copying
    };
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset",  "ultrafast",
                                           "-bf",  "2",       "-pix_fmt", "yuv420p"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Row rows[] = {
        {"mp4", with(h264, {"-g", "12", "-c:a", "aac"}), 8},
        // Key frames where the encoder sees a scene change too, not on a fixed beat.
        {"mkv", with(h264, {"-g", "30", "-force_key_frames", "0.3,1.1,2.9", "-c:a", "aac"}), 5},
        {"ts", with(h264, {"-g", "15", "-c:a", "aac", "-output_ts_offset", "1.4"}), 7},
        {"avi", {"-c:v", "mpeg4", "-g", "9", "-c:a", "mp3"}, 11},
        {"mov", {"-c:v", "mpeg4", "-g", "20", "-bf", "1", "-an"}, 5},
        {"mp4", with(h264, {"-g", "25", "-an"}), 2, 1.3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string clip =
            dir.file(std::string(r.copyCutFrom > 0 ? "cut." : "clip.") + r.name);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25",
                                         "-f", "lavfi", "-i", "sine=sample_rate=44100",
                                         "-t", "4"};
        args = with(args, r.encode);
        args.push_back(clip);
        ASSERT_TRUE(runFfmpeg(args));
        if (r.copyCutFrom > 0) {
            // Cut by copying, from a mark between two key frames: the file begins with packets
            // its edit list does not show.
            const std::string whole = clip + ".whole.mp4";
            std::rename(clip.c_str(), whole.c_str());
            ASSERT_TRUE(
                runFfmpeg({"-ss", std::to_string(r.copyCutFrom), "-i", whole, "-c", "copy", clip}));
        }
        const std::vector<int64_t> expected = ProbedKeyFrames(clip);
        ASSERT_GE(expected.size(), r.atLeast);
        if (r.copyCutFrom > 0) {
            // The row shows what it is for: a key frame ffprobe marks as not shown.
            const ProgramResult flags =
                runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "packet=flags", "-of", "csv=p=0", clip});
            EXPECT_NE(flags.out.find("KD"), std::string::npos) << flags.out;
        }

        FFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(clip)) << decoder.LastErrMsg();
        std::vector<int64_t> found;
        ASSERT_TRUE(decoder.KeyFrameTimes(found)) << decoder.LastErrMsg();
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(double(found[i]), double(expected[i]), 1.0) << i;

        // Read through, the file is closed.
        EXPECT_FALSE(decoder.IsOpen());
    }
}

TEST(KeyFrameScan, StopsWhenAskedAndRefusesAFileWithoutVideo) {
    TempFolder dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(makeClip(clip, 96, 64, "25", 2.0, true));
    FFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(clip));
    std::vector<int64_t> found;
    int asked = 0;
    EXPECT_FALSE(decoder.KeyFrameTimes(found, -1, [&] { return ++asked > 3; }));
    EXPECT_EQ(asked, 4);
    EXPECT_LE(found.size(), 3u);
    EXPECT_EQ(decoder.LastErrMsg(), "");

    EXPECT_FALSE(decoder.IsOpen());

    // Only a file nothing was read from: its packets are read from the first on.
    ASSERT_TRUE(decoder.LoadFile(clip));
    ASSERT_TRUE(decoder.Decode());
    EXPECT_FALSE(decoder.KeyFrameTimes(found));
    EXPECT_FALSE(decoder.LastErrMsg().empty());

    const std::string wav = dir.file("sound.wav");
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "sine", "-t", "0.5", wav}));
    ASSERT_TRUE(decoder.LoadFile(wav));
    EXPECT_FALSE(decoder.KeyFrameTimes(found));
    EXPECT_FALSE(decoder.LastErrMsg().empty());
}

TEST(KeyFrameScan, TheKeyFrameAtOrBeforeATime) {
    const std::vector<int64_t> keys = {0, 480000, 1000000};
    const struct {
        int64_t time, key;
    } rows[] = {{0, 0},           {479999, 0},        {480000, 480000},
                {999999, 480000}, {5000000, 1000000}, {-40000, -40000}};
    for (const auto& r : rows)
        EXPECT_EQ(KeyFrameAtOrBefore(keys, r.time), r.key) << r.time;
    EXPECT_EQ(KeyFrameAtOrBefore({}, 123), 123);
}
