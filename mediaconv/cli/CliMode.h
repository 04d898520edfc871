#pragma once
// The run modes of mediaconv-cli. Each mode lives in its own source file and registers itself
// with a static object:
//
//     static const bool registered = mc::cli::RegisterMode(
//         {"--print", "--presets FILE [--preset KEY] --print SOURCE...", &RunPrint});
//
// main() picks the mode whose flag is the first argument that names one, and hands it all
// arguments (without the program name).

#include <string>
#include <vector>

namespace mc::cli {

/// Exit statuses of mediaconv-cli.
constexpr int kExitSuccess = 0;          ///< every conversion finished cleanly
constexpr int kExitConversionFailed = 1; ///< a conversion failed or was stopped
/// Exit status of a failed run (bad arguments, unreadable input, a refused file).
constexpr int kExitFailure = 2;
/// Every conversion finished, but at least one source was damaged or ended early; its output
/// holds what could be read.
constexpr int kExitProblems = 3;

/// The lines of the help text that list the exit statuses.
const char* ExitStatusHelp();

struct Mode {
    std::string flag;  ///< the argument that selects the mode, e.g. "--print"
    std::string usage; ///< one usage line without the program name
    /// Runs the mode; returns the exit status. Writes results to standard output and errors to
    /// standard error.
    int (*run)(const std::vector<std::string>& args);
};

/// Adds a mode; returns true so that it can initialise a static object.
bool RegisterMode(const Mode& mode);
/// Every registered mode, in registration order.
const std::vector<Mode>& Modes();

} // namespace mc::cli
