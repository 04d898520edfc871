/*
 * Turns the events of a running encoder batch into progress on standard error, one result line per
 * task and an exit status. The encoder's callbacks only store what they are told, under one mutex.
 * The thread inside Run wakes about ten times a second, prints from that store and polls for a
 * stop signal, so output lines come from a single thread and do not mix. The style chosen by
 * ReadRunSettings picks the form of the progress, and BatchExitStatus judges the results that Run
 * returns.
 */
#include "RunReporter.h"

#include "CliMode.h"
#include "StopSignals.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace mc::cli {

namespace {

// Cuts to whole seconds: 3725900000 microseconds give 3725 s and so "01:02:05". Hours do not wrap
// at 24.
std::string clock(int64_t us) {
    const int64_t s = us / 1000000;
    char buf[32];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return buf;
}

int terminalWidth() {
    winsize ws{};
    // A width of 10 or less, such as the 0 some pseudo-terminals report, counts as unknown and
    // gives 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10)
        return ws.ws_col;
    return 80;
}

// The block of progress lines on a terminal: rewritten in place, taken away before a result
// line or a message is written so that those stay on the screen in order.
class TerminalBlock {
public:
    void Draw(const std::vector<std::string>& lines) {
        Clear();
        // One column short of the width, so that no line wraps: a wrapped line takes two rows, and
        // Clear, which goes up one row per line, would leave remains behind.
        const size_t width = size_t(terminalWidth()) - 1;
        for (const std::string& l : lines)
            std::cerr << "\r\x1b[2K" << l.substr(0, width) << "\n";
        m_lines = lines.size();
        std::cerr.flush();
    }
    // Moves up over the drawn rows and erases to the end of the screen. The count returns to 0, so
    // a second call, or a call in a style that never draws, erases nothing.
    void Clear() {
        if (m_lines > 0)
            std::cerr << "\x1b[" << m_lines << "A\r\x1b[J";
        m_lines = 0;
        std::cerr.flush();
    }

private:
    // Rows of the block now on the screen; the cursor stands just below them.
    size_t m_lines = 0;
};

} // namespace

bool ReadRunSettings(const CliArgs& args, RunSettings& out, std::string& error) {
    const bool quiet = args.Has("--quiet");
    // JSON progress is for programs: only the converter's errors come between its lines.
    const bool json = args.Value("--progress") == "json";
    // Only the default: an explicit --log-level overrides it, even with --quiet or JSON progress.
    out.logLevel = quiet || json ? 3 : 4;
    if (args.Has("--log-level") && !ParseCount(args.Value("--log-level"), 0, 8, out.logLevel)) {
        error = "--log-level needs a whole number from 0 to 8, not \"" + args.Value("--log-level") +
                "\"";
        return false;
    }
    out.jobs = 0;
    if (args.Has("--jobs") && !ParseCount(args.Value("--jobs"), 1, 1024, out.jobs)) {
        error = "--jobs needs a whole number from 1 to 1024, not \"" + args.Value("--jobs") + "\"";
        return false;
    }
    const std::string style = args.Has("--progress") ? args.Value("--progress") : "text";
    if (style != "text" && style != "json") {
        error = "--progress takes \"text\" or \"json\", not \"" + style + "\"";
        return false;
    }
    // JSON is tested first, so --quiet together with --progress=json still prints the JSON lines.
    out.progress = style == "json"         ? ProgressStyle::Json
                   : quiet                 ? ProgressStyle::None
                   : isatty(STDERR_FILENO) ? ProgressStyle::Terminal
                                           : ProgressStyle::Lines;
    return true;
}

// Multiplies before the whole-number division: 12 s of 32 s is 37%. The percentage is not capped
// here, unlike in ProgressJson, and sizes are cut down, so 1572864 bytes read "1 MB".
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

std::string ProgressJson(size_t job, size_t jobs, const char* state, const engine::TProgressInfo& p,
                         double elapsedSeconds) {
    nlohmann::ordered_json o;
    o["job"] = job;
    o["jobs"] = jobs;
    o["state"] = state;
    // 0 to 100 for scripts (the last packet may end a little after the stated length).
    o["percent"] = p.TotalDuration > 0 ? nlohmann::ordered_json(std::min<int64_t>(
                                             100, p.CurrentDuration * 100 / p.TotalDuration))
                                       : nlohmann::ordered_json();
    o["fps"] = p.FPS;
    // Cuts to milliseconds, with times below zero shown as 0: 12345678 microseconds become 12.345.
    o["time"] = double(std::max<int64_t>(p.CurrentDuration, 0) / 1000) / 1000.0;
    o["size"] = p.CurrentSize;
    o["speed"] = nullptr;
    o["eta"] = nullptr;
    // Speed and time left stay null for the first 0.2 s, where the quotient would jump about.
    // Example: 5 s of media in 2 s is speed 2.5, and with a total of 20 s the remaining 15 s give
    // an eta of 6.0.
    if (elapsedSeconds > 0.2 && p.CurrentDuration > 0) {
        const double speed = double(p.CurrentDuration) / 1e6 / elapsedSeconds;
        o["speed"] = std::round(speed * 100) / 100;
        if (p.TotalDuration > p.CurrentDuration)
            o["eta"] = std::round(double(p.TotalDuration - p.CurrentDuration) / 1e5 / speed) / 10;
    }
    return o.dump();
}

int BatchExitStatus(const std::vector<TaskResult>& results) {
    bool problems = false;
    for (const TaskResult& r : results) {
        if (!r.ended || !r.finished || r.failed)
            return kExitConversionFailed;
        // Only remembered, not returned, because a later task may still have failed and that
        // status wins. An empty batch counts as success.
        problems = problems || r.problems;
    }
    return problems ? kExitProblems : kExitSuccess;
}

// Uses the same 0.2 s threshold as ProgressJson. Example: 30 s of media in 12 s adds "
// speed=2.50x", and with a total of 90 s the remaining 60 s add " left=00:00:24".
std::string ProgressText(const engine::TProgressInfo& p, double elapsedSeconds) {
    std::string text = ProgressText(p);
    if (elapsedSeconds <= 0.2 || p.CurrentDuration <= 0)
        return text;
    const double speed = double(p.CurrentDuration) / 1e6 / elapsedSeconds;
    char buf[32];
    snprintf(buf, sizeof buf, " speed=%.2fx", speed);
    text += buf;
    if (p.TotalDuration > p.CurrentDuration && speed > 0)
        text += " left=" + clock(int64_t(double(p.TotalDuration - p.CurrentDuration) / speed));
    return text;
}

// Keeps references to the encoder and the results stream, so both must outlive the reporter.
RunReporter::RunReporter(engine::FFEncoder& encoder, std::vector<std::string> outputs,
                         std::ostream& results, ProgressStyle style)
    : m_encoder(encoder), m_outputs(std::move(outputs)), m_results(results), m_style(style) {}

// The callbacks fill the vectors below, indexed by task, and the loop prints from them until the
// batch has ended. Both sides hold the mutex while they touch this state.
std::vector<TaskResult> RunReporter::Run(int threadCount, int intervalMs) {
    using Clock = std::chrono::steady_clock;
    const size_t n = m_outputs.size();
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<engine::TProgressInfo> latest(n);
    // Set at a task's first progress event rather than at Start, so the time a task waits for a
    // free thread does not lower its speed.
    std::vector<std::optional<Clock::time_point>> started(n);
    // True while the newest progress of a task has not been printed yet.
    std::vector<bool> fresh(n, false);
    std::vector<TaskResult> results(n);
    std::vector<bool> announced(n, false);
    bool batchEnded = false;

    m_encoder.OnProgress = [&](const engine::TProgressInfo& p) {
        std::lock_guard<std::mutex> lock(mutex);
        if (p.TaskIndex >= 0 && size_t(p.TaskIndex) < n) {
            const size_t i = size_t(p.TaskIndex);
            latest[i] = p;
            fresh[i] = true;
            if (!started[i])
                started[i] = Clock::now();
        }
    };
    m_encoder.OnTerminate = [&](const engine::TTerminateInfo& t) {
        std::lock_guard<std::mutex> lock(mutex);
        // A negative index reports the end of the whole batch, not of one task.
        if (t.TaskIndex < 0) {
            batchEnded = true;
        } else if (size_t(t.TaskIndex) < n) {
            TaskResult& r = results[size_t(t.TaskIndex)];
            r.ended = true;
            r.finished = t.Finished;
            r.failed = t.Exception;
            r.problems = t.Problems;
            r.message = t.Exception ? t.ExceptionMsg : t.ProblemMsg;
            r.outputName = t.OutputName;
            r.outputNote = t.OutputNote;
        }
        cv.notify_all();
    };

    TerminalBlock block;
    auto tag = [n](size_t i) {
        return "[" + std::to_string(i + 1) + "/" + std::to_string(n) + "] ";
    };
    auto elapsed = [&](size_t i) {
        return started[i] ? std::chrono::duration<double>(Clock::now() - *started[i]).count() : 0.0;
    };

    // A signal that came while the program started: no task is started.
    if (StopSignal() == 0) {
        m_encoder.Start(threadCount);
    } else {
        batchEnded = true;
        std::cerr << "mediaconv-cli: stopped by signal " << StopSignal()
                  << " before the conversion started\n";
    }
    // The first progress of a task is shown at once; then about every interval.
    auto lastPrint = Clock::now() - std::chrono::hours(1);
    // A terminal is redrawn at least every 250 ms when due, even if the caller asks for a longer
    // interval; the other styles keep the caller's.
    const auto interval = std::chrono::milliseconds(
        m_style == ProgressStyle::Terminal ? std::min(intervalMs, 250) : intervalMs);
    bool stopAsked = batchEnded;
    if (stopAsked)
        m_interrupted = true;
    Clock::time_point stopTime = Clock::now();
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        // The timeout matters because a signal handler does not notify this variable: without it a
        // stop would go unseen until some task ended. An early wake-up does no harm, since the
        // state is looked at afresh each time.
        cv.wait_for(lock, std::chrono::milliseconds(100));
        // result lines of tasks that have ended
        for (size_t i = 0; i < n; ++i) {
            if (results[i].ended && !announced[i]) {
                announced[i] = true;
                const TaskResult& r = results[i];
                // Takes the progress block away first, or the result line would land below it and
                // the next redraw would erase the wrong rows.
                block.Clear();
                // The task's last progress (its totals) before its result.
                if (m_style == ProgressStyle::Lines && fresh[i]) {
                    std::cerr << tag(i) << ProgressText(latest[i], elapsed(i)) << "\n";
                    std::cerr.flush();
                    fresh[i] = false;
                }
                if (m_style == ProgressStyle::Json) {
                    const char* state = r.failed     ? "failed"
                                        : r.problems ? "problems"
                                        : r.finished ? "done"
                                                     : "stopped";
                    // A finished task ends at its whole length and its file's real size.
                    engine::TProgressInfo last = latest[i];
                    // With an error code, file_size does not throw when there is no output file,
                    // and the last reported size stays.
                    std::error_code ec;
                    if (r.finished && last.TotalDuration > 0)
                        last.CurrentDuration = std::max(last.CurrentDuration, last.TotalDuration);
                    if (const auto size = std::filesystem::file_size(m_outputs[i], ec); !ec)
                        last.CurrentSize = int64_t(size);
                    std::cerr << ProgressJson(i + 1, n, state, last, elapsed(i)) << "\n";
                    std::cerr.flush();
                    fresh[i] = false;
                }
                m_results << tag(i) << m_outputs[i] << ": "
                          << (r.failed     ? "failed: " + r.message
                              : r.problems ? "done with problems: " + r.message
                              : r.finished ? "done"
                              : !r.outputName.empty() || std::filesystem::exists(m_outputs[i])
                                  ? "stopped (incomplete)"
                                  : "stopped before the first frame (no output file)")
                          << (r.outputNote.empty() ? "" : " " + r.outputNote) << "\n";
                m_results.flush();
            }
        }
        // Tested only after the result lines, under the same lock, so tasks whose end came before
        // the batch's are announced before the loop is left.
        if (batchEnded)
            break;
        const auto now = Clock::now();
        // In the plain and JSON styles a task is printed only if it has fresh progress, and
        // lastPrint moves only when something was printed; after a quiet spell the next event
        // therefore shows without a further wait. The terminal block is redrawn regardless, as its
        // speed and time left change with the clock.
        if (m_style != ProgressStyle::None && now - lastPrint >= interval) {
            std::vector<std::string> lines;
            bool any = false;
            for (size_t i = 0; i < n; ++i) {
                if (results[i].ended || !started[i])
                    continue;
                if (m_style == ProgressStyle::Terminal) {
                    lines.push_back(tag(i) + ProgressText(latest[i], elapsed(i)));
                } else if (m_style == ProgressStyle::Json && fresh[i]) {
                    std::cerr << ProgressJson(i + 1, n, "running", latest[i], elapsed(i)) << "\n";
                    any = true;
                } else if (fresh[i]) {
                    std::cerr << tag(i) << ProgressText(latest[i], elapsed(i)) << "\n";
                    any = true;
                }
                fresh[i] = false;
            }
            if (m_style == ProgressStyle::Terminal)
                block.Draw(lines);
            if (any || m_style == ProgressStyle::Terminal)
                lastPrint = now;
            std::cerr.flush();
        }
        // Released before Stop is called: the callbacks take this mutex, so a worker reporting its
        // end must not find it held here.
        lock.unlock();
        if (StopSignal() != 0 && !stopAsked) {
            stopAsked = true;
            stopTime = Clock::now();
            m_interrupted = true;
            block.Clear();
            std::cerr << "mediaconv-cli: stopping: the outputs are closed with what was converted "
                         "so far...\n";
            std::cerr.flush();
            m_encoder.Stop(false);
        }
        // A task held in a call that no stop reaches (a file swapped for a FIFO just before a
        // filter opened it) would keep the program for ever.
        if (stopAsked && Clock::now() - stopTime > std::chrono::seconds(kStopGraceSeconds))
            EndAtOnce("the stop did not end the conversion in time; ending at once (unfinished "
                      "outputs removed)",
                      kExitConversionFailed);
    }
    block.Clear();
    m_encoder.Stop(true);
    // The callbacks refer to local variables of this function, so they are removed before it
    // returns.
    m_encoder.OnProgress = nullptr;
    m_encoder.OnTerminate = nullptr;
    // Tasks that a stop kept from starting.
    for (size_t i = 0; i < n; ++i) {
        if (results[i].ended)
            continue;
        m_results << tag(i) << m_outputs[i] << ": not started\n";
        // An elapsed time of 0 keeps speed and eta null.
        if (m_style == ProgressStyle::Json)
            std::cerr << ProgressJson(i + 1, n, "not started", latest[i], 0) << "\n";
    }
    std::cerr.flush();
    m_results.flush();
    return results;
}

} // namespace mc::cli
