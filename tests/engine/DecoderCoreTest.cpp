// FFDecoder on clips with known time stamps: 25 fps, a key frame every 10 frames, B-frames.
#include "FFDecoder.h"
#include "OptionParser.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>

using namespace mc::engine;
using namespace mc::test;

namespace {

constexpr int64_t kFrameUs = 40000; // 25 fps

struct Clips {
    TempFolder dir;
    std::string video, audio, picture, redPicture, rawH264, ts, truncTs, truncMp4, empty, random;
    std::string mpeg;    // MPEG-2 in a program stream: seeks by searching time stamps
    std::string rotated; // the clip with a display matrix
    // 800 kbit/s MPEG-4 video with AAC, stereo PCM or no audio in Matroska, with MP2 in a
    // transport stream and in AVI: for the video bit rate.
    std::string mkvAac, mkvPcm, mkvSilent, tsAudio, avi;
    bool ok = false;
};

Clips* g_clips = nullptr;

// Standard output of a shell command; empty when it fails.
std::string commandOutput(const std::string& cmd) {
    int status = 0;
    const std::string out = capture(cmd, &status);
    return status == 0 ? out : std::string();
}

// Video bit rate of `path` as ffprobe measures it: the sizes of all video packets over the
// file's duration. 0 when ffprobe fails.
double measuredVideoBitRate(const std::string& path) {
    const std::string sizes =
        commandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=size -of "
                      "csv=p=0 " +
                      mc::test::quoted(path));
    const std::string duration = commandOutput(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 " + mc::test::quoted(path));
    double bytes = 0;
    std::istringstream in(sizes);
    for (std::string line; std::getline(in, line);)
        bytes += std::atof(line.c_str());
    const double seconds = std::atof(duration.c_str());
    return seconds > 0 ? bytes * 8 / seconds : 0;
}

// The video stream's bit rate as ffprobe reads it from the file's headers; -1 when it has none.
int64_t declaredVideoBitRate(const std::string& path) {
    const std::string out = commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 " +
        mc::test::quoted(path));
    char* end = nullptr;
    const long long v = std::strtoll(out.c_str(), &end, 10);
    return end != out.c_str() ? int64_t(v) : -1;
}

size_t hashBitmap(const TBitmap32& b) {
    return std::hash<std::string>()(std::string(b.Pixels.begin(), b.Pixels.end()));
}

class DecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_clips = new Clips;
        Clips& c = *g_clips;
        c.video = c.dir.file("clip.mp4");
        c.audio = c.dir.file("tone.wav");
        c.picture = c.dir.file("still.png");
        c.redPicture = c.dir.file("red.png");
        c.rawH264 = c.dir.file("raw.h264");
        c.ts = c.dir.file("clip.ts");
        c.truncTs = c.dir.file("cut.ts");
        c.truncMp4 = c.dir.file("cut.mp4");
        c.empty = c.dir.file("empty.mp4");
        c.random = c.dir.file("noise.mp4");
        c.mpeg = c.dir.file("clip.mpg");
        c.rotated = c.dir.file("rotated.mp4");
        c.mkvAac = c.dir.file("aac.mkv");
        c.mkvPcm = c.dir.file("pcm.mkv");
        c.mkvSilent = c.dir.file("silent.mkv");
        c.tsAudio = c.dir.file("mp2.ts");
        c.avi = c.dir.file("clip.avi");
        const std::string x264 = " -c:v libx264 -preset ultrafast -g 10 -bf 2 -sc_threshold 0"
                                 " -x264-params bframes=2:b-adapt=0 -pix_fmt yuv420p ";
        c.ok =
            ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                   "sine=frequency=440:sample_rate=44100 -t 4" +
                   x264 + "-c:a aac -b:a 64k " + mc::test::quoted(c.video)) &&
            ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 " +
                   mc::test::quoted(c.audio)) &&
            ffmpeg("-f lavfi -i testsrc2=size=64x48 -frames:v 1 " + mc::test::quoted(c.picture)) &&
            ffmpeg("-f lavfi -i color=c=red:size=64x48 -frames:v 1 -pix_fmt rgb24 " +
                   mc::test::quoted(c.redPicture)) &&
            ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 2" + x264 + "-f h264 " +
                   mc::test::quoted(c.rawH264)) &&
            ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4" + x264 +
                   mc::test::quoted(c.ts)) &&
            ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v mpeg2video -g 12 -bf 2 " +
                   mc::test::quoted(c.mpeg)) &&
            ffmpeg("-i " + mc::test::quoted(c.video) + " -c copy -metadata:s:v:0 rotate=90 " +
                   mc::test::quoted(c.rotated));
        const std::string rateSource = "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                                       "sine=frequency=440:sample_rate=48000 -t 3 -c:v mpeg4 "
                                       "-b:v 800k ";
        c.ok = c.ok && ffmpeg(rateSource + "-c:a aac -b:a 96k " + mc::test::quoted(c.mkvAac)) &&
               ffmpeg(rateSource + "-c:a pcm_s16le -ac 2 " + mc::test::quoted(c.mkvPcm)) &&
               ffmpeg(rateSource + "-an " + mc::test::quoted(c.mkvSilent)) &&
               ffmpeg(rateSource + "-c:a mp2 -b:a 192k " + mc::test::quoted(c.tsAudio)) &&
               ffmpeg(rateSource + "-c:a mp2 -b:a 192k " + mc::test::quoted(c.avi));
        if (!c.ok)
            return;
        auto size = [](const std::string& p) {
            return std::streamsize(std::filesystem::file_size(p));
        };
        copyPrefix(c.ts, c.truncTs, size(c.ts) / 2);
        copyPrefix(c.video, c.truncMp4, size(c.video) / 2); // index at the end: unreadable
        std::ofstream(c.empty, std::ios::binary).flush();
        std::ofstream rnd(c.random, std::ios::binary);
        std::mt19937 gen(7);
        for (int i = 0; i < 200000; ++i)
            rnd.put(char(gen() & 0xff));
        rnd.close();
        // The same noise under endings whose demuxers accept almost anything.
        std::filesystem::copy_file(c.random, c.dir.file("noise.mp3"));
        std::filesystem::copy_file(c.random, c.dir.file("noise.png"));
    }
    static void TearDownTestSuite() {
        delete g_clips;
        g_clips = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(g_clips && g_clips->ok) << "cannot make test clips"; }

    // Decodes the whole video of `path` from the start: time stamp -> picture hash, in order.
    static std::vector<std::pair<int64_t, size_t>> allFrames(const std::string& path) {
        FFDecoder dec;
        std::vector<std::pair<int64_t, size_t>> out;
        if (!dec.LoadFile(path)) {
            ADD_FAILURE() << path << ": " << dec.LastErrMsg();
            return out;
        }
        TBitmap32 bmp;
        while (dec.Decode(-1)) {
            if (!dec.CopyToBitmap(bmp))
                break;
            out.emplace_back(dec.FramePTS(), hashBitmap(bmp));
        }
        return out;
    }
};

TEST_F(DecoderTest, ProbesContainerAndStreams) {
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->video)) << dec.LastErrMsg();
    EXPECT_TRUE(dec.IsOpen());
    EXPECT_EQ(dec.FileName(), g_clips->video);
    EXPECT_EQ(dec.FileSize(), int64_t(std::filesystem::file_size(g_clips->video)));
    EXPECT_NE(dec.FormatName().find("mp4"), std::string::npos);
    TFileStreamInfo fi;
    ASSERT_TRUE(dec.GetFileStreamInfo(fi));
    EXPECT_EQ(fi.StartTime, 0);
    EXPECT_NEAR(double(fi.Duration), 4e6, 50000);
    EXPECT_EQ(dec.VideoStreamCount(), 1);
    EXPECT_EQ(dec.FirstVideoStreamIndex(), 0);
    EXPECT_EQ(dec.FirstAudioStreamIndex(), 1);
    TVideoStreamInfo vi;
    ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
    EXPECT_EQ(vi.Width, 320);
    EXPECT_EQ(vi.Height, 240);
    EXPECT_EQ(vi.FrameRateNum, 25);
    EXPECT_EQ(vi.FrameRateDen, 1);
    EXPECT_NEAR(double(vi.DurationScaled), 4e6, 50000);
    EXPECT_EQ(vi.Rotation, 0);
    EXPECT_FALSE(dec.GetVideoStreamInfos(1, vi)) << "stream 1 is audio";
    TAudioStreamInfo ai;
    ASSERT_TRUE(dec.GetAudioStreamInfos(1, ai));
    EXPECT_EQ(ai.SampleRate, 44100);
    EXPECT_EQ(ai.Channels, 1);
    const std::string text = dec.FileInfoText();
    EXPECT_NE(text.find("h264"), std::string::npos) << text;
    EXPECT_NE(text.find("aac"), std::string::npos) << text;
    EXPECT_NE(text.find("320x240"), std::string::npos) << text;
    EXPECT_NE(text.find("00:00:04.00"), std::string::npos) << text;

    const SourceFacts facts = SourceFactsFromDecoder(dec);
    EXPECT_TRUE(facts.hasVideo);
    EXPECT_TRUE(facts.hasAudio);
    EXPECT_EQ(facts.frameRateNum, 25);
    EXPECT_EQ(facts.frameRateDen, 1);
    EXPECT_EQ(facts.durationUs, fi.Duration);

    dec.CloseFile();
    EXPECT_FALSE(dec.IsOpen());
    EXPECT_FALSE(SourceFactsFromDecoder(dec).hasVideo);
    EXPECT_EQ(dec.FileSize(), 0);
    EXPECT_FALSE(dec.GetFileStreamInfo(fi));
    EXPECT_EQ(dec.FirstVideoStreamIndex(), -1);
}

TEST_F(DecoderTest, StreamFrameRateIsTheRateAConversionGives) {
    // Every fifth frame dropped: the average rate is 20.4, the base rate 25. The option dialog
    // counts frames with the stream's rate, and a conversion runs at the guessed rate; both read
    // the same one.
    TempFolder dir;
    const std::string vfr = dir.file("vfr.mp4");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -vf "
                       "\"select='not(eq(mod(n\\,5)\\,0))'\" -vsync vfr -c:v libx264 "
                       "-preset ultrafast " +
                       mc::test::quoted(vfr)));
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(vfr)) << dec.LastErrMsg();
    TVideoStreamInfo vi;
    ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
    const SourceFacts facts = SourceFactsFromDecoder(dec);
    EXPECT_EQ(vi.FrameRateNum, 25);
    EXPECT_EQ(vi.FrameRateDen, 1);
    EXPECT_EQ(vi.FrameRateNum, facts.frameRateNum);
    EXPECT_EQ(vi.FrameRateDen, facts.frameRateDen);
}

TEST_F(DecoderTest, DecodesForwardWithKnownTimeStamps) {
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->video)) << dec.LastErrMsg();
    EXPECT_EQ(dec.FramePTS(), kNoTime);
    TBitmap32 bmp;
    EXPECT_FALSE(dec.CopyToBitmap(bmp));
    int n = 0;
    while (dec.Decode(-1)) {
        ASSERT_EQ(dec.FramePTS(), n * kFrameUs) << "frame " << n;
        ++n;
    }
    EXPECT_EQ(n, 100);
    EXPECT_FALSE(dec.LastErrMsg().empty());
    EXPECT_EQ(dec.FramePTS(), 99 * kFrameUs) << "the last frame stays current at the end";
    ASSERT_TRUE(dec.CopyToBitmap(bmp));
    EXPECT_EQ(bmp.Width, 320);
    EXPECT_EQ(bmp.Height, 240);
    EXPECT_EQ(bmp.Stride, 320 * 4);
    EXPECT_EQ(bmp.Pixels.size(), size_t(320 * 4 * 240));
    for (size_t i = 3; i < bmp.Pixels.size(); i += 4)
        ASSERT_EQ(bmp.Pixels[i], 255) << "alpha of pixel " << i / 4;
}

TEST_F(DecoderTest, VideoBitRateIsDeclaredOrEstimatedFromTheContainer) {
    // MP4 and AVI headers give the video stream's rate: it is reported as it stands.
    for (const std::string& path : {g_clips->video, g_clips->avi}) {
        SCOPED_TRACE(path);
        const int64_t declared = declaredVideoBitRate(path);
        ASSERT_GT(declared, 0);
        FFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(path)) << dec.LastErrMsg();
        TVideoStreamInfo vi;
        ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
        EXPECT_EQ(vi.BitRate, declared);
    }
    // Matroska, transport and program streams give none: the estimate is the container's rate
    // less the audio (declared, or estimated from the codec, PCM exactly).
    for (const std::string& path :
         {g_clips->mkvAac, g_clips->mkvPcm, g_clips->mkvSilent, g_clips->tsAudio, g_clips->mpeg}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(declaredVideoBitRate(path), -1) << "the file declares a rate after all";
        const double measured = measuredVideoBitRate(path);
        ASSERT_GT(measured, 100000);
        FFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(path)) << dec.LastErrMsg();
        TVideoStreamInfo vi;
        ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
        EXPECT_NEAR(double(vi.BitRate), measured, measured * 0.25) << "measured " << measured;
    }
    // The statistics tags Matroska tools write count as declared rates, for the video itself
    // and for the audio taken off the container's rate.
    {
        const std::string tagged = g_clips->dir.file("tagged.mkv");
        const std::string audioTagged = g_clips->dir.file("audio-tagged.mkv");
        ASSERT_TRUE(ffmpeg("-i " + mc::test::quoted(g_clips->mkvAac) +
                           " -c copy -metadata:s:v:0 BPS=1234567 " + mc::test::quoted(tagged)));
        ASSERT_TRUE(ffmpeg("-i " + mc::test::quoted(g_clips->mkvAac) +
                           " -c copy -metadata:s:a:0 BPS-eng=900000 " +
                           mc::test::quoted(audioTagged)));
        FFDecoder dec;
        TVideoStreamInfo vi;
        ASSERT_TRUE(dec.LoadFile(tagged)) << dec.LastErrMsg();
        ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
        EXPECT_EQ(vi.BitRate, 1234567);
        ASSERT_TRUE(dec.LoadFile(g_clips->mkvAac));
        ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
        const int64_t withEstimatedAudio = vi.BitRate;
        ASSERT_TRUE(dec.LoadFile(audioTagged)) << dec.LastErrMsg();
        ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
        // The same container rate within a few bytes of tags, less 900k instead of the
        // 64k estimated for mono AAC.
        EXPECT_NEAR(double(vi.BitRate), double(withEstimatedAudio - (900000 - 64000)), 5000);
    }
    // No rate of their own: a still picture and a stream without duration.
    for (const std::string& path : {g_clips->picture, g_clips->rawH264}) {
        FFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(path)) << dec.LastErrMsg();
        TVideoStreamInfo vi;
        ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
        EXPECT_EQ(vi.BitRate, 0) << path;
    }
}

TEST_F(DecoderTest, BitmapIsBgraWithOpaqueAlpha) {
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->redPicture)) << dec.LastErrMsg();
    ASSERT_TRUE(dec.Decode(-1)) << dec.LastErrMsg();
    TBitmap32 bmp;
    ASSERT_TRUE(dec.CopyToBitmap(bmp));
    ASSERT_EQ(bmp.Width, 64);
    ASSERT_EQ(bmp.Height, 48);
    for (size_t at : {size_t(0), bmp.Pixels.size() - 4}) {
        EXPECT_EQ(bmp.Pixels[at + 0], 0);   // blue
        EXPECT_EQ(bmp.Pixels[at + 1], 0);   // green
        EXPECT_GE(bmp.Pixels[at + 2], 250); // red (the clip's own colour conversion rounds)
        EXPECT_EQ(bmp.Pixels[at + 3], 255); // alpha
    }
}

TEST_F(DecoderTest, BitmapMatchesTheFfmpegProgramsConversion) {
    // The preview shows what the ffmpeg program makes of the same frame (BGRA, its default
    // scaler settings): colours, range and channel order right, on YUV and RGB sources.
    for (const std::string& path : {g_clips->video, g_clips->mkvAac, g_clips->picture}) {
        SCOPED_TRACE(path);
        const std::string raw = g_clips->dir.file("frame.bgra");
        ASSERT_TRUE(ffmpeg("-i " + mc::test::quoted(path) +
                           " -frames:v 1 -pix_fmt bgra -f rawvideo " + mc::test::quoted(raw)));
        const std::string expected = readFile(raw);
        FFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(path)) << dec.LastErrMsg();
        ASSERT_TRUE(dec.Decode(-1)) << dec.LastErrMsg();
        TBitmap32 bmp;
        ASSERT_TRUE(dec.CopyToBitmap(bmp));
        ASSERT_EQ(bmp.Pixels.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int(bmp.Pixels[i]) - int(uint8_t(expected[i]))));
        EXPECT_LE(worst, 2);
    }
}

TEST_F(DecoderTest, StepsBackExactlyOneFrameAcrossKeyFrames) {
    const auto reference = allFrames(g_clips->video);
    ASSERT_EQ(reference.size(), 100u);
    std::map<int64_t, size_t> pictureAt(reference.begin(), reference.end());

    // From a frame in the middle of a group of pictures back to the very first frame: crosses
    // the key frames at 0.8 s and 0.4 s.
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->video));
    ASSERT_TRUE(dec.Seek(25 * kFrameUs, sfAny)) << dec.LastErrMsg();
    ASSERT_TRUE(dec.Decode(-1));
    ASSERT_EQ(dec.FramePTS(), 25 * kFrameUs);
    TBitmap32 bmp;
    for (int frame = 24; frame >= 0; --frame) {
        ASSERT_TRUE(dec.DecodePreviousFrame(-1))
            << "to frame " << frame << ": " << dec.LastErrMsg();
        ASSERT_EQ(dec.FramePTS(), frame * kFrameUs);
        ASSERT_TRUE(dec.CopyToBitmap(bmp));
        ASSERT_EQ(hashBitmap(bmp), pictureAt[frame * kFrameUs]) << "picture of frame " << frame;
    }
    EXPECT_FALSE(dec.DecodePreviousFrame(-1)) << "nothing before the first frame";
    EXPECT_FALSE(dec.LastErrMsg().empty());
    EXPECT_EQ(dec.FramePTS(), 0);
    ASSERT_TRUE(dec.Decode(-1));
    EXPECT_EQ(dec.FramePTS(), kFrameUs);

    // Freshly positioned on a key frame (no frames kept): back, then forward again.
    ASSERT_TRUE(dec.Seek(60 * kFrameUs, 0));
    ASSERT_TRUE(dec.Decode(-1));
    ASSERT_EQ(dec.FramePTS(), 60 * kFrameUs);
    ASSERT_TRUE(dec.DecodePreviousFrame(-1)) << dec.LastErrMsg();
    EXPECT_EQ(dec.FramePTS(), 59 * kFrameUs);
    ASSERT_TRUE(dec.CopyToBitmap(bmp));
    EXPECT_EQ(hashBitmap(bmp), pictureAt[59 * kFrameUs]);
    for (int frame = 60; frame <= 72; ++frame) {
        ASSERT_TRUE(dec.Decode(-1));
        ASSERT_EQ(dec.FramePTS(), frame * kFrameUs);
        ASSERT_TRUE(dec.CopyToBitmap(bmp));
        ASSERT_EQ(hashBitmap(bmp), pictureAt[frame * kFrameUs]);
    }
    // The last frame steps back too.
    ASSERT_TRUE(dec.Seek(10'000'000, sfAny));
    ASSERT_TRUE(dec.Decode(-1));
    ASSERT_EQ(dec.FramePTS(), 99 * kFrameUs);
    ASSERT_TRUE(dec.DecodePreviousFrame(-1));
    EXPECT_EQ(dec.FramePTS(), 98 * kFrameUs);
}

TEST_F(DecoderTest, StepsBackExactlyFarFromTheKeyFrame) {
    // One key frame, then 179 frames with B-frames that are not references: stepping back
    // far into the group walks forward from the key frame (leaving out what is not shown) and
    // must still give exactly each frame before (H.264 with a B-pyramid, MPEG-2).
    const std::string h264 = g_clips->dir.file("long-gop.mkv");
    const std::string mpeg2 = g_clips->dir.file("long-gop.mpg");
    const std::string source = "-f lavfi -i testsrc2=size=320x240:rate=25 -t 7.2 ";
    ASSERT_TRUE(ffmpeg(source +
                       "-c:v libx264 -preset ultrafast -g 300 -bf 3 -sc_threshold 0 "
                       "-x264-params bframes=3:b-pyramid=normal:b-adapt=0 -pix_fmt yuv420p " +
                       mc::test::quoted(h264)));
    ASSERT_TRUE(ffmpeg(source + "-c:v mpeg2video -g 300 -bf 2 " + mc::test::quoted(mpeg2)));
    for (const std::string& path : {h264, mpeg2}) {
        SCOPED_TRACE(path);
        const auto reference = allFrames(path);
        ASSERT_EQ(reference.size(), 180u);
        FFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(path));
        TBitmap32 bmp;
        // Back from frame 175 to frame 95: beyond the frames kept, so the steps walk forward
        // from the key frame again.
        const size_t k = 175;
        ASSERT_TRUE(dec.Seek(reference[k].first, sfAny)) << dec.LastErrMsg();
        ASSERT_TRUE(dec.Decode(-1));
        ASSERT_EQ(dec.FramePTS(), reference[k].first);
        for (size_t at = k - 1; at >= 95; --at) {
            ASSERT_TRUE(dec.DecodePreviousFrame(-1)) << at << ": " << dec.LastErrMsg();
            ASSERT_TRUE(dec.CopyToBitmap(bmp));
            ASSERT_EQ(dec.FramePTS(), reference[at].first) << at;
            ASSERT_EQ(hashBitmap(bmp), reference[at].second) << at;
        }
        // Forward again through the frames stepped over.
        for (size_t at = 96; at <= 100; ++at) {
            ASSERT_TRUE(dec.Decode(-1));
            ASSERT_TRUE(dec.CopyToBitmap(bmp));
            EXPECT_EQ(dec.FramePTS(), reference[at].first) << at;
            EXPECT_EQ(hashBitmap(bmp), reference[at].second) << at;
        }
    }
}

TEST_F(DecoderTest, SeekFlagsChooseKeyFrameOrExactFrame) {
    struct Case {
        int64_t target;
        int flags;
        int64_t expected; // time stamp of the next decoded frame
    };
    const Case cases[] = {
        {1'290'000, 0, 1'200'000}, // key frame at or before (frame 30)
        {1'290'000, sfBackward, 1'200'000},
        {1'290'000, sfAny, 1'280'000}, // frame shown at 1.29 s (frame 32)
        {1'290'000, sfAny | sfBackward, 1'280'000},
        {1'200'000, 0, 1'200'000}, // exactly on a key frame
        {2'000'000, sfAny, 2'000'000},
        {-500'000, 0, 0}, // before the start: the first frame
        {-500'000, sfAny, 0},
        {60'000'000, sfAny, 99 * kFrameUs},      // beyond the end: the last frame
        {60'000'000, sfBackward, 90 * kFrameUs}, // the last key frame
    };
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->video));
    for (const Case& c : cases) {
        ASSERT_TRUE(dec.Seek(c.target, c.flags)) << c.target << "/" << c.flags << dec.LastErrMsg();
        ASSERT_TRUE(dec.Decode(-1)) << c.target << "/" << c.flags;
        EXPECT_EQ(dec.FramePTS(), c.expected) << "seek to " << c.target << " flags " << c.flags;
    }
    // The frame shown before a seek stays current until the next decode.
    ASSERT_TRUE(dec.Seek(0, 0));
    ASSERT_TRUE(dec.Decode(-1));
    ASSERT_TRUE(dec.Seek(3'000'000, sfAny));
    EXPECT_EQ(dec.FramePTS(), 0);
    ASSERT_TRUE(dec.Decode(-1));
    EXPECT_EQ(dec.FramePTS(), 3'000'000);
}

TEST_F(DecoderTest, SeeksAndStepsExactlyInStreamsWithoutIndex) {
    // Transport and program streams seek by searching time stamps and may land after the
    // target; the decoder must still give exactly the frame asked for.
    for (const std::string& path : {g_clips->ts, g_clips->mpeg}) {
        SCOPED_TRACE(path);
        const auto reference = allFrames(path);
        ASSERT_EQ(reference.size(), 100u);
        FFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(path));
        TBitmap32 bmp;
        for (size_t k : {size_t(1), size_t(13), size_t(37), size_t(60), size_t(99)}) {
            const int64_t at = reference[k].first;
            ASSERT_TRUE(dec.Seek(at + 1000, sfAny)) << dec.LastErrMsg();
            ASSERT_TRUE(dec.Decode(-1));
            ASSERT_TRUE(dec.CopyToBitmap(bmp));
            EXPECT_EQ(dec.FramePTS(), at) << "frame " << k;
            EXPECT_EQ(hashBitmap(bmp), reference[k].second) << "frame " << k;
            ASSERT_TRUE(dec.DecodePreviousFrame(-1)) << dec.LastErrMsg();
            ASSERT_TRUE(dec.CopyToBitmap(bmp));
            EXPECT_EQ(dec.FramePTS(), reference[k - 1].first) << "before frame " << k;
            EXPECT_EQ(hashBitmap(bmp), reference[k - 1].second) << "before frame " << k;

            ASSERT_TRUE(dec.Seek(at + 1000, sfBackward));
            ASSERT_TRUE(dec.Decode(-1));
            EXPECT_LE(dec.FramePTS(), at) << "key frame seek lands at or before " << k;
        }
    }
}

TEST_F(DecoderTest, ReportsTheTurnTheConversionApplies) {
    // The ffmpeg program turns this clip counterclockwise (a display matrix written for
    // "rotate=90" reads back as -90 degrees), which is 270 degrees clockwise.
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->rotated)) << dec.LastErrMsg();
    TVideoStreamInfo vi;
    ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
    EXPECT_EQ(vi.Rotation, 270);
    EXPECT_EQ(vi.Width, 320) << "sizes are those of the stored frames";
    ASSERT_TRUE(dec.Decode(-1));
    TBitmap32 bmp;
    ASSERT_TRUE(dec.CopyToBitmap(bmp));
    EXPECT_EQ(bmp.Width, 320);
}

TEST_F(DecoderTest, FileWithoutVideo) {
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->audio)) << dec.LastErrMsg();
    EXPECT_EQ(dec.FormatName(), "wav");
    EXPECT_EQ(dec.VideoStreamCount(), 0);
    EXPECT_EQ(dec.FirstVideoStreamIndex(), -1);
    EXPECT_EQ(dec.FirstAudioStreamIndex(), 0);
    TVideoStreamInfo vi;
    EXPECT_FALSE(dec.FirstVideoStreamInfo(vi));
    EXPECT_NEAR(double(dec.FileStreamInfo().Duration), 2e6, 30000);
    EXPECT_FALSE(dec.Decode(-1));
    EXPECT_NE(dec.LastErrMsg().find("no video"), std::string::npos) << dec.LastErrMsg();
    EXPECT_FALSE(dec.DecodePreviousFrame(-1));
    EXPECT_TRUE(dec.Seek(1'000'000, 0)) << dec.LastErrMsg();
    EXPECT_EQ(dec.FramePTS(), kNoTime);
    TBitmap32 bmp;
    EXPECT_FALSE(dec.CopyToBitmap(bmp));
}

TEST_F(DecoderTest, StillPictureIsImage2WithOneFrame) {
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->picture)) << dec.LastErrMsg();
    EXPECT_EQ(dec.FormatName(), "image2");
    EXPECT_EQ(dec.VideoStreamCount(), 1);
    ASSERT_TRUE(dec.Decode(-1)) << dec.LastErrMsg();
    TBitmap32 bmp;
    ASSERT_TRUE(dec.CopyToBitmap(bmp));
    EXPECT_EQ(bmp.Width, 64);
    EXPECT_EQ(bmp.Height, 48);
    EXPECT_FALSE(dec.Decode(-1));
    EXPECT_FALSE(dec.DecodePreviousFrame(-1));

    // The picture demuxer forced by name gives the same.
    dec.ForceFormat = "image2";
    ASSERT_TRUE(dec.LoadFile(g_clips->picture)) << dec.LastErrMsg();
    EXPECT_EQ(dec.FormatName(), "image2");
    dec.ForceFormat = "no_such_demuxer";
    EXPECT_FALSE(dec.LoadFile(g_clips->picture));
    EXPECT_NE(dec.LastErrMsg().find("no_such_demuxer"), std::string::npos);
}

TEST_F(DecoderTest, NamesThatLookLikeProtocolsAreFiles) {
    // A relative name such as "concat:..." must open that file, not an FFmpeg protocol.
    const std::filesystem::path dir = g_clips->dir.path();
    std::filesystem::copy_file(g_clips->picture, dir / "concat:still.png");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    FFDecoder dec;
    const bool opened = dec.LoadFile("concat:still.png");
    const bool decoded = opened && dec.Decode(-1);
    std::filesystem::current_path(before);
    EXPECT_TRUE(opened) << dec.LastErrMsg();
    EXPECT_TRUE(decoded);
    EXPECT_EQ(dec.FileName(), "concat:still.png");
}

TEST_F(DecoderTest, UnknownDurationStillDecodes) {
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->rawH264)) << dec.LastErrMsg();
    EXPECT_EQ(dec.FileStreamInfo().Duration, kNoTime);
    TVideoStreamInfo vi;
    ASSERT_TRUE(dec.FirstVideoStreamInfo(vi));
    EXPECT_EQ(vi.DurationScaled, 0);
    int n = 0;
    int64_t last = kNoTime;
    while (dec.Decode(-1)) {
        EXPECT_NE(dec.FramePTS(), kNoTime);
        if (last != kNoTime) {
            EXPECT_GT(dec.FramePTS(), last);
        }
        last = dec.FramePTS();
        ++n;
    }
    EXPECT_EQ(n, 50);
    EXPECT_TRUE(dec.DecodePreviousFrame(-1)) << dec.LastErrMsg();
}

TEST_F(DecoderTest, TruncatedTransportStreamEndsCleanly) {
    const size_t full = allFrames(g_clips->ts).size();
    ASSERT_EQ(full, 100u);
    FFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(g_clips->truncTs)) << dec.LastErrMsg();
    size_t n = 0;
    while (dec.Decode(-1))
        ++n;
    EXPECT_GT(n, 10u);
    EXPECT_LT(n, full);
    EXPECT_TRUE(dec.Seek(1'000'000, sfAny)) << dec.LastErrMsg();
    EXPECT_TRUE(dec.Decode(-1));
}

TEST_F(DecoderTest, BadInputGivesClearErrors) {
    struct Case {
        std::string path;
        std::string expectedPart; // part of the error text
    };
    const Case cases[] = {
        {g_clips->dir.file("missing.mp4"), "No such file"},
        {g_clips->empty, "empty"},
        {g_clips->dir.path().string(), "folder"},
        {g_clips->random, "noise.mp4"},
        {g_clips->dir.file("noise.mp3"), "noise.mp3"},
        {g_clips->dir.file("noise.png"), "noise.png"},
        {g_clips->truncMp4, "cut.mp4"},
        {"", "No file name"},
    };
    FFDecoder dec;
    for (const Case& c : cases) {
        ASSERT_TRUE(dec.LoadFile(g_clips->video)); // something open before: closed on failure
        EXPECT_FALSE(dec.LoadFile(c.path)) << c.path;
        EXPECT_FALSE(dec.IsOpen()) << c.path;
        EXPECT_NE(dec.LastErrMsg().find(c.expectedPart), std::string::npos)
            << c.path << ": " << dec.LastErrMsg();
        EXPECT_FALSE(dec.Decode(-1));
        EXPECT_FALSE(dec.Seek(0, 0));
        EXPECT_EQ(dec.FileInfoText(), "");
    }
}

} // namespace
