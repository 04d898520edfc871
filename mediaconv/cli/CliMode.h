#pragma once
// The run modes of mediaconv-cli. Each mode lives in its own source file and registers itself
// with a static object:
//
//     static const bool registered = mc::cli::RegisterMode(
//         {"--print", kPrintMode, "print", "--presets FILE [--preset KEY] --print SOURCE...",
//          &RunPrint});
//
// main() parses the command line once (CliOptions.h), picks the mode whose option is given
// (--list-presets, then --print, --output, --presets), checks that every option given applies
// to it and hands it the parsed arguments.

#include "CliOptions.h"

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

struct Mode {
    std::string flag;  ///< the option that selects the mode, e.g. "--print"
    unsigned bit;      ///< its ModeBits value
    std::string name;  ///< how messages name it, e.g. "--print"
    std::string usage; ///< one usage line without the program name
    /// Runs the mode; returns the exit status. Writes results to standard output and
    /// messages to standard error.
    int (*run)(const CliArgs& args);
};

/// Adds a mode; returns true so that it can initialise a static object.
bool RegisterMode(const Mode& mode);
/// Every registered mode, in the order in which they are chosen.
const std::vector<Mode>& Modes();

/// Writes "mediaconv-cli: MESSAGE" to standard error and returns kExitFailure.
int Fail(const std::string& message);

} // namespace mc::cli
