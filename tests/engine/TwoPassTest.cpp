// Rate control by file size: the output's size on a 30 s source (x264, x265, VP9 and MPEG-4 in
// two passes, SVT-AV1 in one), and the two-pass statistics, which live in a private folder beside
// the output only while the task runs, however it ends.

#include "ArgumentBuilder.h"
#include "FFEncoder.h"
#include "RealBuildEnvironment.h"
#include "TestFolder.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

using namespace mc;
using mc::test::TempFolder;

namespace {

// Entries of `folder` whose name holds "mediaconv-pass".
int PassFolders(const std::filesystem::path& folder) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().find("mediaconv-pass") != std::string::npos)
            ++n;
    return n;
}

struct RunResult {
    engine::TTerminateInfo end;
    bool statsSeen = false; // a statistics folder was beside the output while it ran
};

// Runs one task; `stopAt` (0..1 of the whole task's progress, < 0 never) stops it there.
RunResult RunTask(const engine::TInputOptions& in, const engine::TOutputOptions& out,
                  double stopAt = -1) {
    RunResult r;
    engine::FFEncoder encoder;
    encoder.LoadAVLib("");
    encoder.ProgressInterval = 50;
    if (encoder.AddTask(in) != 0 || encoder.SetOutput(0, out) != 0) {
        r.end.ExceptionMsg = encoder.LastErrMsg();
        r.end.Exception = true;
        return r;
    }
    const std::filesystem::path folder = std::filesystem::path(out.FileName).parent_path();
    std::atomic<bool> stopNow{false}, seen{false};
    std::promise<void> batchEnd;
    encoder.OnProgress = [&](const engine::TProgressInfo& p) {
        if (PassFolders(folder) > 0)
            seen = true;
        if (stopAt >= 0 && p.TotalDuration > 0 && p.CurrentDuration >= stopAt * p.TotalDuration)
            stopNow = true;
    };
    encoder.OnTerminate = [&](const engine::TTerminateInfo& t) {
        if (t.TaskIndex == 0)
            r.end = t;
        else
            batchEnd.set_value();
    };
    encoder.Start(1);
    auto done = batchEnd.get_future();
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (stopNow.exchange(false))
            encoder.Stop(true);
    r.statsSeen = seen;
    return r;
}

class TwoPassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder;
        source = folder->file("noisy30.mp4");
        // Small frames with noise and a noisy sound, so that both encoders spend their rates.
        ASSERT_TRUE(test::runFfmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=30,noise=alls=14:allf=t",
             "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.3:duration=30", "-c:v",
             "libx264", "-preset", "ultrafast", "-crf", "16", "-c:a", "aac", "-shortest", source}));
    }
    static void TearDownTestSuite() { delete folder; }

    SourceFileFacts Facts() const {
        SourceFileFacts f;
        f.FileName = source;
        f.Width = 160;
        f.Height = 120;
        f.VideoBitRate = 2000000;
        f.Duration = static_cast<int64_t>(test::probedDuration(source) * 1e6);
        return f;
    }

    static TempFolder* folder;
    static std::string source;
    RealBuildEnvironment env;
};
TempFolder* TwoPassTest::folder = nullptr;
std::string TwoPassTest::source;

} // namespace

TEST_F(TwoPassTest, TheOutputHasTheAskedSize) {
    struct Row {
        int format, video;
        double tolerance;
        bool twoPass;
    };
    const Row rows[] = {{fmtMP4, vcX264, 0.05, true},
                        {fmtMKV, vcH265, 0.10, true},
                        {fmtWebM, vcVP9, 0.10, true},
                        {fmtAVI, vcDivX, 0.10, true},
                        {fmtMKV, vcAV1, 0.10, false}};
    for (const Row& r : rows) {
        ConversionSettings s;
        s.grpFormats = r.format;
        s.grpVideoCodec = r.video;
        s.grpRateMode = rmFileSize;
        s.edtTargetSize = "1.2";
        s.edtAudioBitRate = "64";
        s.edtOutPath = folder->path().string() + "/";
        SCOPED_TRACE(s.VideoCodecText());
        const engine::TOutputOptions out = OutputOptions(s, Facts(), nullptr, env, {});
        EXPECT_EQ(out.TwoPass, r.twoPass);
        const RunResult run = RunTask(InputOptions(s, Facts()), out);
        ASSERT_TRUE(run.end.Finished) << run.end.ExceptionMsg;
        const double size = double(std::filesystem::file_size(out.FileName));
        EXPECT_NEAR(size / 1.2e6, 1.0, r.tolerance) << size << " bytes, " << out.Options;
        EXPECT_EQ(run.statsSeen, r.twoPass);
        EXPECT_EQ(PassFolders(folder->path()), 0);
        std::filesystem::remove(out.FileName);
    }
}

TEST_F(TwoPassTest, TheStatisticsGoHoweverTheTaskEnds) {
    ConversionSettings s;
    s.grpRateMode = rmFileSize;
    s.edtTargetSize = "1";
    s.edtOutPath = folder->path().string() + "/";
    const engine::TInputOptions in = InputOptions(s, Facts());
    const engine::TOutputOptions good = OutputOptions(s, Facts(), nullptr, env, {});
    ASSERT_TRUE(good.TwoPass);

    // Stopped in the first pass: nothing is kept. In the second: the output so far.
    const RunResult first = RunTask(in, good, 0.2);
    EXPECT_FALSE(first.end.Finished);
    EXPECT_FALSE(first.end.Exception) << first.end.ExceptionMsg;
    EXPECT_TRUE(first.statsSeen);
    EXPECT_FALSE(std::filesystem::exists(good.FileName));
    EXPECT_EQ(PassFolders(folder->path()), 0);

    const RunResult second = RunTask(in, good, 0.7);
    EXPECT_FALSE(second.end.Finished);
    EXPECT_FALSE(second.end.Exception) << second.end.ExceptionMsg;
    const std::string kept = second.end.OutputName.empty() ? good.FileName : second.end.OutputName;
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(PassFolders(folder->path()), 0);
    std::filesystem::remove(kept);

    // Failed: settings x264 does not open with (no 4:4:4 in the baseline profile).
    engine::TOutputOptions bad = good;
    bad.Options += " -c:v libx264 -pix_fmt yuv444p -profile:v baseline";
    const RunResult failed = RunTask(in, bad);
    EXPECT_TRUE(failed.end.Exception);
    EXPECT_EQ(PassFolders(folder->path()), 0);
    EXPECT_FALSE(std::filesystem::exists(bad.FileName));

    // Failed in the second pass only (libvpx has no second pass in real-time mode): a failure,
    // not a finished task.
    engine::TOutputOptions late = good;
    late.Options += " -c:v libvpx-vp9 -deadline realtime";
    const RunResult lateFailure = RunTask(in, late);
    EXPECT_TRUE(lateFailure.end.Exception);
    EXPECT_FALSE(lateFailure.end.Finished) << lateFailure.end.ExceptionMsg;
    EXPECT_EQ(PassFolders(folder->path()), 0);
    EXPECT_FALSE(std::filesystem::exists(late.FileName));
}
