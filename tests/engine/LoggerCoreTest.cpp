// FFLogger: FFmpeg's messages from several threads become whole lines with source, thread id
// and level.
#include "FFLogger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace mc::engine;

namespace {

// FFmpeg calls this through AVClass::item_name to name the context of a message. The pointer is
// ignored, so a LoggingThing reports "probe-item", which the tests expect as Source.
const char* testItemName(void*) {
    return "probe-item";
}
const AVClass* testClass() {
    // Static, because contexts keep the returned pointer and may log from any thread. The language
    // runs the initializer once, even when several threads arrive together.
    static AVClass cls = [] {
        AVClass c{};
        c.class_name = "TestClass";
        c.item_name = testItemName;
        c.version = LIBAVUTIL_VERSION_INT;
        return c;
    }();
    return &cls;
}
struct LoggingThing {
    // Must stay the first member: av_log takes a context as a pointer to a structure whose first
    // field is the AVClass pointer.
    const AVClass* cls = testClass();
};

// Receives log lines for as long as it lives. The callback may run on any logging thread, so the
// vector is reached only under m_mutex. The callback holds `this`, so the object must stay where
// it was built.
class Collector {
public:
    Collector() {
        m_id = FFLogger::instance().AddReceiver([this](const TLogLine& l) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(l);
        });
    }
    // Unregisters before the members are destroyed, so no later line is pushed into a dead vector.
    ~Collector() { FFLogger::instance().RemoveReceiver(m_id); }
    std::vector<TLogLine> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    int m_id;
    std::mutex m_mutex;
    std::vector<TLogLine> m_lines;
};

// The kernel's thread id, the same number space as TLogLine::ThreadId. A std::thread::id could not
// be compared with it.
uint64_t tid() {
    return uint64_t(syscall(SYS_gettid));
}

class LoggerTest : public ::testing::Test {
protected:
    // The logger is one instance for the whole process, so a level left behind by one test would
    // filter the lines of the next.
    void SetUp() override { FFLogger::instance().SetLogLevel(5); }
    void TearDown() override { FFLogger::instance().SetLogLevel(5); }
};

TEST_F(LoggerTest, DefaultLevelIsInfoAndLevelsMapToFfmpeg) {
    EXPECT_EQ(FFLogger::instance().LogLevel(), 5);
    struct Case {
        int level, avLevel;
        const char* name;
    };
    const Case cases[] = {
        {0, AV_LOG_QUIET, "quiet"},     {1, AV_LOG_PANIC, "panic"},     {2, AV_LOG_FATAL, "fatal"},
        {3, AV_LOG_ERROR, "error"},     {4, AV_LOG_WARNING, "warning"}, {5, AV_LOG_INFO, "info"},
        {6, AV_LOG_VERBOSE, "verbose"}, {7, AV_LOG_DEBUG, "debug"},     {8, AV_LOG_TRACE, "trace"}};
    // Checks both directions of the mapping, then that SetLogLevel also moves FFmpeg's own level,
    // which av_log_get_level reads back.
    for (const Case& c : cases) {
        EXPECT_EQ(FFLogger::ToAvLevel(c.level), c.avLevel);
        EXPECT_EQ(FFLogger::FromAvLevel(c.avLevel), c.level);
        EXPECT_STREQ(FFLogger::LevelName(c.level), c.name);
        FFLogger::instance().SetLogLevel(c.level);
        EXPECT_EQ(av_log_get_level(), c.avLevel);
    }
    // A level above the range is clamped to the highest, 8 (trace), instead of being rejected.
    FFLogger::instance().SetLogLevel(42);
    EXPECT_EQ(FFLogger::instance().LogLevel(), 8);
}

TEST_F(LoggerTest, FormatsOneLineWithSourceLevelAndThread) {
    Collector c;
    LoggingThing thing;
    av_log(&thing, AV_LOG_WARNING, "odd value %d\n", 7);
    av_log(nullptr, AV_LOG_INFO, "plain message\n");
    // One call with two line ends gives two lines, so the three calls add up to 1 + 1 + 2 = 4.
    FFLogger::instance().Log(5, "engine", "first\nsecond\n");
    auto lines = c.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].Source, "probe-item");
    EXPECT_EQ(lines[0].Text, "odd value 7");
    EXPECT_EQ(lines[0].Level, 4);
    EXPECT_EQ(lines[0].ThreadId, tid());
    // The warning carries its level name in the text, while the info lines below do not. Without a
    // source the bracket is dropped too.
    EXPECT_EQ(lines[0].Line, "[probe-item] [warning] odd value 7");
    EXPECT_EQ(lines[1].Source, "");
    EXPECT_EQ(lines[1].Line, "plain message");
    EXPECT_EQ(lines[2].Line, "[engine] first");
    EXPECT_EQ(lines[3].Line, "[engine] second");
}

TEST_F(LoggerTest, LevelFiltersBothFfmpegAndOwnLines) {
    Collector c;
    FFLogger::instance().SetLogLevel(3); // errors and worse
    av_log(nullptr, AV_LOG_INFO, "info hidden\n");
    av_log(nullptr, AV_LOG_WARNING, "warning hidden\n");
    av_log(nullptr, AV_LOG_ERROR, "error shown\n");
    FFLogger::instance().Log(4, "engine", "own warning hidden");
    FFLogger::instance().Log(3, "engine", "own error shown");
    // Level 0 drops even a panic message (level 1), so the two error lines logged at level 3 are
    // all that remain.
    FFLogger::instance().SetLogLevel(0);
    av_log(nullptr, AV_LOG_PANIC, "quiet hides all\n");
    auto lines = c.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Text, "error shown");
    EXPECT_EQ(lines[0].Level, 3);
    EXPECT_EQ(lines[1].Text, "own error shown");
}

TEST_F(LoggerTest, PiecesAreJoinedPerThread) {
    Collector c;
    LoggingThing thing;
    // Thread A starts a line, thread B logs whole lines in between, A finishes its line.
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    uint64_t tidA = 0, tidB = 0;
    // Waits for "at least" the step, so a thread that arrives after the step was already reached
    // does not block for good.
    auto waitFor = [&](int s) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return step >= s; });
    };
    auto advance = [&] {
        std::lock_guard<std::mutex> lock(m);
        ++step;
        cv.notify_all();
    };
    std::thread a([&] {
        tidA = tid();
        // Neither piece ends in a newline, so nothing is delivered yet. Step 1 then lets B log a
        // whole line, and step 2 lets A go on.
        av_log(&thing, AV_LOG_INFO, "Stream #0:0");
        av_log(&thing, AV_LOG_INFO, ": Video: %s", "h264");
        advance();
        waitFor(2);
        // Closes the pending line although its context is null: the joined line keeps the source
        // of its first piece. The same call also carries one more whole line.
        av_log(nullptr, AV_LOG_INFO, ", 25 fps\nnext line\n");
    });
    std::thread b([&] {
        waitFor(1);
        tidB = tid();
        av_log(nullptr, AV_LOG_ERROR, "other thread\n");
        advance();
    });
    a.join();
    b.join();
    auto lines = c.lines();
    // Lines are delivered when they are complete, so B's line comes before the one A began
    // earlier.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Text, "other thread");
    EXPECT_EQ(lines[0].ThreadId, tidB);
    EXPECT_EQ(lines[1].Text, "Stream #0:0: Video: h264, 25 fps");
    EXPECT_EQ(lines[1].Source, "probe-item");
    EXPECT_EQ(lines[1].ThreadId, tidA);
    EXPECT_EQ(lines[2].Text, "next line");
    EXPECT_EQ(lines[2].ThreadId, tidA);
    EXPECT_NE(tidA, tidB);
}

TEST_F(LoggerTest, ManyThreadsLoseNoLine) {
    Collector c;
    constexpr int kThreads = 6, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                av_log(nullptr, AV_LOG_INFO, "t%d ", t);
                av_log(nullptr, AV_LOG_INFO, "line %d\n", i);
            }
        });
    for (auto& th : threads)
        th.join();
    auto lines = c.lines();
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    // Holds the line number expected next from each thread. Lines of different threads may mix
    // freely, but within one thread the numbers must run 0, 1, 2 without a gap.
    std::vector<int> next(kThreads, 0);
    for (const TLogLine& l : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(l.Text.c_str(), "t%d line %d", &t, &i), 2) << l.Text;
        ASSERT_EQ(i, next[t]++) << "lines of one thread arrive in order, whole";
    }
}

TEST_F(LoggerTest, ReceiversCanBeRemovedAlsoFromInsideACall) {
    std::vector<std::string> seen;
    int id = 0;
    // The callback captures id by reference, because the value exists only once AddReceiver has
    // returned. It is set before the first message triggers the callback.
    id = FFLogger::instance().AddReceiver([&](const TLogLine& l) {
        seen.push_back(l.Text);
        FFLogger::instance().RemoveReceiver(id);
    });
    Collector c; // keeps stderr quiet once the first receiver is gone
    av_log(nullptr, AV_LOG_INFO, "one\n");
    av_log(nullptr, AV_LOG_INFO, "two\n");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "one");
    EXPECT_EQ(c.lines().size(), 2u);
}

TEST_F(LoggerTest, LinesOfAJobCarryItsNameFromItsThreadsAndItsCodecs) {
    Collector c;
    const LogJobTag job("clip one.mp4");
    LoggingThing thing;
    AVCodecContext* codec = avcodec_alloc_context3(nullptr);
    ASSERT_NE(codec, nullptr);
    // The logger finds the job through this pointer when the logging thread has no JobScope, so
    // the tag must outlive the codec context.
    codec->opaque = const_cast<LogJobTag*>(&job);
    {
        FFLogger::JobScope scope(&job);
        av_log(&thing, AV_LOG_WARNING, "on the job's thread\n");
        FFLogger::instance().Log(4, "engine", "our own note");
    }
    av_log(&thing, AV_LOG_WARNING, "after the job\n");
    // A codec's own thread knows nothing of the job, the codec context does.
    std::thread([codec] { av_log(codec, AV_LOG_ERROR, "from a codec thread\n"); }).join();
    avcodec_free_context(&codec);

    struct Expected {
        const char* text;
        const char* job;
    } expected[] = {{"on the job's thread", "clip one.mp4"},
                    {"our own note", "clip one.mp4"},
                    {"after the job", ""},
                    {"from a codec thread", "clip one.mp4"}};
    const std::vector<TLogLine> lines = c.lines();
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Text, expected[i].text);
        EXPECT_EQ(lines[i].Job, expected[i].job) << lines[i].Text;
        const std::string prefix = *expected[i].job ? std::string(expected[i].job) + ": [" : "[";
        // rfind with position 0 tests for a prefix: "clip one.mp4: [" for lines of the job, a bare
        // "[" for the others.
        EXPECT_EQ(lines[i].Line.rfind(prefix, 0), 0u) << lines[i].Line;
    }
}

TEST_F(LoggerTest, WhatTheReadingSideOfAStoppedJobSaysIsNoError) {
    // A stop cuts the reading of the source short: the demuxer, the parsers it runs (whose codec
    // contexts have no codec) and the decoders then complain of a damaged file that is fine.
    FFLogger::instance().SetLogLevel(6);
    LogJobTag job("clip.mp4");
    AVFormatContext* demuxer = avformat_alloc_context();
    AVFormatContext* muxer = avformat_alloc_context();
    AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MPEG4));
    AVCodecContext* parser = avcodec_alloc_context3(nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG4));
    ASSERT_TRUE(demuxer && muxer && decoder && parser && encoder);
    // Both are AVFormatContexts. What sets them apart is which of iformat and oformat is filled
    // in.
    demuxer->iformat = av_find_input_format("mov");
    muxer->oformat = av_guess_format("mp4", nullptr, nullptr);
    for (AVCodecContext* c : {decoder, parser, encoder})
        c->opaque = &job;
    struct Case {
        const char* name;
        void* context;
        int avLevel;
        bool stopping;
        int level; // as delivered
    };
    const Case cases[] = {
        {"demuxer error while running", demuxer, AV_LOG_ERROR, false, 3},
        {"demuxer error after the stop", demuxer, AV_LOG_ERROR, true, 6},
        {"demuxer warning after the stop", demuxer, AV_LOG_WARNING, true, 6},
        {"parser error after the stop", parser, AV_LOG_ERROR, true, 6},
        {"decoder error after the stop", decoder, AV_LOG_ERROR, true, 6},
        {"decoder error while running", decoder, AV_LOG_ERROR, false, 3},
        {"encoder error after the stop", encoder, AV_LOG_ERROR, true, 3},
        {"muxer error after the stop", muxer, AV_LOG_ERROR, true, 3},
        {"fatal demuxer error after the stop", demuxer, AV_LOG_FATAL, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the message is logged, since the same tag serves all the cases and the level
        // depends on its state at that moment.
        job.stopping = c.stopping;
        Collector collector;
        {
            FFLogger::JobScope scope(&job);
            av_log(c.context, c.avLevel, "complaint\n");
        }
        const std::vector<TLogLine> lines = collector.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].Level, c.level) << lines[0].Line;
        EXPECT_EQ(lines[0].Job, "clip.mp4");
    }
    avformat_free_context(demuxer);
    avformat_free_context(muxer);
    avcodec_free_context(&decoder);
    avcodec_free_context(&parser);
    avcodec_free_context(&encoder);
}

} // namespace
