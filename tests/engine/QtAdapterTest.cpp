// The Qt adapters: encoder events and log lines arrive on the thread of the receiving object,
// in order, and nothing arrives after unbind().

#include "FFLogger.h"
#include "QtEncoderEvents.h"
#include "QtLoggerEvents.h"
#include "TestMedia.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace mc::engine;
using namespace mc::test;

namespace {

/// Runs the event loop until `done` or `ms` milliseconds passed.
template <class F> void spin(F done, int ms) {
    // The condition is tested before the clock, so one that already holds returns without running
    // the loop. A timeout is not reported, which is why callers check the outcome again
    // afterwards.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        // processEvents returns as soon as nothing is pending, so the short sleep keeps the wait
        // from spinning at full load.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

/// Runs the event loop until every event posted to this thread before the call was delivered
/// (events of one thread are delivered in the order they were posted).
void drainPostedEvents() {
    bool reached = false;
    // The queued call is a marker: it lands behind the events already posted to this thread, so
    // once it has run they have been handled too.
    QMetaObject::invokeMethod(qApp, [&] { reached = true; }, Qt::QueuedConnection);
    spin([&] { return reached; }, 60000);
    ASSERT_TRUE(reached);
}

// One source clip is made for the whole suite and only read by the tests. Their outputs share its
// folder, so each output needs a file name of its own.
class QtAdapterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempFolder();
        s_clip = s_dir->file("clip.mp4");
        ASSERT_TRUE(makeClip(s_clip, 320, 240, "25", 2.0));
    }
    static void TearDownTestSuite() { delete s_dir; }
    static TempFolder* s_dir;
    static std::string s_clip;
};

TempFolder* QtAdapterTest::s_dir = nullptr;
std::string QtAdapterTest::s_clip;

TEST_F(QtAdapterTest, EncoderEventsArriveOnTheUiThreadInOrder) {
    FFEncoder e;
    e.ProgressInterval = 50;
    // Declared after the encoder, so it is destroyed first, while the encoder it was built on
    // still exists.
    QtEncoderEvents events(e);
    std::vector<std::pair<int, bool>> order; // (task, terminate)
    bool allOnUiThread = true;
    // A direct connection runs the handler on whichever thread emits the signal. With a queued one
    // the thread check below would pass even if the adapter emitted on a worker thread.
    QObject::connect(
        &events, &QtEncoderEvents::progress, &events,
        [&](const TProgressInfo& p) {
            allOnUiThread = allOnUiThread && QThread::currentThread() == qApp->thread();
            order.emplace_back(p.TaskIndex, false);
        },
        Qt::DirectConnection);
    QObject::connect(
        &events, &QtEncoderEvents::terminated, &events,
        [&](const TTerminateInfo& t) {
            allOnUiThread = allOnUiThread && QThread::currentThread() == qApp->thread();
            order.emplace_back(t.TaskIndex, true);
        },
        Qt::DirectConnection);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(e.AddTask(s_clip, ""), i);
        ASSERT_EQ(e.SetOutput(i, s_dir->file("q" + std::to_string(i) + ".avi"), ""), i)
            << e.LastErrMsg();
    }
    e.Start(2);
    // Task index -1 with the terminate flag marks the end of the whole batch, after the entries of
    // tasks 0 and 1.
    spin([&] { return !order.empty() && order.back() == std::make_pair(-1, true); }, 60000);
    ASSERT_FALSE(order.empty());
    EXPECT_TRUE(allOnUiThread);
    EXPECT_EQ(order.back(), std::make_pair(-1, true));
    // per task: progress first, one terminate, no progress after it
    for (int task = 0; task < 2; ++task) {
        int terminates = 0, progressAfterEnd = 0, progress = 0;
        // Entries of both tasks may interleave. For (0,false) (1,false) (0,true) (1,false)
        // (1,true) (-1,true), task 0 counts one progress and one terminate, task 1 two and one,
        // and the batch entry matches neither.
        for (const auto& [t, end] : order) {
            if (t != task)
                continue;
            if (end)
                ++terminates;
            else if (terminates)
                ++progressAfterEnd;
            else
                ++progress;
        }
        EXPECT_EQ(terminates, 1) << task;
        EXPECT_EQ(progressAfterEnd, 0) << task;
        EXPECT_GT(progress, 0) << task;
    }
}

TEST_F(QtAdapterTest, PauseIsConfirmedOnTheUiThreadBeforeTheTaskGoesOn) {
    FFEncoder e;
    e.ProgressInterval = 20;
    QtEncoderEvents events(e);
    std::vector<std::string> order;
    bool onUi = true;
    QObject::connect(&events, &QtEncoderEvents::paused, &events, [&] {
        onUi = onUi && QThread::currentThread() == qApp->thread();
        order.push_back("paused");
    });
    QObject::connect(&events, &QtEncoderEvents::progress, &events, [&](const TProgressInfo&) {
        // Runs of progress collapse into one entry, so a typical list reads progress, paused,
        // progress, terminated, end.
        if (order.empty() || order.back() != "progress")
            order.push_back("progress");
    });
    QObject::connect(&events, &QtEncoderEvents::terminated, &events, [&](const TTerminateInfo& t) {
        order.push_back(t.TaskIndex < 0 ? "end" : "terminated");
    });
    // a hook that slows every frame down, so that the pause meets the running task
    e.OnVideoOutputHook = [](THookInfo& h) {
        h.Update = false;
        // Two seconds at 25 frames a second are about 50 frames, so these sleeps stretch the task
        // by roughly half a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    TOutputOptions hooked;
    hooked.VideoOutputHook = true;
    ASSERT_EQ(e.AddTask(s_clip, ""), 0);
    ASSERT_EQ(e.SetOutput(0, s_dir->file("p.avi"), "", &hooked), 0) << e.LastErrMsg();
    e.Start(1);
    spin([&] { return !order.empty(); }, 60000); // the task has begun
    e.Pause();
    // This looks at the last entry only, so it also relies on no progress following the
    // confirmation while the task is held.
    spin([&] { return !order.empty() && order.back() == "paused"; }, 60000);
    ASSERT_FALSE(order.empty());
    ASSERT_EQ(order.back(), "paused");
    EXPECT_TRUE(onUi);
    e.Resume();
    // The list is known to be non-empty from here on, so back() needs no guard.
    spin([&] { return order.back() == "end"; }, 60000);
    // the task ends after the pause, and the pause was confirmed once
    EXPECT_EQ(std::count(order.begin(), order.end(), "paused"), 1);
    // The second search starts at the pause, so a terminate recorded before it would not count.
    // Without a pause both searches give end() and the check fails.
    const auto paused = std::find(order.begin(), order.end(), "paused");
    EXPECT_NE(std::find(paused, order.end(), "terminated"), order.end());
    EXPECT_EQ(order.back(), "end");
}

TEST_F(QtAdapterTest, NothingArrivesAfterUnbind) {
    FFEncoder e;
    e.ProgressInterval = 20;
    QtEncoderEvents events(e);
    int received = 0;
    QObject::connect(&events, &QtEncoderEvents::progress, &events,
                     [&](const TProgressInfo&) { ++received; });
    QObject::connect(&events, &QtEncoderEvents::terminated, &events,
                     [&](const TTerminateInfo&) { ++received; });
    ASSERT_EQ(e.AddTask(s_clip, ""), 0);
    ASSERT_EQ(e.SetOutput(0, s_dir->file("u.avi"), ""), 0);
    e.Start(1);
    // Stop returns once the batch has ended: its events are posted but not yet delivered, and
    // unbind comes before the loop runs.
    e.Stop(true);
    events.unbind();
    // Waiting for the marker instead of a fixed time means an event that slipped past unbind would
    // be counted before the check.
    drainPostedEvents();
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(events.isBound());
}

TEST_F(QtAdapterTest, LogLinesArriveOnTheUiThreadUntilUnbind) {
    QtLoggerEvents log;
    std::vector<QString> lines;
    bool onUi = true;
    QObject::connect(&log, &QtLoggerEvents::logLine, &log,
                     [&](qulonglong, int level, const QString& line) {
                         onUi = onUi && QThread::currentThread() == qApp->thread();
                         // The logger is one shared instance, so lines from elsewhere may arrive
                         // as well; only this test's own are counted.
                         if (line.contains("adapter-test"))
                             lines.push_back(line);
                         EXPECT_GE(level, 0);
                     });
    std::thread worker([] {
        for (int i = 0; i < 3; ++i)
            FFLogger::instance().Log(4, "engine", "adapter-test " + std::to_string(i));
    });
    // The event loop stands still during the join, so Log must return without waiting for
    // delivery, and the lines must outlive the thread that wrote them.
    worker.join();
    spin([&] { return lines.size() >= 3; }, 5000);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(onUi);
    EXPECT_TRUE(lines[0].contains("adapter-test 0"));
    EXPECT_TRUE(lines[2].contains("adapter-test 2"));
    // Logged from the receiving thread itself: even here the line must be posted, not delivered at
    // once, or the count would reach four before unbind can drop it.
    FFLogger::instance().Log(4, "engine", "adapter-test late");
    log.unbind();
    drainPostedEvents();
    EXPECT_EQ(lines.size(), 3u);
}

} // namespace

int main(int argc, char** argv) {
    // The application object must exist before the tests run, as they use qApp and its event loop.
    // The thread that creates it is the one the tests treat as the UI thread.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
