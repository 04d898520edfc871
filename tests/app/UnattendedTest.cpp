// Unattended batches through a fake login manager on a private bus: the inhibitor is held while
// jobs run and let go at pause, end and close; "完成后" quits, or counts down and asks the login
// manager to suspend or power off, showing its refusal; "线程数" is kept and held to twice the
// logical processors.
#include "FakeComponents.h"
#include "FakeLogin.h"
#include "JobStatus.h"
#include "WindowTestUtil.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QThread>

#include <gtest/gtest.h>

using namespace mc::app;
using namespace mc::app::test;

namespace {

// Each test gets its own bus with the fake registered as login1, and a window pointed at that bus.
// Login calls cross the bus asynchronously, so the tests poll with settle() before they check the
// fake.
class Unattended : public ::testing::Test {
protected:
    QTemporaryDir dir;
    PrivateBus bus;
    FakeLogin login;
    FakeSet fakes;
    WindowHarness h;
    QStringList countdowns;
    // What the replaced countdown returns: true means it ran to its end, false that it was
    // cancelled, after which no request may reach the login manager.
    bool countdownRunsOut = true;

    void SetUp() override {
        ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon (package dbus) is needed";
        QDBusConnection c = QDBusConnection::connectToBus(bus.Address(), "fake-login");
        ASSERT_TRUE(c.isConnected());
        ASSERT_TRUE(c.registerService("org.freedesktop.login1"));
        ASSERT_TRUE(
            c.registerObject("/org/freedesktop/login1", &login, QDBusConnection::ExportAllSlots));
        open();
    }
    void TearDown() override {
        // The window goes before its connection. Qt keeps connections by name for the whole
        // process, so a name left behind would hand the next test the connection to this test's
        // bus.
        h.w.reset();
        QDBusConnection::disconnectFromBus("fake-login");
        QDBusConnection::disconnectFromBus("mediaconv-login");
    }
    // Also called in mid-test to replace the window. The folder stays the same, so the new window
    // reads the settings the previous one saved.
    void open() {
        Components c = fakes.make(dir.path() + "/");
        c.LoginBusAddress = bus.Address();
        h.make(std::move(c));
        // Stands in for the real countdown and returns at once, so no test waits 60 seconds. The
        // text arrives with a %1 for the seconds and is recorded filled in.
        h.w->CountDown = [this](const QString& text, int seconds) {
            countdowns << text.arg(seconds);
            return countdownRunsOut;
        };
        h.w->show();
    }
    QString file(const QString& name) {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
        return p;
    }
    void runBatch(int rows) {
        for (int i = 0; i < rows; ++i)
            h.w->AddFiles(file(QStringLiteral("c%1.mp4").arg(i)));
        h.w->btnStart->click();
    }
    // Reports each row as converted, then index -1, which stands for the end of the whole batch
    // and has to come last.
    void endBatch(int rows) {
        for (int i = 0; i < rows; ++i)
            fakes.enc->terminate(i, true);
        fakes.enc->terminate(-1, false);
    }
    bool settle(const std::function<bool()>& pred) { return waitFor(pred, 5000); }
};

} // namespace

TEST_F(Unattended, TheInhibitorIsHeldOnlyWhileJobsRun) {
    runBatch(2);
    ASSERT_TRUE(settle([&] { return h.w->InhibitorHeld(); }));
    ASSERT_EQ(login.calls, QStringList({"Inhibit sleep:idle block mediaconv"}));
    EXPECT_TRUE(login.held(0));

    // The window drops its hold at once, but the fake learns of it over the bus, hence a direct
    // check followed by a polled one.
    h.w->btnPause->click();
    EXPECT_FALSE(h.w->InhibitorHeld());
    EXPECT_TRUE(settle([&] { return !login.held(0); }));
    h.w->btnResume->click();
    // Resuming takes a new inhibitor instead of reviving the first, so the index given to held()
    // rises with each Inhibit call.
    ASSERT_TRUE(settle([&] { return login.held(1); }));

    endBatch(2);
    EXPECT_TRUE(settle([&] { return !login.held(1); }));
    EXPECT_FALSE(h.w->InhibitorHeld());

    // Closing during a run lets it go too.
    h.w->AddFiles(file("late.mp4"));
    h.w->btnStart->click();
    ASSERT_TRUE(settle([&] { return login.held(2); }));
    h.w->close();
    EXPECT_TRUE(settle([&] { return !login.held(2); }));
}

TEST_F(Unattended, AfterTheBatchTheChosenActionRuns) {
    const struct Row {
        // Index in cbbAfterBatch: 0 does nothing, 1 closes the window, 2 suspends, 3 powers off.
        int choice;
        bool runsOut;
        // Error text the fake answers with; null lets the request succeed.
        const char* refusal;
        QStringList calls;     // the login manager's, after Inhibit
        QStringList countdown; // texts shown
        bool closed;
        const char* message; // start of the warning shown; null: none
    } rows[] = {
        {0, true, nullptr, {}, {}, false, nullptr},
        {1, true, nullptr, {}, {}, true, nullptr},
        {2, true, nullptr, {"Suspend true"}, {"60 秒后休眠"}, false, nullptr},
        {3, true, nullptr, {"PowerOff true"}, {"60 秒后关机"}, false, nullptr},
        {3, false, nullptr, {}, {"60 秒后关机"}, false, nullptr},
        {3,
         true,
         "Operation inhibited by another program",
         {"PowerOff true"},
         {"60 秒后关机"},
         false,
         "登录管理器拒绝了请求: Operation inhibited by another program"},
    };
    for (const Row& r : rows) {
        // Choice 3 gives 31 when the countdown runs out and 30 when it is cancelled; the refusal
        // row also shows 31.
        SCOPED_TRACE(r.choice * 10 + r.runsOut);
        // A fresh window per row, since choice 1 closes the one it ran in.
        open();
        login.calls.clear();
        login.refusal = QString::fromUtf8(r.refusal ? r.refusal : "");
        countdowns.clear();
        countdownRunsOut = r.runsOut;
        h.w->cbbAfterBatch->setCurrentIndex(r.choice);
        runBatch(1);
        // Inhibit has to be recorded before the batch ends, because the checks below skip the
        // first call as being that one.
        settle([&] { return h.w->InhibitorHeld(); });
        fakes.enc->terminate(0, false, true, "broken"); // a failure: no box holds the action up
        fakes.enc->terminate(-1, false);
        // Inhibit plus the row's own calls: 2 for suspend, 1 for a row without a request, where
        // the wait is then over at once.
        const int expectedCalls = 1 + int(r.calls.size());
        settle([&] {
            return login.calls.size() >= expectedCalls && (!r.message || !h.messages.isEmpty());
        });
        QApplication::processEvents();
        EXPECT_EQ(login.calls.mid(1), r.calls);
        EXPECT_EQ(countdowns, r.countdown);
        EXPECT_EQ(!h.w->isVisible(), r.closed);
        if (r.message) {
            ASSERT_EQ(h.messages.size(), 1);
            EXPECT_EQ(h.messages[0].icon, QMessageBox::Warning);
            EXPECT_TRUE(h.messages[0].text.startsWith(r.message))
                << h.messages[0].text.toStdString();
        } else if (r.choice == 0) {
            ASSERT_EQ(h.messages.size(), 1); // the failure list, as without a choice
        } else {
            // The job failed here too, but with an action chosen the failure list is not shown, as
            // it would block an unattended machine.
            EXPECT_TRUE(h.messages.isEmpty());
        }
        // The harness outlives the window, so messages left here would be counted in the next row.
        h.messages.clear();
    }
}

TEST_F(Unattended, AStoppedBatchRunsNoAction) {
    h.w->cbbAfterBatch->setCurrentIndex(3);
    runBatch(1);
    h.w->btnStop->click();
    fakes.enc->terminate(0, false);
    fakes.enc->terminate(-1, false);
    // The condition is never true, so this lets 300 ms pass in which a wrongly started action
    // would show up.
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(countdowns.isEmpty());
    EXPECT_EQ(login.calls.filter("PowerOff").size(), 0);
}

TEST_F(Unattended, TheTaskCountIsKeptAndHeldToTwiceTheProcessors) {
    const int most = MostTasksAtOnce(QThread::idealThreadCount());
    // With 4 logical processors the limit is 8: 8 is kept silently, while 9 becomes 8 with a note
    // in the status bar.
    const struct {
        QString typed, kept;
        bool noted;
    } rows[] = {
        {"3", "3", false},
        {QString::number(most), QString::number(most), false},
        {QString::number(most + 1), QString::number(most), true},
        {"64000", QString::number(most), true},
    };
    for (const auto& r : rows) {
        h.w->statusBar()->clearMessage();
        h.w->edtTasksCount->setText(r.typed);
        // setText() does not emit this signal, so it is sent by hand as if the user had left the
        // field.
        emit h.w->edtTasksCount->editingFinished();
        EXPECT_EQ(h.w->edtTasksCount->text(), r.kept) << r.typed.toStdString();
        EXPECT_EQ(h.w->statusBar()->currentMessage().contains(
                      QStringLiteral("线程数已降为 %1").arg(most)),
                  r.noted)
            << r.typed.toStdString();
        open(); // a new window from the same program settings
        EXPECT_EQ(h.w->edtTasksCount->text(), r.kept);
    }
    // The last row left the limit in the settings, so the encoder must be given that number and
    // not the 64000 typed.
    runBatch(1);
    EXPECT_EQ(fakes.enc->tasksAtOnce, most);
}

TEST(MostTasksAtOnce, TwiceTheProcessors) {
    EXPECT_EQ(MostTasksAtOnce(2), 4);
    EXPECT_EQ(MostTasksAtOnce(1), 2);
    // A count of 0 is treated as one processor, so at least two tasks stay allowed.
    EXPECT_EQ(MostTasksAtOnce(0), 2);
}
