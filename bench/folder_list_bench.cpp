// Helper of folder_list_bench.sh (not a test): the main window with the program's own
// components adds a folder, then runs the batch for a while, and prints what a user would feel:
// the time until every row is shown and the window answers, the longest stall of the event loop
// while adding and while converting, and the peak memory.
//   mc_folder_list_bench DATA_FOLDER FOLDER BATCH_SECONDS
#include "ProgramComponents.h"
#include "TfrmConverter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace mc::app;

namespace {

// The longest gap between turns of the event loop, seen by a timer that asks for a turn every
// 5 ms.
class StallMeter {
public:
    StallMeter() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            const qint64 now = m_clock.elapsed();
            if (now - m_last > 100 && std::getenv("MC_BENCH_STALLS"))
                std::fprintf(stderr, "stall of %lld ms ending at %lld ms\n",
                             static_cast<long long>(now - m_last), static_cast<long long>(now));
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void Restart() {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    qint64 LongestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_longest = 0;
};

long peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4)
        return 2;
    const QString data = args[1] + "/";
    const QString folder = args[2];
    const int batchSeconds = args[3].toInt();

    TfrmConverter w(ProgramComponents(data, data + "LibAV"));
    w.ShowMessage = [](QMessageBox::Icon, const QString&, const QString& t) {
        std::fprintf(stderr, "message: %s\n", t.toUtf8().constData());
    };
    w.AskYesNo = [](const QString&, const QString&) { return true; };
    w.NotifyDesktop = [](const QString&, const QString&) { return true; };
    w.show();
    // MC_BENCH_LOG_SHOWN=1: the log panel is open throughout.
    if (std::getenv("MC_BENCH_LOG_SHOWN"))
        w.mnuShowLog->trigger();
    QApplication::processEvents();

    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    stalls.Restart();
    qint64 firstRowMs = -1;
    if (!w.AddFolder(folder))
        return 1;
    const qint64 walkMs = clock.elapsed();
    while (w.FolderAddPending()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (firstRowMs < 0 && w.lvFiles->rowCount() > 0)
            firstRowMs = clock.elapsed();
    }
    // Every row is there; the window answers once a posted event comes back.
    bool answered = false;
    QTimer::singleShot(0, [&answered]() { answered = true; });
    while (!answered)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 shownMs = clock.elapsed();
    const qint64 addStall = stalls.LongestMs();
    const int rows = w.lvFiles->rowCount();
    std::printf("rows added: %d\n", rows);
    std::printf("folder walk and question: %lld ms\n", static_cast<long long>(walkMs));
    std::printf("first row shown after: %lld ms\n", static_cast<long long>(firstRowMs));
    std::printf("all rows shown and the window answering after: %lld ms\n",
                static_cast<long long>(shownMs));
    std::printf("longest event-loop stall while adding: %lld ms\n",
                static_cast<long long>(addStall));
    std::printf("peak memory after adding: %ld MB\n", peakMb());

    stalls.Restart();
    clock.restart();
    w.btnStart->click();
    const qint64 startClickMs = clock.elapsed();
    while (w.Batch().Running() && clock.elapsed() < batchSeconds * 1000LL)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    int ended = 0;
    for (int r = 0; r < w.Batch().Count(); ++r)
        ended += IsEnded(w.Batch().State(r)) ? 1 : 0;
    const qint64 runStall = stalls.LongestMs();
    std::printf("Start click took: %lld ms\n", static_cast<long long>(startClickMs));
    std::printf("jobs ended in %lld ms of the batch: %d\n", static_cast<long long>(clock.elapsed()),
                ended);
    std::printf("longest event-loop stall while converting: %lld ms\n",
                static_cast<long long>(runStall));
    if (w.Batch().Running()) {
        clock.restart();
        w.btnStop->click();
        std::printf("Stop click took: %lld ms\n", static_cast<long long>(clock.elapsed()));
    }
    std::printf("peak memory: %ld MB\n", peakMb());
    std::fflush(stdout);
    w.close();
    return 0;
}
