// Even loudness: the engine's measuring pass agrees with the ffmpeg program's R128 meter, and a
// normalised conversion lands within 1 LU of each target with its true peak at or below -1 dBTP,
// from a quiet and from a loud source.

#include "ConvertTask.h"
#include "FFLogger.h"
#include "LoudnessMeter.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace mc::test;
using mc::engine::InputSpec;
using mc::engine::kNoTime;
using mc::engine::LoudnessMeasurement;

namespace {

struct Meter {
    double integrated = 0, truePeak = 0;
    bool ok = false;
};

// The summary of the ffmpeg program's R128 meter of the audio stream `track` of `path`.
Meter ffmpegMeter(const std::string& path, const std::string& inputOptions = "", int track = 0) {
    const std::string text =
        capture("ffmpeg -nostdin -hide_banner -nostats " + inputOptions + " -i " + quoted(path) +
                " -map 0:a:" + std::to_string(track) + " -af ebur128=peak=true -f null - 2>&1");
    Meter m;
    const size_t summary = text.rfind("Summary:");
    if (summary == std::string::npos)
        return m;
    const size_t i = text.find("I:", summary), peak = text.find("Peak:", summary);
    if (i == std::string::npos || peak == std::string::npos)
        return m;
    m.integrated = std::strtod(text.c_str() + i + 2, nullptr);
    m.truePeak = std::strtod(text.c_str() + peak + 5, nullptr);
    m.ok = true;
    return m;
}

// 10 s of pink noise with a tone whose level swells and falls (so the programme has a loudness
// range), at `gainDb`.
bool makeProgramme(const std::string& path, double gainDb) {
    return runFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:r=48000:a=0.3:seed=7", "-f",
                      "lavfi", "-i", "sine=f=330:d=10:r=48000", "-filter_complex",
                      "[1]volume='0.4+0.3*sin(2*PI*t/5)':eval=frame[t];[0][t]amix=inputs=2,"
                      "volume=" +
                          std::to_string(gainDb) + "dB,aformat=channel_layouts=stereo",
                      "-c:a", "pcm_s16le", path});
}

} // namespace

TEST(Loudness, MeasuringPassAgreesWithTheFfmpegProgramAlsoOverACut) {
    TempFolder dir;
    const std::string src = dir.file("programme.wav");
    ASSERT_TRUE(makeProgramme(src, -6));
    struct Row {
        const char* name;
        int64_t seekUs, durationUs;
        const char* ffmpegInput;
    };
    const Row rows[] = {
        {"whole file", kNoTime, kNoTime, ""},
        {"cut from 6 s, 3 s long", 6000000, 3000000, "-ss 6 -t 3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        InputSpec in;
        in.fileName = src;
        in.seekUs = r.seekUs;
        LoudnessMeasurement m;
        std::string err;
        ASSERT_TRUE(mc::engine::MeasureLoudness(in, r.durationUs, -1, m, err)) << err;
        const Meter ref = ffmpegMeter(src, r.ffmpegInput);
        ASSERT_TRUE(ref.ok);
        EXPECT_NEAR(m.integrated, ref.integrated, 0.2);
        EXPECT_NEAR(m.truePeak, ref.truePeak, 0.3);
        EXPECT_NEAR(m.secondsMeasured, r.durationUs == kNoTime ? 10.0 : 3.0, 0.15);
        EXPECT_GT(m.range, 0);
        EXPECT_LT(m.threshold, m.integrated);
        EXPECT_EQ(m.sampleRate, 48000);
    }
}

TEST(Loudness, NormalisedOutputsReachEachTargetFromQuietAndLoudSources) {
    TempFolder dir;
    const struct {
        const char* name;
        double gainDb;
    } sources[] = {{"quiet", -10}, {"loud", 20}};
    const double targets[] = {-23, -16, -14};
    for (const auto& source : sources) {
        const std::string src = dir.file(std::string(source.name) + ".wav");
        ASSERT_TRUE(makeProgramme(src, source.gainDb));
        const Meter before = ffmpegMeter(src);
        ASSERT_TRUE(before.ok);
        for (double target : targets) {
            SCOPED_TRACE(std::string(source.name) + " to " + std::to_string(target));
            // the quiet source lies far under every target and the loud one far over it
            EXPECT_GT(std::abs(before.integrated - target), 4.0);
            EXPECT_EQ(before.integrated > target, source.gainDb > 0) << before.integrated;
            mc::engine::TInputOptions in;
            in.FileName = src;
            mc::engine::TOutputOptions out;
            out.FileName =
                dir.file(std::string(source.name) + std::to_string(int(-target)) + ".m4a");
            out.Options = " -c:a aac -b:a 192k";
            out.LoudnessTarget = target;
            ASSERT_EQ(convertTask(in, out), "");
            const Meter after = ffmpegMeter(out.FileName);
            ASSERT_TRUE(after.ok);
            EXPECT_NEAR(after.integrated, target, 1.0);
            EXPECT_LE(after.truePeak, -1.0 + 0.3) << "(0.3 dB for the AAC encoder's own overshoot)";
            const auto p = probe(out.FileName);
            ASSERT_NE(p.first("audio"), nullptr);
            EXPECT_EQ(p.first("audio")->sampleRate, 48000);
        }
    }
}

// A quiet programme with sharp peaks cannot take one gain without clipping, so loudnorm works in
// its dynamic mode; the conversion must still run, keep the channels and reach the target.
TEST(Loudness, ProgrammesThatNeedTheDynamicModeConvertToo) {
    TempFolder dir;
    const struct {
        const char* name;
        int channels;
    } rows[] = {{"mono", 1}, {"stereo", 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string src = dir.file(std::string(r.name) + ".wav");
        ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i",
                               "aevalsrc=exprs='0.03*sin(2*PI*440*t)+if(lt(mod(t\\,0.5)\\,0.02)"
                               "\\,0.5*sin(2*PI*880*t)\\,0)':d=10:s=48000",
                               "-ac", std::to_string(r.channels), "-c:a", "pcm_s16le", src}));
        mc::engine::TInputOptions in;
        in.FileName = src;
        mc::engine::TOutputOptions out;
        out.FileName = dir.file(std::string(r.name) + ".m4a");
        out.Options = " -c:a aac -b:a 128k";
        out.LoudnessTarget = -16;
        ASSERT_EQ(convertTask(in, out), "");
        const auto p = probe(out.FileName);
        ASSERT_NE(p.first("audio"), nullptr);
        EXPECT_EQ(p.first("audio")->channels, r.channels);
        const Meter after = ffmpegMeter(out.FileName);
        ASSERT_TRUE(after.ok);
        // The dynamic mode adapts its gain over a 3 s window, so a 10 s programme ends nearer the
        // target than it began, not on it. (Its limiter can let a peak in the very first frames
        // through, so the true peak is not held here.)
        EXPECT_NEAR(after.integrated, -16, 2.5);
    }
}

TEST(Loudness, EveryKeptTrackIsMeasuredAndNormalisedOnItsOwn) {
    TempFolder dir;
    const std::string quiet = dir.file("quiet.wav"), loud = dir.file("loud.wav"),
                      src = dir.file("two.mka");
    ASSERT_TRUE(makeProgramme(quiet, -10));
    ASSERT_TRUE(makeProgramme(loud, 20));
    ASSERT_TRUE(
        runFfmpeg({"-i", quiet, "-i", loud, "-map", "0", "-map", "1", "-c:a", "flac", src}));
    mc::engine::TInputOptions in;
    in.FileName = src;
    mc::engine::TOutputOptions out;
    out.FileName = dir.file("both.mka");
    out.Options = " -map 0:a? -c:a flac";
    out.LoudnessTarget = -18;
    ASSERT_EQ(convertTask(in, out), "");
    for (int track = 0; track < 2; ++track) {
        SCOPED_TRACE(track);
        const Meter before = ffmpegMeter(src, "", track),
                    after = ffmpegMeter(out.FileName, "", track);
        ASSERT_TRUE(before.ok && after.ok);
        EXPECT_GT(std::abs(before.integrated + 18), 4.0);
        EXPECT_NEAR(after.integrated, -18, 1.0);
        EXPECT_LE(after.truePeak, -1.0 + 0.1);
    }
}

// One gain when it keeps the true peak under the ceiling, loudnorm's dynamic mode otherwise; the
// target range never below the measured one (else loudnorm would not take the linear mode).
TEST(Loudness, ThePlanTakesOneGainWhenThePeakAllowsIt) {
    struct Row {
        const char* name;
        double integrated, range, peak, target;
        bool linear;
        double gain;
        const char* filterHas;
    };
    const Row rows[] = {
        {"loud to broadcast", -10, 5, -2, -23, true, -13, "LRA=7.0:measured_I=-10.00"},
        {"quiet with room above", -40, 4, -20, -23, true, 17, "measured_TP=-20.00"},
        {"quiet whose peak would clip", -40, 4, -8, -14, false, 26, ":linear=true"},
        {"exactly at the ceiling", -30, 3, -17, -14, true, 16, ""},
        {"wide range", -20, 12.34, -10, -23, true, -3, ""},
        {"no range: loudnorm has no linear mode", -20, 0, -10, -23, false, -3, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LoudnessMeasurement m;
        m.integrated = r.integrated;
        m.range = r.range;
        m.truePeak = r.peak;
        m.threshold = r.integrated - 10;
        const mc::engine::LoudnessPlan plan = mc::engine::PlanLoudness(m, r.target, 44100);
        EXPECT_EQ(plan.linear, r.linear);
        EXPECT_DOUBLE_EQ(plan.gainDb, r.gain);
        EXPECT_EQ(plan.filter.rfind("loudnorm=I=", 0), 0u) << plan.filter;
        EXPECT_NE(plan.filter.find(":TP=-1.0:"), std::string::npos) << plan.filter;
        EXPECT_NE(plan.filter.find(r.filterHas), std::string::npos) << plan.filter;
        EXPECT_NE(plan.filter.find(",aresample=44100"), std::string::npos) << plan.filter;
        const size_t lra = plan.filter.find(":LRA=");
        ASSERT_NE(lra, std::string::npos);
        const double targetRange = std::strtod(plan.filter.c_str() + lra + 5, nullptr);
        EXPECT_GE(targetRange, std::max(7.0, r.range));
        EXPECT_LE(targetRange, std::max(7.0, r.range) + 0.2);
    }
    LoudnessMeasurement silence;
    EXPECT_EQ(mc::engine::PlanLoudness(silence, -23, 48000).filter, "");
}

// Without maps the conversion takes the default track, which need not have the most channels:
// the measuring pass measures that one.
TEST(Loudness, TheDefaultTrackIsTheOneMeasuredAndConverted) {
    TempFolder dir;
    const std::string loud = dir.file("loud.wav"), quiet = dir.file("quiet.wav"),
                      src = dir.file("default.mka");
    ASSERT_TRUE(makeProgramme(loud, 20));
    ASSERT_TRUE(makeProgramme(quiet, -10));
    ASSERT_TRUE(
        runFfmpeg({"-i", loud, "-i", quiet, "-map", "0", "-map", "1", "-ac:a:1", "1",
                   "-disposition:a:0", "0", "-disposition:a:1", "default", "-c:a", "flac", src}));
    InputSpec in;
    in.fileName = src;
    LoudnessMeasurement m;
    std::string err;
    ASSERT_TRUE(mc::engine::MeasureLoudness(in, kNoTime, -1, m, err)) << err;
    EXPECT_EQ(m.audioOrdinal, 1);
    mc::engine::TInputOptions task;
    task.FileName = src;
    mc::engine::TOutputOptions out;
    out.FileName = dir.file("default.m4a");
    out.Options = " -c:a aac";
    out.LoudnessTarget = -23;
    ASSERT_EQ(convertTask(task, out), "");
    const Meter after = ffmpegMeter(out.FileName);
    ASSERT_TRUE(after.ok);
    EXPECT_NEAR(after.integrated, -23, 1.0);
}

// Copied sound keeps its loudness: nothing is measured and no filter is added.
TEST(Loudness, CopiedSoundIsLeftAsItIs) {
    InputSpec in;
    in.fileName = "/nonexistent/never-opened.wav";
    mc::engine::OutputSpec out;
    out.streams[int(mc::engine::StreamKind::Audio)].encoder = "copy";
    std::string note, err;
    ASSERT_TRUE(mc::engine::PrepareLoudnessPass(in, out, -23, note, err)) << err;
    EXPECT_EQ(out.audioFilterGraph, "");
    EXPECT_TRUE(out.audioFiltersOfInput.empty());
    EXPECT_NE(note.find("copied"), std::string::npos);
}

// A paused batch holds the measuring pass too: nothing is measured until it goes on.
TEST(Loudness, PauseHoldsTheMeasuringPass) {
    TempFolder dir;
    const std::string src = dir.file("long.flac");
    ASSERT_TRUE(runFfmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=d=60:c=pink:r=48000:a=0.1", "-c:a", "flac", src}));
    // Whether the measuring pass has told the log what it measured (info lines), while this
    // test runs.
    struct Watch {
        std::mutex m;
        bool measured = false;
        int level = mc::engine::FFLogger::instance().LogLevel();
        int receiver =
            mc::engine::FFLogger::instance().AddReceiver([this](const mc::engine::TLogLine& l) {
                if (l.Text.find("normalised to") != std::string::npos) {
                    std::lock_guard<std::mutex> lock(m);
                    measured = true;
                }
            });
        Watch() { mc::engine::FFLogger::instance().SetLogLevel(5); }
        ~Watch() {
            mc::engine::FFLogger::instance().RemoveReceiver(receiver);
            mc::engine::FFLogger::instance().SetLogLevel(level);
        }
        bool seen() {
            std::lock_guard<std::mutex> lock(m);
            return measured;
        }
    } watch;
    std::promise<mc::engine::TTerminateInfo> end; // outlives the encoder that sets it
    mc::engine::FFEncoder encoder;
    ASSERT_TRUE(encoder.LoadAVLib(""));
    mc::engine::TInputOptions in;
    in.FileName = src;
    mc::engine::TOutputOptions out;
    out.FileName = dir.file("long.m4a");
    out.Options = " -c:a aac";
    out.LoudnessTarget = -16;
    ASSERT_EQ(encoder.AddTask(in), 0);
    ASSERT_EQ(encoder.SetOutput(0, out), 0) << encoder.LastErrMsg();
    encoder.OnTerminate = [&](const mc::engine::TTerminateInfo& t) {
        if (t.TaskIndex == 0)
            end.set_value(t);
    };
    encoder.Start(1);
    encoder.Pause();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(watch.seen()) << "a minute of sound was measured while the batch was paused";
    encoder.Resume();
    auto done = end.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const mc::engine::TTerminateInfo t = done.get();
    EXPECT_TRUE(t.Finished) << t.ExceptionMsg;
    EXPECT_TRUE(watch.seen());
}

// The measuring pass tells the log its result in one info line; the R128 filter's own summary
// (several lines, printed when its graph is freed) is only for the verbose log.
TEST(Loudness, TheMeasuringPassLogsOneResultLineAndTheFilterSummaryOnlyAsVerbose) {
    TempFolder dir;
    const std::string src = dir.file("short.wav");
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=2:c=pink:r=48000:a=0.1", src}));
    mc::engine::FFLogger& logger = mc::engine::FFLogger::instance();
    const int level = logger.LogLevel();
    std::mutex m;
    std::vector<mc::engine::TLogLine> lines;
    const int id = logger.AddReceiver([&](const mc::engine::TLogLine& l) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(l);
    });
    logger.SetLogLevel(6);
    mc::engine::TInputOptions in;
    in.FileName = src;
    mc::engine::TOutputOptions out;
    out.FileName = dir.file("short.m4a");
    out.Options = " -c:a aac";
    out.LoudnessTarget = -16;
    const std::string failure = convertTask(in, out);
    logger.RemoveReceiver(id);
    logger.SetLogLevel(level);
    ASSERT_EQ(failure, "");
    int results = 0, summaries = 0;
    for (const auto& l : lines) {
        if (l.Text.find("normalised to -16.0 LUFS") != std::string::npos) {
            ++results;
            EXPECT_EQ(l.Level, 5) << l.Line;
        }
        if (l.Text.find("Integrated loudness:") != std::string::npos ||
            l.Text.find("Summary:") != std::string::npos) {
            ++summaries;
            EXPECT_EQ(l.Level, 6) << l.Line;
        }
    }
    EXPECT_EQ(results, 1);
    EXPECT_GT(summaries, 0) << "the filter's summary reaches the verbose log";
}
