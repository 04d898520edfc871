// A finished output is checked before it counts as done: an output the muxer ended early (a
// file-size limit in the option text) finishes with problems and the shortfall; complete outputs
// of several containers, audio only and cuts finish without.
#include "FFEncoder.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace mc::engine;
using namespace mc::test;

namespace {

// Runs every row as a task of one encoder on the same clip, collects the terminate records through
// the callback, and checks them once the batch has ended. Rows with a shortfall text must still
// finish, but with a problem whose figures agree with a probe of the written file.
TEST(OutputCheck, AnOutputShorterThanAskedFinishesWithTheShortfall) {
    TempFolder dir;
    const std::string source = dir.file("src.mkv");
    // The length of 6.0 s is the figure that short rows without input options look for in the
    // message.
    ASSERT_TRUE(makeClip(source, 160, 120, "25", 6.0, true, {"-c:v", "mpeg4", "-c:a", "mp2"},
                         "testsrc", 22050));
    const struct Row {
        const char* name;
        const char* inputOptions;
        const char* outputOptions;
        const char* output;
        const char* shortfall; // the start of ProblemMsg; null: no problem
    } rows[] = {
        {"size limit, Matroska", "", " -c:v mpeg4 -fs 30000", "fs.mkv", "The output is only "},
        {"size limit, MP4", "", " -c:v mpeg4 -fs 30000", "fs.mp4", "The output is only "},
        {"size limit, cut", " -ss 1 -t 4", " -c:v mpeg4 -fs 20000", "fscut.ts",
         "The output is only "},
        {"whole, Matroska", "", " -c:v mpeg4", "whole.mkv", nullptr},
        {"whole, MPEG-TS", "", " -c:v mpeg4", "whole.ts", nullptr},
        {"whole, AVI", "", " -c:v mpeg4", "whole.avi", nullptr},
        {"audio only, MPEG-TS", "", " -vn -c:a mp2", "audio.ts", nullptr},
        {"audio only, MP3", "", " -vn", "audio.mp3", nullptr},
        {"cut", " -ss 1.5 -t 2", " -c:v mpeg4", "cut.mp4", nullptr},
        {"output cut", "", " -c:v mpeg4 -t 3", "tcut.mkv", nullptr},
    };
    // Declared before the encoder and so destroyed after it, because the callback holds references
    // to these locals.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<TTerminateInfo> ends;
    bool batchEnded = false;
    FFEncoder e;
    e.OnTerminate = [&](const TTerminateInfo& t) {
        std::lock_guard<std::mutex> lock(mutex);
        // A negative index marks the end of the batch and belongs to no row, so it is not stored.
        if (t.TaskIndex < 0)
            batchEnded = true;
        else
            ends.push_back(t);
        cv.notify_all();
    };
    for (const Row& r : rows) {
        const int task = e.AddTask(source, r.inputOptions);
        ASSERT_GE(task, 0) << r.name << ": " << e.LastErrMsg();
        ASSERT_EQ(e.SetOutput(task, dir.file(r.output), r.outputOptions), task)
            << r.name << ": " << e.LastErrMsg();
    }
    e.Start(4);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a batch that ended before the wait began; a stuck run fails
        // after 120 s.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(120), [&] { return batchEnded; }));
    }
    // Without this count, a task that never reported would go unnoticed by the loop below.
    ASSERT_EQ(ends.size(), std::size(rows));
    for (const TTerminateInfo& t : ends) {
        // Records are stored in order of arrival, so the row is found by task index; this needs
        // tasks added in row order.
        const Row& r = rows[size_t(t.TaskIndex)];
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(t.Finished) << t.ExceptionMsg;
        if (!r.shortfall) {
            EXPECT_FALSE(t.Problems) << t.ProblemMsg;
            continue;
        }
        EXPECT_TRUE(t.Problems);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(t.ProblemMsg.rfind(r.shortfall, 0), 0u) << t.ProblemMsg;
        // The figures are the file's: what a reader of the output finds, and what was asked.
        const double have = probe(dir.file(r.output)).duration;
        char expected[80];
        // Rounded to one decimal, so a probed 2.34 gives "2.3 s long".
        std::snprintf(expected, sizeof expected, "%.1f s long", have);
        EXPECT_NE(t.ProblemMsg.find(expected), std::string::npos) << t.ProblemMsg << " " << have;
        // Only two lengths are known here: the whole clip, or the 4 s of " -ss 1 -t 4". A short
        // row with another cut needs its own figure.
        EXPECT_NE(t.ProblemMsg.find(std::string(r.inputOptions).empty() ? "6.0 s were expected"
                                                                        : "4.0 s were expected"),
                  std::string::npos)
            << t.ProblemMsg;
    }
}

} // namespace
