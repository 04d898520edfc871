#pragma once
// RunReporter: runs an FFEncoder batch from the command line. Collects the progress events of
// the worker threads and shows them on standard error (one updating line per running task on a
// terminal, plain lines about every `intervalMs` otherwise, nothing when quiet), writes one
// result line per task to the results stream, and stops the batch cleanly (Stop, outputs closed
// as valid files) when a stop signal comes (StopSignals.h: SIGINT, SIGTERM, SIGHUP or a SIGPIPE
// sent by another process; a third one ends the program at once). A stop that has not ended the
// batch after kStopGraceSeconds ends the program, its unfinished outputs removed. A closed
// standard output does not stop the conversion.

#include "CliOptions.h"

#include "FFEncoder.h"

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

namespace mc::cli {

/// How progress is shown on standard error.
enum class ProgressStyle {
    None,     ///< --quiet
    Lines,    ///< standard error is not a terminal: plain lines
    Terminal, ///< one line per running task, rewritten in place
    Json,     ///< --progress=json: one JSON object a line, for scripts and front ends
};

/// The options of the converting modes.
struct RunSettings {
    int logLevel = 4; ///< --log-level (3 with --quiet)
    int jobs = 0;     ///< --jobs; 0: every task at once
    ProgressStyle progress = ProgressStyle::Lines;
};

/// Reads --log-level, --jobs, --quiet and --progress; without --progress=json the progress style
/// follows --quiet and whether standard error is a terminal. Returns false with `error` when a
/// value is not valid.
bool ReadRunSettings(const CliArgs& args, RunSettings& out, std::string& error);

/// How a task of the batch ended.
struct TaskResult {
    bool ended = false;
    bool finished = false; ///< ran to its end
    bool failed = false;   ///< ended by an error (message in `message`)
    bool problems = false; ///< finished, but the source was damaged or ended early (reason in
                           ///< `message`)
    std::string message;
    std::string outputName; ///< where the output was kept when not under its own name
    std::string outputNote; ///< why, and where
};

/// The exit status of a batch: kExitConversionFailed when a task failed, was stopped or did
/// not end; else kExitProblems when a task finished with problems; else kExitSuccess.
int BatchExitStatus(const std::vector<TaskResult>& results);

class RunReporter {
public:
    /// `outputs` are the output file names of the tasks, in task order (for the result lines,
    /// written to `results`).
    RunReporter(engine::FFEncoder& encoder, std::vector<std::string> outputs, std::ostream& results,
                ProgressStyle style);

    /// Starts the batch with at most `threadCount` tasks at once and blocks until it has ended,
    /// showing progress as it goes (no task is started when a stop signal came before). Returns
    /// the results in task order.
    std::vector<TaskResult> Run(int threadCount, int intervalMs);
    /// True when the run was stopped by a signal.
    bool Interrupted() const { return m_interrupted; }

private:
    engine::FFEncoder& m_encoder;
    std::vector<std::string> m_outputs;
    std::ostream& m_results;
    ProgressStyle m_style;
    bool m_interrupted = false;
};

/// One line of --progress=json (without the line break): an object with "job" (1-based) and
/// "jobs", "state" ("running", "done", "problems", "failed", "stopped" or "not started"),
/// "percent" (whole number, null when the total is unknown), "fps", "time" (seconds converted),
/// "size" (bytes written), "speed" (media seconds per second, null until known) and "eta"
/// (seconds left at that speed, null when unknown).
std::string ProgressJson(size_t job, size_t jobs, const char* state, const engine::TProgressInfo& p,
                         double elapsedSeconds);

/// The progress text of one task: "37% fps=120 time=00:00:12 size=1024 KB" (percent "N/A" when
/// the total is unknown).
std::string ProgressText(const engine::TProgressInfo& p);

/// ProgressText with the speed (media time converted per second of running, as "2.50x") and
/// the time left at that speed, when `elapsedSeconds` allows telling them.
std::string ProgressText(const engine::TProgressInfo& p, double elapsedSeconds);

} // namespace mc::cli
