// The transcoder on inputs and options that once made it fail, leave the machine or run on after
// Stop: PCM without a channel layout, a watermark picture named like a frame-number pattern, a
// picture output named like a network address, graphs or time stamps that ask for endless
// frames, filters told to read a FIFO, a folder or a device, and a watermark picture of
// 16000 x 16000 pixels.

#include "FifoRelease.h"
#include "LargePicture.h"
#include "OptionParser.h"
#include "TestMedia.h"
#include "Transcoder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

using namespace mc::engine;
using namespace mc::test;

namespace {

/// A canonical 44-byte WAV header (format 1, PCM) with `channels` channels of a 16-bit tone:
/// such a file declares a channel count and no channel layout.
bool writePlainWav(const std::string& path, int channels, int sampleRate, double seconds) {
    const uint32_t frames = uint32_t(sampleRate * seconds);
    const uint32_t dataBytes = frames * uint32_t(channels) * 2;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f.put(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        f.put(char(v & 0xFF));
        f.put(char(v >> 8));
    };
    f.write("RIFF", 4);
    u32(36 + dataBytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // WAVE_FORMAT_PCM
    u16(uint16_t(channels));
    u32(uint32_t(sampleRate));
    u32(uint32_t(sampleRate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            u16(uint16_t(int16_t(((i * (c + 1) * 37) % 2000) * 8 - 8000)));
    return bool(f);
}

/// Parses both option texts as the encoder component does and runs the conversion.
struct RunResult {
    bool parsed = false, ok = false, stopped = false;
    std::string error;
};

RunResult convert(const std::string& input, const std::string& inOptions, const std::string& output,
                  const std::string& outOptions) {
    RunResult r;
    InputSpec in;
    OutputSpec out;
    SourceFacts src;
    if (!ParseInputOptions(input, inOptions, in, r.error) ||
        !Transcoder::ProbeInput(in, src, r.error))
        return r;
    if (!ParseOutputOptions(output, outOptions, src, out, r.error))
        return r;
    r.parsed = true;
    Transcoder t(in, out);
    r.ok = t.Run();
    r.error = t.ErrorText();
    return r;
}

/// Channel count, layout name ("mono", "5.1" ...) and duration of the first audio stream, from
/// one ffprobe run.
struct AudioFacts {
    int channels = 0;
    std::string layout;
    double duration = -1;
};

AudioFacts audioFactsOf(const std::string& path) {
    AudioFacts f;
    std::istringstream in(capture("ffprobe -v error -select_streams a:0 -show_entries "
                                  "stream=channels,channel_layout:format=duration -of flat " +
                                  quoted(path) + " 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        if (key == "streams.stream.0.channels")
            f.channels = atoi(value.c_str());
        else if (key == "streams.stream.0.channel_layout")
            f.layout = value;
        else if (key == "format.duration")
            f.duration = atof(value.c_str());
    }
    return f;
}

class SafetyRunTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return m_dir.file(name); }
    TempFolder m_dir;
};

TEST_F(SafetyRunTest, PcmWithoutChannelLayoutGetsTheDefaultLayoutForItsCount) {
    struct Source {
        const char* name;
        int channels;
        bool avi; // PCM in AVI instead of a plain WAV
    };
    const Source sources[] = {
        {"mono.wav", 1, false},
        {"stereo.wav", 2, false},
        {"six.wav", 6, false},
        {"stereo.avi", 2, true},
    };
    struct Target {
        const char* ending;
        int maxChannels; // what its default encoder takes
        bool checkLayout;
    };
    const Target targets[] = {
        {"mp4", 6, true}, {"mkv", 6, true}, {"mp3", 2, true}, {"wav", 6, false}};
    const char* const layoutName[] = {"", "mono", "stereo", "", "", "", "5.1"}; // by count

    for (const Source& s : sources) {
        const std::string src = file(s.name);
        if (s.avi) {
            const std::string wav = file("for-avi.wav");
            ASSERT_TRUE(writePlainWav(wav, s.channels, 44100, 0.5));
            ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " -c:a pcm_s16le " + quoted(src)));
        } else {
            ASSERT_TRUE(writePlainWav(src, s.channels, 44100, 0.5));
        }
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(s.name) + " to " + t.ending);
            const std::string out = file(std::string(s.name) + "." + t.ending);
            const RunResult r = convert(src, "", out, "");
            ASSERT_TRUE(r.parsed) << r.error;
            ASSERT_TRUE(r.ok) << r.error;
            const AudioFacts a = audioFactsOf(out);
            const int expected = std::min(s.channels, t.maxChannels);
            EXPECT_EQ(a.channels, expected);
            if (t.checkLayout) {
                EXPECT_EQ(a.layout, layoutName[expected]);
            }
            EXPECT_NEAR(a.duration, 0.5, 0.1);
        }
    }
}

TEST_F(SafetyRunTest, WatermarkPictureWithAFrameNumberPatternInItsNameIsThatOneFile) {
    // "a%d.png" is red; "a0.png" ... "a2.png", which a numbered sequence would read, are blue.
    const std::string named = file("a%d.png");
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i color=c=red:s=16x16 -frames:v 1 -f image2 -update 1 " + quoted(named)));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=blue:s=16x16 -frames:v 1 " +
                           quoted(file("a" + std::to_string(i) + ".png"))));
    const std::string src = file("black.mp4");
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=black:s=32x32:r=10 -t 0.5 -c:v libx264 -pix_fmt "
                       "yuv420p " +
                       quoted(src)));
    // (the temporary folder's path holds no character the graph would need escaped)
    const std::string out = file("marked.mkv");
    const RunResult r = convert(
        src, "", out, "-c:v ffv1 -vf \"movie=" + named + " [wm]; [in][wm] overlay=0:0 [out]\"");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string rgb = capture("ffmpeg -nostdin -v error -i " + quoted(out) +
                                    " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    ASSERT_GE(rgb.size(), 3u);
    // the top-left pixel lies under the watermark
    EXPECT_GT(uint8_t(rgb[0]), 200);
    EXPECT_LT(uint8_t(rgb[2]), 60);
}

TEST_F(SafetyRunTest, APictureOutputNamedLikeANetworkAddressNeverConnects) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x.png";

    const std::string src = file("clip.mp4");
    ASSERT_TRUE(makeClip(src, 64, 48, "10", 0.5, false));
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(m_dir.path()); // a relative "tcp:" folder would land here
    const RunResult r = convert(src, "", url, "-f image2 -frames:v 1");
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(r.parsed) << r.error;
    EXPECT_FALSE(r.ok) << "there is no local folder 'tcp:' to write into";
    pollfd pfd{listener, POLLIN, 0};
    EXPECT_EQ(poll(&pfd, 1, 200), 0) << "the conversion connected to " << url;
    close(listener);
}

// Runs a conversion on a thread, asks it to stop once it has made some progress, and tells
// whether it ended in time.
struct StopCase {
    const char* name;
    std::string outOptions;
    int64_t inputOffsetUs; // set on the parsed input directly
    std::string ending;
};

TEST_F(SafetyRunTest, StopReachesEveryLoopThatCanRunLong) {
    const std::string src = file("tone.mp4");
    ASSERT_TRUE(makeClip(src, 64, 48, "10", 1.0));
    const StopCase cases[] = {
        // a graph that repeats its frame for ever: the task never reaches the end of its input
        {"endless filter output", "-c:v mpeg4 -vf loop=loop=-1:size=1", 0, "avi"},
        // a huge time-stamp gap before the first frame: constant frame rate fills it with copies
        {"huge time-stamp gap", "-c:v mpeg4", int64_t(99) * 3600 * 1000000, "mp4"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputSpec in;
        OutputSpec out;
        std::string err;
        ASSERT_TRUE(ParseInputOptions(src, "", in, err)) << err;
        in.tsOffsetUs = c.inputOffsetUs;
        SourceFacts facts;
        facts.hasVideo = facts.hasAudio = true;
        facts.frameRateNum = 10;
        facts.frameRateDen = 1;
        const std::string target = file(std::string("stopped.") + c.ending);
        ASSERT_TRUE(ParseOutputOptions(target, c.outOptions, facts, out, err)) << err;

        struct Shared {
            std::mutex mutex;
            std::condition_variable cv;
            bool progressed = false, done = false, ok = false, stopped = false;
        };
        auto shared = std::make_shared<Shared>();
        auto t = std::make_shared<Transcoder>(in, out);
        t->SetProgressHandler(
            [shared](const TranscodeProgress& p) {
                if (p.frameNumber > 0) {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    shared->progressed = true;
                    shared->cv.notify_all();
                }
            },
            50);
        std::thread worker([shared, t] {
            const bool ok = t->Run();
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->ok = ok;
            shared->stopped = t->WasStopped();
            shared->done = true;
            shared->cv.notify_all();
        });
        // Progress is reported between packets, which these loops never reach: stop after a
        // moment at the latest.
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->cv.wait_for(lock, std::chrono::seconds(2),
                            [&] { return shared->progressed || shared->done; });
        ASSERT_FALSE(shared->done) << "the conversion ended by itself";
        t->RequestStop();
        const bool ended =
            shared->cv.wait_for(lock, std::chrono::seconds(30), [&] { return shared->done; });
        lock.unlock();
        if (!ended) {
            worker.detach(); // it runs on until the test program ends
            ADD_FAILURE() << "Stop did not end the conversion within 30 s";
            continue;
        }
        worker.join();
        EXPECT_TRUE(shared->ok);
        EXPECT_TRUE(shared->stopped);
        EXPECT_GT(probedDuration(target), 0) << "the stopped output is readable";
    }
}

TEST_F(SafetyRunTest, FilterOptionsThatNameAFileTakeOnlyARegularFile) {
    // A filter opens its files while the graph is built, with a plain open that waits for ever on
    // a FIFO and that no stop reaches. (Each FIFO gets a writer that lets go after 3 s, so that a
    // converter that does open it still ends.)
    const std::string src = file("clip.mp4");
    ASSERT_TRUE(makeClip(src, 64, 48, "10", 0.5));
    ASSERT_TRUE(std::filesystem::create_directory(file("folder")));
    enum class Entry { Fifo, Folder, Device };
    struct Case {
        const char* name;
        std::string outOptions; // "@" stands for the entry's path
        Entry entry;
        const char* says;
    };
    const std::string video = "-c:v mpeg4 -an ", audio = "-vn -c:a aac ";
    const Case cases[] = {
        {"3D LUT", video + "-vf lut3d=file=@", Entry::Fifo, "FIFO"},
        {"movie source", video + "-vf \"movie=@ [w]; [in][w] overlay [out]\"", Entry::Fifo, "FIFO"},
        {"subtitles", video + "-vf subtitles=@", Entry::Fifo, "FIFO"},
        {"ass, short option name", video + "-vf ass=f=@", Entry::Fifo, "FIFO"},
        {"drawtext text file", video + "-vf drawtext=textfile=@", Entry::Fifo, "FIFO"},
        {"drawtext font file", video + "-vf drawtext=fontfile=@:text=x", Entry::Fifo, "FIFO"},
        {"sendcmd commands", video + "-vf sendcmd=f=@,hflip", Entry::Fifo, "FIFO"},
        {"curves Photoshop file", video + "-vf curves=psfile=@", Entry::Fifo, "FIFO"},
        {"removelogo bitmap", video + "-vf removelogo=@", Entry::Fifo, "FIFO"},
        {"noise model", audio + "-af arnndn=m=@", Entry::Fifo, "FIFO"},
        {"audio movie source", audio + "-af \"amovie=@ [a]; [in][a] amix [out]\"", Entry::Fifo,
         "FIFO"},
        {"3D LUT, a folder", video + "-vf lut3d=@", Entry::Folder, "folder"},
        {"1D LUT, a device", video + "-vf lut1d=@", Entry::Device, "device"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string entry;
        switch (c.entry) {
        case Entry::Fifo:
            entry = file("fifo" + std::to_string(n++));
            ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
            break;
        case Entry::Folder:
            entry = file("folder");
            break;
        case Entry::Device:
            entry = "/dev/null";
            break;
        }
        std::string options = c.outOptions;
        options.replace(options.find('@'), 1, entry);
        FifoRelease release(entry);
        ASSERT_TRUE(release.ok());
        const RunResult r = convert(src, "", file("out.mkv"), options);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("'" + entry + "'"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_FALSE(std::filesystem::exists(file("out.mkv")));
    }
}

TEST_F(SafetyRunTest, AWatermarkPictureLargerThanTheFrameIsShrunkToFitIt) {
    // 400 x 400, red left half, blue right half, over a black 64 x 48 frame: shrunk to 48 x 48 it
    // shows both halves; at its own size only its red corner would show, over the whole frame.
    const std::string picture = file("halves.png");
    ASSERT_TRUE(writeHalvesPng(picture, 400, 400, 0xFF0000, 0x0000FF));
    const std::string src = file("black.mp4");
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=black:s=64x48:r=10 -t 0.5 -c:v libx264 -pix_fmt "
                       "yuv420p " +
                       quoted(src)));
    const std::string out = file("marked.mkv");
    const RunResult r = convert(src, "", out,
                                "-c:v ffv1 -pix_fmt rgb24 -vf \"movie=" + picture +
                                    " [wm]; [in][wm] overlay=0:0 [out]\"");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string rgb = capture("ffmpeg -nostdin -v error -i " + quoted(out) +
                                    " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    ASSERT_EQ(rgb.size(), size_t(64 * 48 * 3));
    struct Pixel {
        int x, y;
        uint32_t colour;
    };
    const Pixel pixels[] = {
        {10, 10, 0xFF0000}, // the red half
        {36, 10, 0x0000FF}, // the blue half
        {36, 40, 0x0000FF},
        {56, 10, 0x000000}, // beside the picture: the frame
    };
    for (const Pixel& p : pixels) {
        const size_t at = (size_t(p.y) * 64 + size_t(p.x)) * 3;
        const uint32_t got = (uint32_t(uint8_t(rgb[at])) << 16) |
                             (uint32_t(uint8_t(rgb[at + 1])) << 8) | uint8_t(rgb[at + 2]);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((p.colour >> shift) & 0xFF), 40)
                << "pixel " << p.x << "," << p.y << " is " << std::hex << got;
    }
}

TEST_F(SafetyRunTest, StopEndsTheRunWhileAHugeWatermarkPictureIsRead) {
    // A picture that declares 16000 x 16000 pixels: a megabyte of file, a quarter gigabyte
    // decoded. The stop comes while the run reads it; the run must not go on to decode, convert
    // and lay it over frame after frame first.
    const std::string huge = file("huge.png"), small = file("small.png");
    ASSERT_TRUE(writeGreyPng(huge, 16000, 16000));
    ASSERT_TRUE(writeHalvesPng(small, 8, 8, 0xFFFFFF, 0));
    const std::string src = file("clip.mp4");
    ASSERT_TRUE(makeClip(src, 64, 48, "10", 2.0));
    struct Case {
        const char* name;
        std::string graph;
    };
    const Case cases[] = {
        {"the only watermark", "movie=" + huge + " [wm]; [in][wm] overlay=10:10 [out]"},
        {"one of two watermarks", "movie=" + small + "[a];movie=" + huge +
                                      "[b];[in][a]overlay=1:1[m];[m][b]overlay=5:5[out]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSpec in;
        OutputSpec out;
        SourceFacts facts;
        std::string err;
        ASSERT_TRUE(ParseInputOptions(src, "", in, err)) << err;
        ASSERT_TRUE(Transcoder::ProbeInput(in, facts, err)) << err;
        const std::string target = file("stopped.mp4");
        ASSERT_TRUE(
            ParseOutputOptions(target, "-c:v mpeg4 -vf \"" + c.graph + "\"", facts, out, err))
            << err;
        auto t = std::make_shared<Transcoder>(in, out);
        struct Shared {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false, ok = false, stopped = false;
        };
        auto shared = std::make_shared<Shared>();
        std::thread worker([shared, t] {
            const bool ok = t->Run();
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->ok = ok;
            shared->stopped = t->WasStopped();
            shared->done = true;
            shared->cv.notify_all();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        t->RequestStop();
        std::unique_lock<std::mutex> lock(shared->mutex);
        const bool ended =
            shared->cv.wait_for(lock, std::chrono::seconds(10), [&] { return shared->done; });
        lock.unlock();
        if (!ended) {
            worker.detach(); // it runs on until the test program ends
            ADD_FAILURE() << "the stop did not end the run within 10 s";
            continue;
        }
        worker.join();
        EXPECT_TRUE(shared->ok) << t->ErrorText();
        EXPECT_TRUE(shared->stopped);
    }
}

} // namespace
