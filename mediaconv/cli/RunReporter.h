#pragma once
// RunReporter: runs an FFEncoder batch from the command line. Collects the progress events of
// the worker threads, prints one progress line per running task about every `intervalMs`, one
// final line per task, and stops the batch cleanly (Stop, outputs closed as valid files) when
// the process gets SIGINT, SIGTERM, SIGHUP or a SIGPIPE sent by another process; a third such
// signal ends the program at once. A closed standard output does not stop the conversion.

#include "engine/FFEncoder.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace mc::cli {

/// How a task of the batch ended.
struct TaskResult {
    bool ended = false;
    bool finished = false; ///< ran to its end
    bool failed = false;   ///< ended by an error (message in `message`)
    bool problems = false; ///< finished, but the source was damaged or ended early (reason in
                           ///< `message`)
    std::string message;
};

/// The exit status of a batch: kExitConversionFailed when a task failed, was stopped or did
/// not end; else kExitProblems when a task finished with problems; else kExitSuccess.
int BatchExitStatus(const std::vector<TaskResult>& results);

class RunReporter {
public:
    /// `outputs` are the output file names of the tasks, in task order (for the final lines).
    RunReporter(engine::FFEncoder& encoder, std::vector<std::string> outputs, std::ostream& out);

    /// Starts the batch with `threadCount` tasks at once and blocks until it has ended,
    /// printing as it goes. Returns the results in task order.
    std::vector<TaskResult> Run(int threadCount, int intervalMs);
    /// True when the run was stopped by a signal.
    bool Interrupted() const { return m_interrupted; }

private:
    engine::FFEncoder& m_encoder;
    std::vector<std::string> m_outputs;
    std::ostream& m_out;
    bool m_interrupted = false;
};

/// The progress text of one task: "37% fps=120 time=00:00:12 size=1024 KB" (percent "N/A" when
/// the total is unknown).
std::string ProgressText(const engine::TProgressInfo& p);

} // namespace mc::cli
