// The encoder component on generated clips: batches, failures, stop, pause, refusals, task list
// edits, frame hooks, stream copy and a second run.

#include "FFEncoder.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace mc::engine;
using namespace mc::test;

namespace {

class EncoderRunTest : public ::testing::Test {
protected:
    // Runs once before the first test, so the clips are encoded a single time. At 25 frames per
    // second the short one holds 2 x 25 = 50 frames and the long one 20 x 25 = 500, numbers that
    // later expectations rely on. Tests must only read these files, since the following tests use
    // them again.
    static void SetUpTestSuite() {
        s_dir = new TempFolder();
        s_short = s_dir->file("short.mp4");
        s_long = s_dir->file("long.mp4");
        ASSERT_TRUE(makeClip(s_short, 320, 240, "25", 2.0));
        ASSERT_TRUE(makeClip(s_long, 320, 240, "25", 20.0));
    }
    // The folder is held by pointer so that its lifetime follows the suite: created in
    // SetUpTestSuite and destroyed here, not during static destruction at program exit.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // GoogleTest builds a new fixture object for each test, so m_dir differs every time and two
    // tests can use the same output name without meeting each other's files.
    std::string out(const std::string& name) const { return m_dir.file(name); }

    /// Records every event of one batch and lets the test wait for its end.
    struct Recorder {
        // Guards all the fields below, which worker threads write while the test thread reads.
        // Code that touches the fields directly must either hold it or run once the batch has
        // ended.
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<TTerminateInfo> terminates;
        std::map<int, std::vector<TProgressInfo>> progress;
        std::vector<std::pair<int, bool>> order; // (task, isTerminate) in arrival order
        // Set by the batch's closing event and never reset, so a Recorder serves one batch. Reused
        // for a second one, waitEnd would return at once.
        bool ended = false;
        int pausedEvents = 0; // OnPaused calls

        // The handlers keep a pointer to this Recorder, so it must stay alive while the encoder
        // can still send events. Attaching another Recorder assigns the same three handlers and so
        // takes the events away from the earlier one.
        void attach(FFEncoder& e) {
            e.OnPaused = [this] {
                std::lock_guard<std::mutex> lock(mutex);
                ++pausedEvents;
                cv.notify_all();
            };
            e.OnProgress = [this](const TProgressInfo& p) {
                std::lock_guard<std::mutex> lock(mutex);
                progress[p.TaskIndex].push_back(p);
                order.emplace_back(p.TaskIndex, false);
                cv.notify_all();
            };
            e.OnTerminate = [this](const TTerminateInfo& t) {
                std::lock_guard<std::mutex> lock(mutex);
                terminates.push_back(t);
                order.emplace_back(t.TaskIndex, true);
                // A negative task index belongs to the batch as a whole, not to a task. It is
                // stored in the lists like the others, so a batch of three tasks leaves four
                // entries in terminates, and loops over order have to skip it.
                if (t.TaskIndex < 0)
                    ended = true;
                cv.notify_all();
            };
        }
        // Returns false when the time runs out, so a hung encoder becomes a failed assertion
        // instead of a test that never returns. Because the predicate is checked before sleeping,
        // an end that arrived earlier is not missed, and spurious wakeups do no harm.
        bool waitEnd(int seconds = 300) {
            std::unique_lock<std::mutex> lock(mutex);
            return cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return ended; });
        }
        /// Waits until `holds` (called with the recorder locked) is true after an event, or the
        /// batch ended, or the time is up. Returns `holds()`.
        template <class Pred> bool waitUntil(Pred holds, int seconds = 300) {
            // Giving up at the end of the batch avoids sitting out the full time for a condition
            // that can no longer come true. Since `holds` runs with the mutex taken, it must not
            // call lastDuration or progressCount: they lock the same non-recursive mutex and would
            // deadlock. It has to use durationLocked or read the fields directly.
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return holds() || ended; });
            return holds();
        }
        /// With the recorder locked: the last reported output duration of a task, -1 before any.
        int64_t durationLocked(int task) {
            // Indexing the map inserts an empty list for a task that has not reported yet, so even
            // this lookup modifies the map and needs the lock.
            const auto& v = progress[task];
            return v.empty() ? -1 : v.back().CurrentDuration;
        }
        // Takes no lock and returns a pointer into the vector, which a later push_back can
        // invalidate. Call it once the batch has ended. The result is null for a task without a
        // terminate event, which is why callers assert on it before dereferencing.
        const TTerminateInfo* of(int task) {
            for (const auto& t : terminates)
                if (t.TaskIndex == task)
                    return &t;
            return nullptr;
        }
        // The counterpart of durationLocked for callers that do not hold the mutex.
        int64_t lastDuration(int task) {
            std::lock_guard<std::mutex> lock(mutex);
            auto& v = progress[task];
            return v.empty() ? -1 : v.back().CurrentDuration;
        }
        size_t progressCount(int task) {
            std::lock_guard<std::mutex> lock(mutex);
            return progress[task].size();
        }
    };

    /// Records `e`'s events in `r` with a report every 10 ms, each of which holds the task's
    /// thread for 15 ms: a copy is too quick to meet otherwise.
    static void attachSlowly(Recorder& r, FFEncoder& e) {
        e.ProgressInterval = 10;
        r.attach(e);
        const auto record = e.OnProgress;
        e.OnProgress = [record](const TProgressInfo& p) {
            record(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        };
    }
    /// A hook that slows the conversion down so that stop and pause meet a running task.
    static void slowHook(FFEncoder& e) {
        e.OnVideoOutputHook = [](THookInfo& h) {
            h.Update = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        };
    }

    static TOutputOptions withOutputHook() {
        TOutputOptions o;
        o.VideoOutputHook = true;
        return o;
    }

    static TempFolder* s_dir;
    static std::string s_short, s_long;
    TempFolder m_dir;
};

// Static members need a definition outside the class. The pointer starts null and is filled by
// SetUpTestSuite.
TempFolder* EncoderRunTest::s_dir = nullptr;
std::string EncoderRunTest::s_short, EncoderRunTest::s_long;

TEST_F(EncoderRunTest, LibrariesLoadWhenTheVersionsMatch) {
    FFEncoder e;
    EXPECT_FALSE(e.AVLibLoaded());
    // The folder named here is not one that should exist. Loading has to succeed all the same, so
    // the result must not depend on finding anything at that path.
    EXPECT_TRUE(e.LoadAVLib("/nowhere/LibAV")) << e.LastErrMsg();
    EXPECT_TRUE(e.AVLibLoaded());
}

TEST_F(EncoderRunTest, BatchOfThreeRunsAtOnceWithProgressAndOneTerminateEach) {
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    // The overlap check further down needs a progress report from each task before any of them
    // ends. With clips of only 2 seconds, that calls for frequent reports.
    e.ProgressInterval = 50;
    r.attach(e);
    const std::vector<std::pair<std::string, std::string>> outs = {
        {"a.mp4", " -b:a 128k  -preset ultrafast -sn"},
        {"b.avi", " -b:a 128k -sn"},
        {"c.mkv", " -c:v libx264 -preset ultrafast -sn"}};
    for (size_t i = 0; i < outs.size(); ++i) {
        // AddTask returns the index of the new task and SetOutput repeats it on success, so
        // comparing with i checks success and numbering together. A failure gives a negative
        // value, with the reason in LastErrMsg.
        ASSERT_EQ(e.AddTask(s_short, ""), int(i)) << e.LastErrMsg();
        ASSERT_EQ(e.SetOutput(int(i), out(outs[i].first), outs[i].second), int(i))
            << e.LastErrMsg();
    }
    e.Start(3);
    EXPECT_TRUE(e.Working());
    ASSERT_TRUE(r.waitEnd());
    ASSERT_EQ(r.terminates.size(), 4u);
    EXPECT_EQ(r.terminates.back().TaskIndex, -1);
    std::set<int> seen;
    // The bound i + 1 leaves out the last entry, which is the batch's own end and was checked just
    // above. Inserting into the set fails for an index seen before, so a second terminate for the
    // same task is caught.
    for (size_t i = 0; i + 1 < r.terminates.size(); ++i) {
        const auto& t = r.terminates[i];
        EXPECT_TRUE(t.Finished) << t.ExceptionMsg;
        EXPECT_FALSE(t.Exception) << t.ExceptionMsg;
        EXPECT_TRUE(seen.insert(t.TaskIndex).second) << "two terminates for task " << t.TaskIndex;
    }
    // all three were running before the first one ended
    std::set<int> beforeFirstEnd;
    // Collects the tasks that reported before the first terminate of any kind. If one task had
    // waited for another to end, its index would be absent and the set would hold fewer than
    // three.
    for (const auto& [task, isEnd] : r.order) {
        if (isEnd)
            break;
        beforeFirstEnd.insert(task);
    }
    EXPECT_EQ(beforeFirstEnd.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(r.progress[i].empty());
        const auto& last = r.progress[i].back();
        EXPECT_GT(last.CurrentSize, 0);
        // Durations in progress reports are in microseconds, so the 2 second clip gives 2e6. The
        // current duration gets a wider margin than the total.
        EXPECT_NEAR(double(last.TotalDuration), 2e6, 0.1e6);
        EXPECT_NEAR(double(last.CurrentDuration), 2e6, 0.15e6);
        const Probe p = probe(out(outs[size_t(i)].first));
        ASSERT_TRUE(p.ok);
        EXPECT_NEAR(p.duration, 2.0, 0.1);
    }
    EXPECT_FALSE(e.Working());
}

TEST_F(EncoderRunTest, ASourceThatEndsEarlyOrIsDamagedFinishesWithProblems) {
    const std::string clean = out("clean.mp4"), truncated = out("truncated.mp4"),
                      corrupt = out("corrupt.mp4");
    ASSERT_TRUE(makeDamagedClips(clean, truncated, corrupt));
    // The three tasks share one set of output options, so a difference in outcome can only come
    // from the source. Damage must show in Problems and ProblemMsg while Finished stays true and
    // Exception false: it is reported, but it does not fail the task.
    struct Case {
        std::string source;
        bool problems;
    } cases[] = {{clean, false}, {truncated, true}, {corrupt, true}};
    FFEncoder e;
    Recorder rec;
    rec.attach(e);
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(e.AddTask(cases[i].source, ""), int(i)) << e.LastErrMsg();
        ASSERT_EQ(e.SetOutput(int(i), out("o" + std::to_string(i) + ".mkv"),
                              " -c:v libx264 -preset ultrafast -c:a aac"),
                  int(i))
            << e.LastErrMsg();
    }
    e.Start(3);
    ASSERT_TRUE(rec.waitEnd());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TTerminateInfo* t = rec.of(int(i));
        ASSERT_NE(t, nullptr) << cases[i].source;
        EXPECT_TRUE(t->Finished) << cases[i].source;
        EXPECT_FALSE(t->Exception) << t->ExceptionMsg;
        EXPECT_EQ(t->Problems, cases[i].problems) << cases[i].source << ": " << t->ProblemMsg;
        EXPECT_EQ(t->ProblemMsg.empty(), !cases[i].problems) << t->ProblemMsg;
        // The output is kept: from a damaged file it may be all the user gets.
        EXPECT_GT(probedDuration(out("o" + std::to_string(i) + ".mkv")), 1.0) << cases[i].source;
    }
}

TEST_F(EncoderRunTest, TasksAtOnceBoundsTheRunningTasksWhichStartInListOrder) {
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    e.ProgressInterval = 20;
    e.TasksAtOnce = 2;
    r.attach(e);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(e.AddTask(s_short, ""), i);
        ASSERT_EQ(e.SetOutput(i, out("q" + std::to_string(i) + ".mkv"),
                              " -c:v libx264 -preset ultrafast -c:a aac"),
                  i)
            << e.LastErrMsg();
    }
    e.Start(5); // more than the limit: the limit wins
    ASSERT_TRUE(r.waitEnd());
    // Running: from a task's first progress report to its end.
    // Task k (k >= 2) waits until k - 1 tasks have ended: the waiting ones start in list order.
    std::set<int> running, ended;
    size_t most = 0;
    // Replays the events in arrival order. With two slots, task k can begin only after k - 1
    // others have ended: task 4, for example, needs three ended tasks, which leaves one still
    // running beside it. The check on `ended` keeps a report that arrives after a task's terminate
    // from counting it as running again.
    for (const auto& [task, isEnd] : r.order) {
        if (task < 0)
            continue;
        if (isEnd) {
            running.erase(task);
            ended.insert(task);
        } else if (!ended.count(task) && running.insert(task).second) {
            EXPECT_GE(int(ended.size()), task - 1) << "task " << task << " started early";
        }
        most = std::max(most, running.size());
    }
    EXPECT_EQ(most, 2u);
    EXPECT_EQ(ended.size(), 5u);
}

/// The process's address space in kB (VmSize), 0 when it cannot be read.
long addressSpaceKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::atol(line.c_str() + 7);
    return 0;
}

// A long batch does not grow with the files it has converted: the thread that ran a task is
// joined once it has ended (an ended thread that is never joined keeps its stack, 8 MB of
// address space by default). Codec threads are off so that only the batch's own threads come
// and go.
TEST_F(EncoderRunTest, ALongBatchDoesNotGrowWithTheTasksItHasRun) {
    const std::string clip = m_dir.file("tiny.mp4");
    ASSERT_TRUE(makeClip(clip, 64, 48, "10", 0.2, false, {"-c:v", "mpeg4"}, "testsrc"));
    constexpr int kTasks = 30, kWarm = 5;
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    e.TasksAtOnce = 1;
    std::vector<long> sizeAtEnd(kTasks, 0);
    r.attach(e);
    const auto recordEnd = e.OnTerminate;
    e.OnTerminate = [&](const TTerminateInfo& t) {
        if (t.TaskIndex >= 0)
            sizeAtEnd[size_t(t.TaskIndex)] = addressSpaceKb();
        recordEnd(t);
    };
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_EQ(e.AddTask(clip, " -threads 1"), i) << e.LastErrMsg();
        ASSERT_EQ(e.SetOutput(i, out("t" + std::to_string(i) + ".mkv"), " -c:v mpeg4 -threads 1"),
                  i)
            << e.LastErrMsg();
    }
    e.Start(1);
    ASSERT_TRUE(r.waitEnd());
    for (int i = 0; i < kTasks; ++i)
        ASSERT_TRUE(r.of(i) && r.of(i)->Finished) << "task " << i;
    ASSERT_GT(sizeAtEnd[kWarm], 0);
    // (the largest, since the tasks' threads may also be joined only after the last one began)
    const long most = *std::max_element(sizeAtEnd.begin() + kWarm, sizeAtEnd.end());
    // 24 more tasks: one kept stack each would be about 200 MB
    EXPECT_LT(most - sizeAtEnd[kWarm], 64 * 1024)
        << sizeAtEnd[kWarm] << " kB after task " << kWarm << ", up to " << most << " kB later";
}

TEST_F(EncoderRunTest, AnOutputThatCannotBeOpenedFailsAloneWithItsMessage) {
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    r.attach(e);
    ASSERT_EQ(e.AddTask(s_short, ""), 0);
    ASSERT_EQ(e.SetOutput(0, out("ok1.mp4"), " -preset ultrafast"), 0) << e.LastErrMsg();
    ASSERT_EQ(e.AddTask(s_short, ""), 1);
    // SetOutput accepts a path whose folder is missing, because the file is opened only during the
    // run. The failure therefore has to arrive as an exception in this task's terminate event,
    // naming the path, while tasks 0 and 2 finish normally.
    const std::string bad = out("missing-folder/x.mp4");
    ASSERT_EQ(e.SetOutput(1, bad, " -preset ultrafast"), 1) << e.LastErrMsg();
    ASSERT_EQ(e.AddTask(s_short, ""), 2);
    ASSERT_EQ(e.SetOutput(2, out("ok2.avi"), ""), 2) << e.LastErrMsg();
    e.Start(3);
    ASSERT_TRUE(r.waitEnd());
    ASSERT_NE(r.of(1), nullptr);
    EXPECT_TRUE(r.of(1)->Exception);
    EXPECT_FALSE(r.of(1)->Finished);
    EXPECT_NE(r.of(1)->ExceptionMsg.find("missing-folder/x.mp4"), std::string::npos)
        << r.of(1)->ExceptionMsg;
    for (int ok : {0, 2}) {
        ASSERT_NE(r.of(ok), nullptr);
        EXPECT_TRUE(r.of(ok)->Finished) << r.of(ok)->ExceptionMsg;
    }
    EXPECT_TRUE(probe(out("ok1.mp4")).ok);
    EXPECT_TRUE(probe(out("ok2.avi")).ok);
}

TEST_F(EncoderRunTest, StopLeavesShorterReadableOutputs) {
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    e.ProgressInterval = 100;
    r.attach(e);
    slowHook(e);
    const std::vector<std::string> names = {"s1.mp4", "s2.mkv", "s3.avi"};
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(e.AddTask(s_long, ""), int(i));
        TOutputOptions o = withOutputHook();
        ASSERT_EQ(e.SetOutput(int(i), out(names[i]), " -preset ultrafast", &o), int(i))
            << e.LastErrMsg();
    }
    e.Start(2); // the third task waits
    // Stop meets both tasks once each has written some of its output, however slow the machine.
    ASSERT_TRUE(r.waitUntil([&] { return r.durationLocked(0) > 0 && r.durationLocked(1) > 0; }));
    // Measures how long a waiting Stop takes. It must cut the conversions short and still close
    // their files, not let the clips run to their end. The checks that follow read the Recorder
    // without its lock, relying on the batch being over when Stop(true) returns.
    const auto t0 = std::chrono::steady_clock::now();
    e.Stop(true);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(e.Working());
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.terminates.back().TaskIndex, -1);
    for (int i = 0; i < 2; ++i) {
        const TTerminateInfo* t = r.of(i);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->Finished);
        EXPECT_FALSE(t->Exception) << t->ExceptionMsg;
        // The source lasts 20 seconds, so a length between 0 and 15 shows that the task wrote
        // something and was then cut off. Hashing the frames goes further than reading the
        // duration, as it needs pictures that can be decoded.
        const double d = probedDuration(out(names[size_t(i)]));
        EXPECT_GT(d, 0.0) << names[size_t(i)];
        EXPECT_LT(d, 15.0) << names[size_t(i)];
        EXPECT_FALSE(frameHashes(out(names[size_t(i)])).empty());
    }
    // The waiting task ends too, as stopped before it began, without an output.
    const TTerminateInfo* waiting = r.of(2);
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->Started);
    EXPECT_FALSE(waiting->Finished);
    EXPECT_FALSE(waiting->Exception);
    EXPECT_TRUE(r.of(0)->Started);
    EXPECT_FALSE(std::filesystem::exists(out(names[2])));
}

TEST_F(EncoderRunTest, PauseHoldsProgressStillAndResumeCompletes) {
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    e.ProgressInterval = 100;
    r.attach(e);
    slowHook(e);
    // Starting 12 seconds into the 20 second clip leaves 8 seconds to convert. That is where the
    // 8.0 seconds and 8e6 microseconds at the end of the test come from.
    ASSERT_EQ(e.AddTask(s_long, " -ss 12"), 0) << e.LastErrMsg();
    TOutputOptions o = withOutputHook();
    ASSERT_EQ(e.SetOutput(0, out("p.mp4"), " -preset ultrafast", &o), 0) << e.LastErrMsg();
    e.Start(1);
    ASSERT_TRUE(r.waitUntil([&] { return r.durationLocked(0) > 0; }));
    e.Pause();
    EXPECT_TRUE(e.Paused());
    // The encoder confirms once the worker holds still; from then on every report repeats its
    // duration.
    ASSERT_TRUE(r.waitUntil([&] { return r.pausedEvents == 1; }));
    {
        // Reports keep arriving while the encoder is paused, so the fields cannot be read without
        // the lock here, unlike after waitEnd.
        std::lock_guard<std::mutex> lock(r.mutex);
        EXPECT_FALSE(r.ended);
    }
    // One report cannot show that the output stands still, so the last four must agree. The size
    // test comes first because v.end() - 4 would otherwise point before the start of a shorter
    // list.
    ASSERT_TRUE(r.waitUntil([&] {
        const auto& v = r.progress[0];
        return v.size() >= 4 && std::all_of(v.end() - 4, v.end(), [&](const TProgressInfo& p) {
                   return p.CurrentDuration == v.back().CurrentDuration;
               });
    }));
    const int64_t held = r.lastDuration(0);
    const size_t count = r.progressCount(0);
    // Progress keeps coming while paused, unchanged.
    ASSERT_TRUE(r.waitUntil([&] { return r.progress[0].size() >= count + 5; }));
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto& v = r.progress[0];
        // Begins at the last report included in count, and at least five more have arrived since,
        // so six or more must all show the held duration.
        for (size_t i = count - 1; i < v.size(); ++i)
            EXPECT_EQ(v[i].CurrentDuration, held) << "report " << i;
        EXPECT_FALSE(r.ended);
    }
    e.Resume();
    EXPECT_FALSE(e.Paused());
    ASSERT_TRUE(r.waitEnd());
    ASSERT_NE(r.of(0), nullptr);
    EXPECT_TRUE(r.of(0)->Finished) << r.of(0)->ExceptionMsg;
    EXPECT_EQ(r.pausedEvents, 1);
    EXPECT_NEAR(probedDuration(out("p.mp4")), 8.0, 0.15);
    EXPECT_NEAR(double(r.progress[0].back().TotalDuration), 8e6, 0.1e6);
}

TEST_F(EncoderRunTest, RefusalsWhileWorking) {
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    r.attach(e);
    slowHook(e);
    ASSERT_EQ(e.AddTask(s_long, ""), 0);
    TOutputOptions o = withOutputHook();
    ASSERT_EQ(e.SetOutput(0, out("r.mp4"), " -preset ultrafast", &o), 0) << e.LastErrMsg();
    e.Start(1);
    auto refusal = [](auto&& f) {
        try {
            f();
        } catch (const EngineError& err) {
            return std::string(err.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(refusal([&] { e.AddTask(s_short, ""); }), "Cannot AddTask while working.");
    EXPECT_EQ(refusal([&] { e.RemoveTask(0); }), "Cannot RemoveTask while working.");
    EXPECT_EQ(refusal([&] { e.Start(1); }), "Cannot Start while working.");
    EXPECT_EQ(refusal([&] { e.ClearTasks(); }), "Cannot ClearTasks while working.");
    e.Stop(true);
    // the batch has ended: the list takes changes again
    EXPECT_EQ(refusal([&] { e.AddTask(s_short, ""); }), "(no error)");
    EXPECT_EQ(e.TaskCount(), 2);
    EXPECT_EQ(refusal([&] { e.RemoveTask(1); }), "(no error)");
    EXPECT_EQ(refusal([&] { e.ClearTasks(); }), "(no error)");
    EXPECT_EQ(e.TaskCount(), 0);
    EXPECT_EQ(e.AddTask(s_short, ""), 0);
}

// After a batch has ended, Start runs what did not run to its end (stopped, failed, new tasks)
// and passes over finished tasks and tasks added as ended: their outputs are not written again.
TEST_F(EncoderRunTest, ASecondStartRunsOnlyTasksThatDidNotRunToTheirEnd) {
    Recorder r;
    FFEncoder e;
    r.attach(e);
    ASSERT_EQ(e.AddTask(s_short, ""), 0);
    ASSERT_EQ(e.SetOutput(0, out("done.avi"), ""), 0) << e.LastErrMsg();
    ASSERT_EQ(e.AddTask(s_short, ""), 1); // no output yet: this task fails
    TInputOptions earlier;
    earlier.FileName = s_dir->file("gone.mp4"); // need not exist
    TOutputOptions earlierOut;
    earlierOut.FileName = out("earlier.avi");
    ASSERT_EQ(e.AddEndedTask(earlier, earlierOut), 2);
    EXPECT_TRUE(e.TaskEnded(2));
    e.Start(1);
    ASSERT_TRUE(r.waitEnd());
    ASSERT_NE(r.of(0), nullptr);
    ASSERT_TRUE(r.of(0)->Finished) << r.of(0)->ExceptionMsg;
    ASSERT_NE(r.of(1), nullptr);
    EXPECT_TRUE(r.of(1)->Exception);
    EXPECT_EQ(r.of(2), nullptr);
    EXPECT_TRUE(e.TaskEnded(0));
    EXPECT_FALSE(e.TaskEnded(1));
    const auto firstWrite = std::filesystem::last_write_time(out("done.avi"));

    ASSERT_EQ(e.SetOutput(1, out("later.avi"), ""), 1) << e.LastErrMsg();
    ASSERT_EQ(e.AddTask(s_short, ""), 3) << e.LastErrMsg();
    ASSERT_EQ(e.SetOutput(3, out("new.avi"), ""), 3) << e.LastErrMsg();
    Recorder r2;
    r2.attach(e);
    e.Start(1);
    ASSERT_TRUE(r2.waitEnd());
    std::vector<int> ran;
    for (const auto& t : r2.terminates)
        if (t.TaskIndex >= 0)
            ran.push_back(t.TaskIndex);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_EQ(std::filesystem::last_write_time(out("done.avi")), firstWrite);
    EXPECT_FALSE(std::filesystem::exists(out("earlier.avi")));
    EXPECT_TRUE(probe(out("later.avi")).ok);
    EXPECT_TRUE(probe(out("new.avi")).ok);
}

TEST_F(EncoderRunTest, RemoveTaskMovesTheLaterTasksUpAndASecondRunWorksAfterClearTasks) {
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    r.attach(e);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(e.AddTask(s_short, ""), i);
        ASSERT_EQ(e.SetOutput(i, out("m" + std::to_string(i) + ".avi"), ""), i) << e.LastErrMsg();
    }
    // The tasks writing m1.avi and m2.avi move to indexes 0 and 1 and keep their outputs, while
    // m0.avi must never appear. Two tasks plus the end of the batch make the three terminate
    // events expected below.
    e.RemoveTask(0);
    e.RemoveTask(7); // out of range: ignored
    ASSERT_EQ(e.TaskCount(), 2);
    e.Start(2);
    ASSERT_TRUE(r.waitEnd());
    EXPECT_FALSE(std::filesystem::exists(out("m0.avi")));
    EXPECT_TRUE(probe(out("m1.avi")).ok);
    EXPECT_TRUE(probe(out("m2.avi")).ok);
    ASSERT_EQ(r.terminates.size(), 3u);

    e.ClearTasks();
    // The first Recorder already has `ended` set, so waiting for the second batch needs a new one.
    // Seeking 1 second into the 2 second clip leaves the 1 second checked at the end.
    Recorder r2;
    r2.attach(e);
    ASSERT_EQ(e.AddTask(s_short, " -ss 1"), 0) << e.LastErrMsg();
    ASSERT_EQ(e.SetOutput(0, out("second.mp4"), " -preset ultrafast"), 0) << e.LastErrMsg();
    e.Start(1);
    ASSERT_TRUE(r2.waitEnd());
    ASSERT_NE(r2.of(0), nullptr);
    EXPECT_TRUE(r2.of(0)->Finished) << r2.of(0)->ExceptionMsg;
    EXPECT_NEAR(probedDuration(out("second.mp4")), 1.0, 0.1);
}

TEST_F(EncoderRunTest, HooksGetFrameNumbersFromOneAndStopHookEndsThem) {
    Recorder r; // these outlive the encoder, whose workers call them
    std::vector<int> inFrames, outFrames;
    std::vector<int64_t> inPts;
    int audioCalls = 0, audioRate = 0, audioChannels = 0, audioSize = 0;
    // Each video hook raises the counter on entry and lowers it on exit. A maximum above 1 would
    // mean that two calls overlapped, be it across the two tasks or between the input and output
    // hooks.
    std::atomic<int> concurrentVideo{0}, maxConcurrentVideo{0};
    FFEncoder e;
    r.attach(e);
    e.OnVideoInputHook = [&](THookInfo& h) {
        const int c = ++concurrentVideo;
        maxConcurrentVideo = std::max(maxConcurrentVideo.load(), c);
        if (h.TaskIndex == 0) {
            inFrames.push_back(h.FrameNumber);
            inPts.push_back(h.PTS);
        }
        // Frames 1 to 9 leave this false and frame 10 sets it, so task 0 must record exactly ten
        // calls. The output hook never asks to stop and therefore sees all 50 frames.
        h.StopHook = h.FrameNumber >= 10;
        --concurrentVideo;
    };
    e.OnVideoOutputHook = [&](THookInfo& h) {
        const int c = ++concurrentVideo;
        maxConcurrentVideo = std::max(maxConcurrentVideo.load(), c);
        if (h.TaskIndex == 0) {
            outFrames.push_back(h.FrameNumber);
            // paint the whole frame pure red (B,G,R,A)
            for (size_t i = 0; i + 3 < h.Bitmap->Pixels.size(); i += 4) {
                h.Bitmap->Pixels[i] = 0;
                h.Bitmap->Pixels[i + 1] = 0;
                h.Bitmap->Pixels[i + 2] = 255;
            }
            // The bitmap is painted red on every call, but only frames 1 to 5 ask for the change
            // to be taken over. Frame 6 is painted as well and must still come out with its own
            // picture.
            h.Update = h.FrameNumber <= 5;
        }
        --concurrentVideo;
    };
    e.OnAudioOutputHook = [&](int task, int64_t, uint8_t** data, int size, int rate, int channels,
                              int fmt, bool& stop) {
        if (task != 0)
            return;
        // A fatal assertion returns from the enclosing function without a value, which compiles
        // here because the lambda returns void.
        ASSERT_NE(data[0], nullptr);
        (void)fmt;
        ++audioCalls;
        audioRate = rate;
        audioChannels = channels;
        audioSize = size;
        stop = audioCalls >= 3;
    };
    TOutputOptions hooks;
    hooks.VideoInputHook = hooks.VideoOutputHook = hooks.AudioOutputHook = true;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(e.AddTask(s_short, ""), i);
        // Uncompressed RGB video keeps each pixel exactly, so the painted frames can be compared
        // with pure red without a tolerance. A lossy codec would shift the values.
        ASSERT_EQ(e.SetOutput(i, out("h" + std::to_string(i) + ".nut"),
                              " -c:v rawvideo -pix_fmt rgb24 -c:a pcm_s16le", &hooks),
                  i)
            << e.LastErrMsg();
    }
    e.Start(2);
    ASSERT_TRUE(r.waitEnd());
    ASSERT_NE(r.of(0), nullptr);
    EXPECT_TRUE(r.of(0)->Finished) << r.of(0)->ExceptionMsg;
    std::vector<int> expectIn(10);
    for (int i = 0; i < 10; ++i)
        expectIn[size_t(i)] = i + 1;
    EXPECT_EQ(inFrames, expectIn);
    ASSERT_GE(inPts.size(), 2u);
    EXPECT_EQ(inPts[0], 0);
    // Timestamps are in microseconds: one frame at 25 per second lasts 1,000,000 / 25 = 40,000.
    EXPECT_EQ(inPts[1], 40000);
    ASSERT_EQ(outFrames.size(), 50u);
    for (size_t i = 0; i < outFrames.size(); ++i)
        EXPECT_EQ(outFrames[i], int(i) + 1);
    EXPECT_EQ(audioCalls, 3);
    EXPECT_EQ(audioRate, 44100);
    EXPECT_EQ(audioChannels, 1);
    EXPECT_GT(audioSize, 0);
    EXPECT_LE(maxConcurrentVideo.load(), 1);

    // frames 1-5 became red, frame 6 kept its picture
    const std::string raw = capture("ffmpeg -nostdin -v error -i " + quoted(out("h0.nut")) +
                                    " -frames:v 6 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const size_t frameBytes = 320 * 240 * 3;
    ASSERT_EQ(raw.size(), frameBytes * 6);
    // Frames lie back to back without padding, three bytes per pixel, and are counted from 0 here
    // but from 1 in the hooks. A frame takes 320 x 240 x 3 = 230,400 bytes, so pixel (160, 120) of
    // frame index 5 starts at 5 x 230,400 + (120 x 320 + 160) x 3 = 1,267,680. The cast to uint8_t
    // keeps bytes above 127 from turning negative where char is signed.
    auto pixel = [&](int frame, int x, int y) {
        const size_t at = size_t(frame) * frameBytes + (size_t(y) * 320 + size_t(x)) * 3;
        return std::array<int, 3>{uint8_t(raw[at]), uint8_t(raw[at + 1]), uint8_t(raw[at + 2])};
    };
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(pixel(f, 160, 120), (std::array<int, 3>{255, 0, 0})) << "frame " << f + 1;
    EXPECT_NE(pixel(5, 160, 120), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(EncoderRunTest, ThreadPriorityStepsGiveIdleSchedulingOrNiceness) {
    struct Row {
        int step;
        int policy;
        int nice;
    } rows[] = {
        {0, SCHED_IDLE, -100}, {1, SCHED_OTHER, 10}, {2, SCHED_OTHER, 5}, {3, SCHED_OTHER, 0}};
    // Niceness is compared only when the test process itself runs at 0, because the expected
    // values assume that starting point. A nice of -100 in a row means that there is no value to
    // compare.
    const int baseNice = getpriority(PRIO_PROCESS, 0);
    for (const Row& row : rows) {
        Recorder r; // these outlive the encoder, whose workers call them
        int policy = -1, nice = -100;
        FFEncoder e;
        r.attach(e);
        e.OnVideoInputHook = [&](THookInfo& h) {
            sched_param sp{};
            pthread_getschedparam(pthread_self(), &policy, &sp);
            // On Linux niceness belongs to the thread, so the worker is queried by its kernel
            // thread id. The reading has to happen inside the hook, which runs on the thread whose
            // priority is of interest; one call is enough, hence StopHook.
            nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
            h.StopHook = true;
        };
        TOutputOptions hooks;
        hooks.VideoInputHook = true;
        ASSERT_EQ(e.AddTask(s_short, ""), 0);
        ASSERT_EQ(
            e.SetOutput(0, out("prio" + std::to_string(row.step) + ".avi"), " -t 0.2", &hooks), 0);
        e.ThreadPriority = row.step;
        e.Start(1);
        ASSERT_TRUE(r.waitEnd());
        EXPECT_EQ(policy, row.policy) << "step " << row.step;
        if (row.nice != -100 && baseNice == 0) {
            EXPECT_EQ(nice, row.nice) << "step " << row.step;
        }
    }
}

TEST_F(EncoderRunTest, AHookThatThrowsEndsItsTaskWithTheText) {
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    r.attach(e);
    // Frame 20 is well inside the clip's 50, so the throw comes in the middle of the conversion.
    // The exception must end task 0 with its text unchanged and leave task 1, which has no hook,
    // to finish.
    e.OnVideoOutputHook = [](THookInfo& h) {
        if (h.FrameNumber == 20)
            throw std::runtime_error("unsupported pixel format");
    };
    TOutputOptions hooks;
    hooks.VideoOutputHook = true;
    ASSERT_EQ(e.AddTask(s_short, ""), 0);
    ASSERT_EQ(e.SetOutput(0, out("t.mp4"), " -preset ultrafast", &hooks), 0);
    ASSERT_EQ(e.AddTask(s_short, ""), 1);
    ASSERT_EQ(e.SetOutput(1, out("u.mp4"), " -preset ultrafast"), 1);
    e.Start(2);
    ASSERT_TRUE(r.waitEnd());
    ASSERT_NE(r.of(0), nullptr);
    EXPECT_TRUE(r.of(0)->Exception);
    EXPECT_EQ(r.of(0)->ExceptionMsg, "unsupported pixel format");
    ASSERT_NE(r.of(1), nullptr);
    EXPECT_TRUE(r.of(1)->Finished);
}

TEST_F(EncoderRunTest, BadInputsAndOutputsFailWithATextAndNoCrash) {
    const std::string empty = m_dir.file("empty.mp4");
    // Opening the stream is enough to create a file of zero bytes.
    std::ofstream(empty).close();
    const std::string noise = m_dir.file("noise.avi");
    {
        std::ofstream f(noise, std::ios::binary);
        // A fixed seed gives the same noise on every run, so a failure can be repeated. Unsigned
        // arithmetic wraps around by definition, and the top byte of each value is written.
        uint32_t x = 12345;
        for (int i = 0; i < 200000; ++i) {
            x = x * 1664525u + 1013904223u;
            f.put(char(x >> 24));
        }
    }
    const std::string whole = m_dir.file("whole.mkv");
    ASSERT_TRUE(makeClip(whole, 320, 240, "25", 2.0));
    const std::string truncated = m_dir.file("truncated.mkv");
    ASSERT_TRUE(copyPrefix(whole, truncated, (long long)(std::filesystem::file_size(whole) / 3)));
    struct Case {
        std::string input, inputOptions;
    } badInputs[] = {
        {m_dir.file("does-not-exist.mp4"), ""},
        {empty, ""},
        {m_dir.path().string(), ""},
        {noise, ""},
        {"concat:" + s_short + "|" + s_short, ""}, // a file name, never a protocol
        {s_short, " -ss"},
        {s_short, " -nosuchoption 1"},
        {s_short, " stray"},
    };
    // A new encoder for each case means that the message checked cannot be left over from the case
    // before.
    for (const Case& c : badInputs) {
        FFEncoder e;
        EXPECT_LT(e.AddTask(c.input, c.inputOptions), 0) << c.input << c.inputOptions;
        EXPECT_FALSE(e.LastErrMsg().empty()) << c.input << c.inputOptions;
    }
    struct OutCase {
        std::string output, options;
    } badOutputs[] = {
        {out("x.mp4"), " -c:v nosuchencoder"},
        {out("x.mp4"), " -frobnicate 3"},
        {out("x.mp4"), " -b:v"},
        {out("x.nosuchformat"), ""},
        {s_short, ""}, // the input itself
        {out("x.mp4"), " -vf nosuchfilter"},
        {out("x.mp4"), " -vf \"scale=32:32,,hflip\""},
        {out("x.mp4"), " -vf \"[in]scale=32:32[\""},
    };
    // These outputs must be refused by SetOutput itself, before anything runs. For the case naming
    // the input as its own output this matters most, as the shared clip would otherwise be
    // overwritten for the other tests.
    for (const OutCase& c : badOutputs) {
        FFEncoder e;
        ASSERT_EQ(e.AddTask(s_short, ""), 0);
        EXPECT_LT(e.SetOutput(0, c.output, c.options), 0) << c.output << c.options;
        EXPECT_FALSE(e.LastErrMsg().empty());
    }
    // a truncated input converts what it holds; a read-only folder fails at run time
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    r.attach(e);
    ASSERT_EQ(e.AddTask(truncated, ""), 0) << e.LastErrMsg();
    ASSERT_EQ(e.SetOutput(0, out("from-truncated.avi"), ""), 0) << e.LastErrMsg();
    const std::string ro = m_dir.file("readonly");
    std::filesystem::create_directory(ro);
    // Replaces the folder's permissions with read and enter, so no file can be created in it.
    // SetOutput still succeeds, because the output is opened only once the task runs.
    std::filesystem::permissions(ro, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_exec);
    ASSERT_EQ(e.AddTask(s_short, ""), 1);
    ASSERT_EQ(e.SetOutput(1, ro + "/x.avi", ""), 1) << e.LastErrMsg();
    ASSERT_EQ(e.AddTask(s_short, ""), 2);
    ASSERT_EQ(e.SetOutput(2, out("with:colon.avi"), ""), 2) << e.LastErrMsg();
    // a filter's own options are read when the run builds the graph
    ASSERT_EQ(e.AddTask(s_short, ""), 3);
    ASSERT_EQ(e.SetOutput(3, out("bad-option.avi"), " -vf \"hflip,scale=nosuchoption=1\""), 3)
        << e.LastErrMsg();
    e.Start(4);
    ASSERT_TRUE(r.waitEnd());
    ASSERT_NE(r.of(0), nullptr);
    ASSERT_NE(r.of(1), nullptr);
    ASSERT_NE(r.of(2), nullptr);
    ASSERT_NE(r.of(3), nullptr);
    EXPECT_TRUE(r.of(2)->Finished) << r.of(2)->ExceptionMsg;
    EXPECT_TRUE(r.of(3)->Exception);
    EXPECT_NE(r.of(3)->ExceptionMsg.find("Error in the video filter graph"), std::string::npos)
        << r.of(3)->ExceptionMsg;
    EXPECT_FALSE(std::filesystem::exists(out("bad-option.avi")));
    EXPECT_TRUE(probe(out("with:colon.avi")).ok);
    if (geteuid() != 0) { // root writes anywhere
        EXPECT_TRUE(r.of(1)->Exception);
        EXPECT_FALSE(r.of(1)->ExceptionMsg.empty());
    }
    // Gives the owner write access back, without which an ordinary user cannot remove entries from
    // the folder.
    std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
}

/// MD5 of the bytes of every packet of the first stream of `type` ("v" or "a") in `path`.
std::vector<std::string> packetHashes(const std::string& path, const char* type) {
    const std::string text = capture(
        std::string("ffprobe -v error -select_streams ") + type +
        ":0 -show_entries packet=data_hash -show_data_hash md5 -of csv=p=0 " + quoted(path));
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// What needs decoded frames of a copied stream is refused before the run, naming the option
// and the stream; what does not (the other stream's filters, options both codec sides take,
// -aspect) is taken, and the copied stream's packets are the source's own.
TEST_F(EncoderRunTest, StreamCopyRefusesWhatNeedsFramesAndCopiesTheRest) {
    struct Row {
        std::string options;
        bool videoHook;
        std::string refusal; // part of the message; empty: the task runs
        bool videoCopied, audioCopied;
    } rows[] = {
        {" -c copy -vf hflip", false,
         "Option '-vf' cannot be used on the video stream: it is copied (-c:v copy)", false, false},
        {" -c:v copy -s 160x120", false, "Option '-s' cannot be used on the video", false, false},
        {" -vcodec copy -r 10", false, "Option '-r' cannot be used on the video", false, false},
        {" -c:v copy -b:v 500k", false, "Option '-b:v' cannot be used on the video", false, false},
        {" -c:v copy -g 50", false, "Option '-g:v' cannot be used on the video", false, false},
        {" -c:v copy -q:v 3", false, "Option '-q:v' cannot be used on the video", false, false},
        {" -c:a copy -af volume=2", false,
         "Option '-af' cannot be used on the audio stream: it is copied (-c:a copy)", false, false},
        {" -acodec copy -ar 22050", false, "Option '-ar' cannot be used on the audio", false,
         false},
        {" -c copy -ac 1", false, "Option '-ac' cannot be used on the audio", false, false},
        {" -c:a copy -vol 512", false, "Option '-vol' cannot be used on the audio", false, false},
        {" -c:a copy -b:a 64k", false, "Option '-b:a' cannot be used on the audio", false, false},
        {" -c:v copy", true, "The video frame hook cannot be used on the video stream", false,
         false},
        {" -c copy -threads 2 -strict -2", false, "", true, true},
        {" -c copy -aspect 16:9", false, "", true, true},
        {" -c:v copy -af volume=2", false, "", true, false},
        {" -c:a copy -vf hflip -preset ultrafast", false, "", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        Recorder r; // outlives the encoder, whose workers call it
        FFEncoder e;
        r.attach(e);
        e.OnVideoOutputHook = [](THookInfo& h) { h.Update = false; };
        ASSERT_EQ(e.AddTask(s_short, ""), 0) << e.LastErrMsg();
        TOutputOptions o;
        o.VideoOutputHook = row.videoHook;
        const std::string target = out("copy.mp4");
        const int set = e.SetOutput(0, target, row.options, &o);
        if (!row.refusal.empty() && set < 0) {
            EXPECT_NE(e.LastErrMsg().find(row.refusal), std::string::npos) << e.LastErrMsg();
            continue;
        }
        ASSERT_EQ(set, 0) << e.LastErrMsg();
        e.Start(1);
        ASSERT_TRUE(r.waitEnd(60));
        const TTerminateInfo* t = r.of(0);
        ASSERT_NE(t, nullptr);
        if (!row.refusal.empty()) {
            // a hook is known only to the run: refused there, before anything is written
            EXPECT_TRUE(t->Exception);
            EXPECT_NE(t->ExceptionMsg.find(row.refusal), std::string::npos) << t->ExceptionMsg;
            EXPECT_FALSE(std::filesystem::exists(target));
            continue;
        }
        ASSERT_TRUE(t->Finished) << t->ExceptionMsg;
        EXPECT_EQ(packetHashes(target, "v") == packetHashes(s_short, "v"), row.videoCopied);
        EXPECT_EQ(packetHashes(target, "a") == packetHashes(s_short, "a"), row.audioCopied);
        EXPECT_NEAR(probedDuration(target), 2.0, 0.1);
    }
}

// A copy job reports its progress, holds still while paused and stops with a shorter, readable
// output, as a conversion does. The progress handler, which runs on the task's thread, slows
// the copy down once it reports (a copy is too quick to meet otherwise), and the source is long
// (100 s) so that the first report comes early in it.
TEST_F(EncoderRunTest, ACopyJobReportsProgressPausesAndStops) {
    const std::string source = out("long100.mp4");
    ASSERT_TRUE(ffmpeg("-stream_loop 4 -i " + mc::test::quoted(s_long) + " -c copy " +
                       mc::test::quoted(source)));
    Recorder r; // outlives the encoder, whose workers call it
    FFEncoder e;
    attachSlowly(r, e);
    ASSERT_EQ(e.AddTask(source, ""), 0) << e.LastErrMsg();
    ASSERT_EQ(e.SetOutput(0, out("c.mkv"), " -c copy"), 0) << e.LastErrMsg();
    e.Start(1);
    ASSERT_TRUE(r.waitUntil([&] { return r.durationLocked(0) > 0; }));
    e.Pause();
    ASSERT_TRUE(r.waitUntil([&] { return r.pausedEvents == 1; }));
    const size_t count = r.progressCount(0);
    const int64_t held = r.lastDuration(0);
    ASSERT_TRUE(r.waitUntil([&] { return r.progress[0].size() >= count + 5; }));
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto& v = r.progress[0];
        for (size_t i = count; i < v.size(); ++i)
            EXPECT_EQ(v[i].CurrentDuration, held) << "report " << i;
        EXPECT_FALSE(r.ended);
        EXPECT_GT(v.back().FrameNumber, 0); // packets of the copied video
        EXPECT_NEAR(double(v.back().TotalDuration), 100e6, 0.2e6);
    }
    e.Resume();
    ASSERT_TRUE(r.waitUntil([&] { return r.durationLocked(0) > held; }));
    e.Stop(true);
    ASSERT_TRUE(r.ended);
    const TTerminateInfo* t = r.of(0);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->Finished);
    EXPECT_FALSE(t->Exception) << t->ExceptionMsg;
    const double d = probedDuration(out("c.mkv"));
    EXPECT_GT(d, double(held) / 1e6);
    EXPECT_LT(d, 95.0);
    EXPECT_FALSE(frameHashes(out("c.mkv")).empty());
}

// A smart cut holds still while paused (its progress keeps coming, unchanged), goes on after
// Resume and ends within moments of a stop, as a conversion does: the part cut so far is kept
// and readable, under the asked name when that was free and beside an existing file (which a
// stop never replaces) otherwise, with no unfinished file left behind. The progress handler
// slows the cut down (a copy is too quick to meet otherwise).
TEST_F(EncoderRunTest, ASmartCutPausesAndStopsWithoutReplacingAFile) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "a new name");
        TempFolder dir;
        const std::string target = dir.file("cut.mp4");
        if (existing)
            std::ofstream(target) << "keep me";
        Recorder r; // outlives the encoder, whose workers call it
        FFEncoder e;
        attachSlowly(r, e);
        ASSERT_EQ(e.AddTask(s_long, " -ss 0.3"), 0) << e.LastErrMsg();
        TOutputOptions o;
        o.SmartCut = true;
        ASSERT_EQ(e.SetOutput(0, target, " -c:v copy -c:a copy", &o), 0) << e.LastErrMsg();
        e.Start(1);
        ASSERT_TRUE(r.waitUntil([&] { return r.durationLocked(0) > 0; }));
        e.Pause();
        ASSERT_TRUE(r.waitUntil([&] { return r.pausedEvents == 1; }));
        const size_t count = r.progressCount(0);
        const int64_t held = r.lastDuration(0);
        ASSERT_TRUE(r.waitUntil([&] { return r.progress[0].size() >= count + 5; }, 30))
            << "no progress while paused";
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            const auto& v = r.progress[0];
            for (size_t i = count; i < v.size(); ++i) {
                EXPECT_EQ(v[i].CurrentDuration, held) << "report " << i;
                EXPECT_EQ(v[i].FrameNumber, v[count - 1].FrameNumber) << "report " << i;
            }
            EXPECT_FALSE(r.ended);
            EXPECT_NEAR(double(v.back().TotalDuration), 19.7e6, 0.1e6);
        }
        e.Resume();
        ASSERT_TRUE(r.waitUntil([&] { return r.durationLocked(0) > held; }));
        const auto t0 = std::chrono::steady_clock::now();
        e.Stop(true);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        ASSERT_TRUE(r.ended);
        const TTerminateInfo* t = r.of(0);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->Finished);
        EXPECT_FALSE(t->Exception) << t->ExceptionMsg;
        const std::string kept = existing ? t->OutputName : target;
        if (existing) {
            EXPECT_EQ(readFile(target), "keep me");
            EXPECT_EQ(t->OutputName, dir.file("cut_(new_1).mp4"));
        } else {
            EXPECT_EQ(t->OutputName, "");
        }
        const double d = probedDuration(kept);
        EXPECT_GT(d, double(held) / 1e6);
        EXPECT_LT(d, 18.0);
        EXPECT_EQ(capture("ffmpeg -nostdin -v error -i " + quoted(kept) + " -f null - 2>&1"), "");
        std::set<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(dir.path()))
            names.insert(f.path().filename().string());
        const std::set<std::string> expected =
            existing ? std::set<std::string>{"cut.mp4", "cut_(new_1).mp4"}
                     : std::set<std::string>{"cut.mp4"};
        EXPECT_EQ(names, expected);
    }
}

} // namespace
