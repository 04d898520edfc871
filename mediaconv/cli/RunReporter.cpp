#include "RunReporter.h"

#include "CliMode.h"
#include "engine/OutputFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <ostream>
#include <thread>

#include <unistd.h>

namespace mc::cli {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_signalCount{0};

/// Signals that stop the run cleanly. SIGPIPE counts only when another process sends it: the
/// one this process raises itself by writing to a closed standard output is no reason to stop.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onSignal(int sig, siginfo_t* info, void*) {
    if (sig == SIGPIPE && info && info->si_pid == getpid())
        return;
    g_signal = sig;
    // The first signal stops the run cleanly; should that hang, the third one ends the
    // program at once.
    if (g_signalCount.fetch_add(1) + 1 >= 3) {
        static const char msg[] = "mediaconv-cli: interrupted three times, ending at once\n";
        ssize_t n = ::write(STDERR_FILENO, msg, sizeof msg - 1);
        (void)n;
        engine::RemoveUnfinishedOutputs();
        _exit(128 + sig);
    }
}

std::string clock(int64_t us) {
    const int64_t s = us / 1000000;
    char buf[32];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return buf;
}

} // namespace

std::string ProgressText(const engine::TProgressInfo& p) {
    std::string pct = p.TotalDuration > 0
                          ? std::to_string(p.CurrentDuration * 100 / p.TotalDuration) + "%"
                          : "N/A";
    const std::string size = p.CurrentSize < 1048576
                                 ? std::to_string(p.CurrentSize / 1024) + " KB"
                                 : std::to_string(p.CurrentSize / 1048576) + " MB";
    return pct + " fps=" + std::to_string(p.FPS) + " time=" + clock(p.CurrentDuration) +
           " size=" + size;
}

int BatchExitStatus(const std::vector<TaskResult>& results) {
    bool problems = false;
    for (const TaskResult& r : results) {
        if (!r.ended || !r.finished || r.failed)
            return kExitConversionFailed;
        problems = problems || r.problems;
    }
    return problems ? kExitProblems : kExitSuccess;
}

RunReporter::RunReporter(engine::FFEncoder& encoder, std::vector<std::string> outputs,
                         std::ostream& out)
    : m_encoder(encoder), m_outputs(std::move(outputs)), m_out(out) {}

std::vector<TaskResult> RunReporter::Run(int threadCount, int intervalMs) {
    const size_t n = m_outputs.size();
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<engine::TProgressInfo> latest(n);
    std::vector<bool> fresh(n, false);
    std::vector<TaskResult> results(n);
    std::vector<bool> announced(n, false);
    bool batchEnded = false;

    m_encoder.OnProgress = [&](const engine::TProgressInfo& p) {
        std::lock_guard<std::mutex> lock(mutex);
        if (p.TaskIndex >= 0 && size_t(p.TaskIndex) < n) {
            latest[size_t(p.TaskIndex)] = p;
            fresh[size_t(p.TaskIndex)] = true;
        }
    };
    m_encoder.OnTerminate = [&](const engine::TTerminateInfo& t) {
        std::lock_guard<std::mutex> lock(mutex);
        if (t.TaskIndex < 0) {
            batchEnded = true;
        } else if (size_t(t.TaskIndex) < n) {
            TaskResult& r = results[size_t(t.TaskIndex)];
            r.ended = true;
            r.finished = t.Finished;
            r.failed = t.Exception;
            r.problems = t.Problems;
            r.message = t.Exception ? t.ExceptionMsg : t.ProblemMsg;
        }
        cv.notify_all();
    };

    struct sigaction sa {};
    struct sigaction old[std::size(kStopSignals)] = {};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    g_signal = 0;
    g_signalCount = 0;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &sa, &old[i]);

    m_encoder.Start(threadCount);
    auto lastPrint = std::chrono::steady_clock::now();
    bool stopAsked = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::milliseconds(100));
        // final lines of tasks that have ended
        for (size_t i = 0; i < n; ++i) {
            if (results[i].ended && !announced[i]) {
                announced[i] = true;
                const TaskResult& r = results[i];
                m_out << "[" << i + 1 << "/" << n << "] " << m_outputs[i] << ": "
                      << (r.failed     ? "failed: " + r.message
                          : r.problems ? "done with problems: " + r.message
                          : r.finished ? "done"
                          : std::filesystem::exists(m_outputs[i])
                              ? "stopped (incomplete)"
                              : "stopped before the first frame (no output file)")
                      << "\n";
                m_out.flush();
            }
        }
        if (batchEnded)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPrint >= std::chrono::milliseconds(intervalMs)) {
            lastPrint = now;
            for (size_t i = 0; i < n; ++i) {
                if (fresh[i] && !results[i].ended) {
                    m_out << "[" << i + 1 << "/" << n << "] " << ProgressText(latest[i]) << "\n";
                    fresh[i] = false;
                }
            }
            m_out.flush();
        }
        lock.unlock();
        if (g_signal != 0 && !stopAsked) {
            stopAsked = true;
            m_interrupted = true;
            m_out << "Stopping: the outputs are closed with what was converted so far...\n";
            m_out.flush();
            m_encoder.Stop(false);
        }
    }
    m_encoder.Stop(true);
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &old[i], nullptr);
    m_encoder.OnProgress = nullptr;
    m_encoder.OnTerminate = nullptr;
    return results;
}

} // namespace mc::cli
