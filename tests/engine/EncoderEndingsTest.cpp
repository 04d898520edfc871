// Every way a run can end, for the encoders whose libraries keep threads and frames of their own
// (SVT-AV1, x265, VP9): the run ends in bounded time with the right result. SVT-AV1 waits for
// ever when it is freed, or given its end of stream, after it was opened but given no picture.

#include "FFEncoder.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

using namespace mc::engine;
using namespace mc::test;

namespace {

enum class Ending {
    Finished,      // runs to its end
    HeaderRefused, // the muxer refuses the header after the encoder opened, before a frame
    WriteFails,    // the output's writes fail once some frames were encoded (a full disk)
    StopAfterFrames,
    StopInFirstPass, // of a two-pass job (SVT-AV1 is encoded once: there it is the only pass)
    StopAtOnce, // a stop as soon as the task starts, wherever it is then
};

const char* Name(Ending e) {
    switch (e) {
    case Ending::Finished:
        return "finished";
    case Ending::HeaderRefused:
        return "header refused";
    case Ending::WriteFails:
        return "write fails";
    case Ending::StopAfterFrames:
        return "stop after frames";
    case Ending::StopInFirstPass:
        return "stop in the first pass";
    case Ending::StopAtOnce:
        return "stop at once";
    }
    return "?";
}

struct Codec {
    const char* options; // output option text
    const char* probed;  // the codec ffprobe names in a finished output
    const char* refuser; // the name of an output whose muxer takes the codec's stream but
                         // refuses it when it writes the header
};

const Codec kCodecs[] = {
    {" -c:v libsvtav1 -preset 12 -an", "av1", "refused.mov"},
    {" -c:v libx265 -preset ultrafast -an", "hevc", "refused.flv"},
    {" -c:v libvpx-vp9 -deadline good -cpu-used 8 -an", "vp9", "refused.mov"},
};

// Writes past this size fail as they do on a full disk (EFBIG instead of ENOSPC).
constexpr rlim_t kWriteLimit = 6000;

class FileSizeLimit {
public:
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_old;
        l.rlim_cur = kWriteLimit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

struct RunEnd {
    TTerminateInfo task;
    int framesIn = 0; // frames that went to the encoder
};

// Runs one task to its end the way `ending` says. A run that does not end within the time
// given fails the test and ends the test program: its thread cannot be joined.
RunEnd RunOnce(const std::string& source, const std::string& output, const char* options,
               Ending ending) {
    auto result = std::make_shared<std::promise<RunEnd>>();
    std::thread([=] {
        RunEnd r;
        FFEncoder e;
        e.ProgressInterval = 20;
        // the video output hook sees each frame just before its encoder; it slows the run
        // enough for a stop to meet it
        std::atomic<int> framesIn{0};
        std::promise<void> ended;
        e.OnVideoOutputHook = [&](THookInfo& h) {
            h.Update = false;
            ++framesIn;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        e.OnTerminate = [&](const TTerminateInfo& t) {
            if (t.TaskIndex == 0)
                r.task = t;
            else
                ended.set_value();
        };
        TOutputOptions hooked;
        hooked.VideoOutputHook = true;
        hooked.TwoPass = ending == Ending::StopInFirstPass;
        // a two-pass encode aims at a bit rate
        const std::string text = std::string(options) + (hooked.TwoPass ? " -b:v 300k" : "");
        if (e.AddTask(source, "") != 0 || e.SetOutput(0, output, text, &hooked) != 0) {
            r.task.Exception = true;
            r.task.ExceptionMsg = "refused: " + e.LastErrMsg();
            result->set_value(r);
            return;
        }
        std::unique_ptr<FileSizeLimit> limit;
        if (ending == Ending::WriteFails)
            limit = std::make_unique<FileSizeLimit>();
        e.Start(1);
        if (ending == Ending::StopAtOnce)
            e.Stop(true);
        auto done = ended.get_future();
        while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            if ((ending == Ending::StopAfterFrames || ending == Ending::StopInFirstPass) &&
                framesIn >= 5)
                e.Stop(true);
        limit.reset();
        r.framesIn = framesIn;
        result->set_value(r);
    }).detach();
    auto f = result->get_future();
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the run (" << options << ", " << Name(ending) << ") did not end";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return f.get();
}

class EncoderEndingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempFolder();
        s_source = s_dir->file("noisy.mp4");
        // noise compresses badly: a few frames are enough to pass the write limit
        std::string errors;
        ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i",
                               "testsrc2=size=192x144:rate=25:duration=2,noise=alls=80:allf=t",
                               "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", s_source},
                              &errors))
            << errors;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static TempFolder* s_dir;
    static std::string s_source;
    TempFolder m_dir;
};

TempFolder* EncoderEndingsTest::s_dir = nullptr;
std::string EncoderEndingsTest::s_source;

TEST_F(EncoderEndingsTest, EveryEndingEndsWithItsResult) {
    const Ending endings[] = {Ending::Finished, Ending::HeaderRefused, Ending::WriteFails,
                              Ending::StopAfterFrames, Ending::StopInFirstPass,
                              Ending::StopAtOnce};
    int n = 0;
    for (const Codec& c : kCodecs) {
        for (Ending ending : endings) {
            SCOPED_TRACE(std::string(c.options) + ", " + Name(ending));
            const std::string output = m_dir.file(
                std::to_string(n++) + (ending == Ending::HeaderRefused ? c.refuser : "out.mkv"));
            const auto t0 = std::chrono::steady_clock::now();
            const RunEnd r = RunOnce(s_source, output, c.options, ending);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            EXPECT_LT(seconds, 20.0);
            EXPECT_EQ(r.task.ExceptionMsg.rfind("refused: ", 0), std::string::npos)
                << r.task.ExceptionMsg;
            switch (ending) {
            case Ending::Finished: {
                EXPECT_TRUE(r.task.Finished);
                EXPECT_FALSE(r.task.Exception) << r.task.ExceptionMsg;
                const Probe p = probe(output);
                ASSERT_NE(p.first("video"), nullptr);
                EXPECT_EQ(p.first("video")->codec, c.probed);
                EXPECT_GT(probedDuration(output), 1.5);
                break;
            }
            case Ending::HeaderRefused: // before a frame
            case Ending::WriteFails:    // after some
                EXPECT_EQ(r.framesIn == 0, ending == Ending::HeaderRefused) << r.framesIn;
                EXPECT_TRUE(r.task.Exception);
                EXPECT_FALSE(r.task.Finished);
                EXPECT_FALSE(r.task.ExceptionMsg.empty());
                break;
            case Ending::StopAfterFrames:
            case Ending::StopInFirstPass:
                EXPECT_GE(r.framesIn, 5);
                EXPECT_LT(r.framesIn, 50);
                EXPECT_FALSE(r.task.Finished);
                EXPECT_FALSE(r.task.Exception) << r.task.ExceptionMsg;
                break;
            case Ending::StopAtOnce:
                EXPECT_FALSE(r.task.Finished);
                EXPECT_FALSE(r.task.Exception) << r.task.ExceptionMsg;
                break;
            }
        }
    }
}

} // namespace
