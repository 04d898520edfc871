// A cut's start on every kind of container: the first frame that comes out is the one at the
// start point, none is repeated, and the sound does not start before the picture; a cut that
// copies the video starts at the key frame at or before the start point. The sources
// carry their frame number in the picture (two grey levels, the number's low and high four bits).

#include "ConvertTask.h"
#include "TaskRecords.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace mc::engine;
using namespace mc::test;

namespace {

constexpr int kRate = 25;
constexpr int kWidth = 320, kHeight = 160;

// Frame n is luma 16 + 14 * (n % 16) on its left half and 16 + 14 * (n / 16) on its right, with
// noise over it so that every frame is of a usual size (tiny frames share packets).
const char* const kNumbered = "format=yuv420p,geq=lum='if(lt(X,W/2),16+14*mod(N,16),"
                              "16+14*floor(N/16))':cb=128:cr=128,noise=alls=12:allf=t";

/// The frame numbers of the video frames of `path`, in the order they are stored (no frame-rate
/// sync); -1 for a picture that holds none.
std::vector<int> frameNumbers(const std::string& path) {
    const std::string raw =
        capture("ffmpeg -v error -i " + quoted(path) +
                " -fps_mode passthrough -vf scale=16:8:flags=area,format=gray -f rawvideo -");
    std::vector<int> numbers;
    for (size_t at = 0; at + 128 <= raw.size(); at += 128) {
        const int left = static_cast<unsigned char>(raw[at + 4 * 16 + 3]);
        const int right = static_cast<unsigned char>(raw[at + 4 * 16 + 12]);
        // grey takes the whole range: 16 + 14 k of the source's limited range is 14 k * 255 / 219
        const double step = 14.0 * 255 / 219;
        const double lo = left / step, hi = right / step;
        const bool clean = std::fabs(lo - std::lround(lo)) < 0.3 &&
                           std::fabs(hi - std::lround(hi)) < 0.3 && lo > -0.5 && hi > -0.5;
        numbers.push_back(clean ? int(std::lround(hi) * 16 + std::lround(lo)) : -1);
    }
    return numbers;
}

/// ffprobe's value of `entry` for the file or one stream of `path` ("format=start_time",
/// "stream=start_time" with a stream selector such as "v:0").
double probeTime(const std::string& path, const std::string& entry, const std::string& stream) {
    const std::string cmd = "ffprobe -v error " +
                            (stream.empty() ? std::string() : "-select_streams " + stream + " ") +
                            "-show_entries " + entry + " -of default=nw=1:nk=1 " + quoted(path);
    std::istringstream text(capture(cmd));
    double v = 0;
    text >> v;
    return v;
}

struct CutCase {
    const char* name;
    const char* ending;
    std::vector<std::string> codecs; // how the source is written
    int marked;                      // the frame the cut starts at
};

TEST(CutStartTest, FirstFrameIsTheMarkedOne) {
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast", "-bf",
                                           "2",    "-g",      "50",      "-crf",     "12"};
    auto with = [&](std::vector<std::string> v, std::vector<std::string> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const std::vector<CutCase> cases = {
        {"H.264 transport stream", ".ts", with(h264, {"-c:a", "aac", "-f", "mpegts"}), 125},
        {"MPEG-2 program stream, open GOPs",
         ".mpg",
         {"-c:v", "mpeg2video", "-q:v", "2", "-g", "12", "-bf", "2", "-sc_threshold", "1000000000",
          "-c:a", "mp2", "-f", "vob"},
         125},
        {"MP4", ".mp4", with(h264, {"-c:a", "aac"}), 125},
        {"MP4 without edit list", ".mp4", with(h264, {"-c:a", "aac", "-use_editlist", "0"}), 125},
        {"Matroska", ".mkv", with(h264, {"-c:a", "aac"}), 125},
        {"transport stream, mark between key frames", ".ts",
         with(h264, {"-c:a", "aac", "-f", "mpegts"}), 80},
    };
    TempFolder dir;
    int n = 0;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file("src" + std::to_string(n) + c.ending);
        const std::string output = dir.file("cut" + std::to_string(n) + ".mkv");
        ++n;
        std::vector<std::string> codecs = {"-vf", kNumbered};
        codecs.insert(codecs.end(), c.codecs.begin(), c.codecs.end());
        ASSERT_TRUE(
            makeClip(source, kWidth, kHeight, std::to_string(kRate), 7.0, true, codecs, "nullsrc"));
        // The cut starts at the marked frame's time on the file's time line, as the cutter
        // gives it (whole microseconds, not past the frame).
        const double fileStart = probeTime(source, "format=start_time", "");
        const double videoStart = probeTime(source, "stream=start_time", "v:0");
        const int marked = c.marked;
        const double start =
            std::floor((videoStart + double(marked) / kRate - fileStart) * 1e6) / 1e6;
        const std::vector<int> all = frameNumbers(source);
        ASSERT_GT(int(all.size()), marked + 20);
        ASSERT_EQ(all[marked], marked) << "the source's frames carry their numbers";

        TInputOptions in;
        in.FileName = source;
        std::ostringstream ss;
        ss.precision(6);
        ss << " -ss " << std::fixed << start;
        in.Options = ss.str();
        TOutputOptions out;
        out.FileName = output;
        out.Options = " -vcodec ffv1 -acodec pcm_s16le -t 1";
        ASSERT_EQ(convertTask(in, out), "");

        const std::vector<int> got = frameNumbers(output);
        if (got.size() < 10) {
            ADD_FAILURE() << "only " << got.size() << " frames came out";
            continue;
        }
        EXPECT_EQ(got[0], marked) << "first frame out";
        for (size_t i = 1; i < 10; ++i)
            EXPECT_EQ(got[i], marked + int(i)) << "frame " << i << " of the output";
        const double v = probeTime(output, "stream=start_time", "v:0");
        const double a = probeTime(output, "stream=start_time", "a:0");
        EXPECT_NEAR(a, v, 0.005) << "the sound starts with the picture";
    }
}

// With stream copy nothing is decoded: the cut starts at the key frame at or before the mark (on
// every container, also where the demuxer seeks by searching time stamps and lands after it),
// so the marked frame and the ones before it back to that key frame come out, and nothing is
// missing after it.
TEST(CutStartTest, ACopyStartsAtTheKeyFrameAtOrBeforeTheMark) {
    const std::vector<std::string> h264 = {"-c:v",          "libx264", "-preset", "veryfast",
                                           "-bf",           "2",       "-g",      "50",
                                           "-sc_threshold", "0",       "-c:a",    "aac"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> v = h264;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const std::vector<CutCase> cases = {
        {"transport stream", ".ts", with({"-f", "mpegts"}), 80},
        {"MP4", ".mp4", with({}), 80},
        {"Matroska", ".mkv", with({}), 80},
    };
    TempFolder dir;
    int n = 0;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file("src" + std::to_string(n) + c.ending);
        const std::string output = dir.file("copy" + std::to_string(n) + ".mkv");
        ++n;
        std::vector<std::string> codecs = {"-vf", kNumbered};
        codecs.insert(codecs.end(), c.codecs.begin(), c.codecs.end());
        ASSERT_TRUE(
            makeClip(source, kWidth, kHeight, std::to_string(kRate), 6.0, true, codecs, "nullsrc"));
        const double fileStart = probeTime(source, "format=start_time", "");
        const double videoStart = probeTime(source, "stream=start_time", "v:0");
        const double start =
            std::floor((videoStart + double(c.marked) / kRate - fileStart) * 1e6) / 1e6;
        TInputOptions in;
        in.FileName = source;
        std::ostringstream ss;
        ss.precision(6);
        ss << " -ss " << std::fixed << start;
        in.Options = ss.str();
        TOutputOptions out;
        out.FileName = output;
        out.Options = " -c copy -t 1";
        ASSERT_EQ(convertTask(in, out), "");

        // key frames every 50 frames: the one at or before frame 80 is frame 50
        const std::vector<int> got = frameNumbers(output);
        ASSERT_GT(got.size(), 40u);
        EXPECT_EQ(got[0], 50) << "first frame out";
        for (size_t i = 1; i < 40; ++i)
            EXPECT_EQ(got[i], 50 + int(i)) << "frame " << i << " of the output";
    }
}

} // namespace
