#pragma once
// The batch mode of mediaconv-cli:
//   mediaconv-cli --presets FILE [--preset KEY] SOURCE...
// builds every source's options from the preset as --print does, runs all sources as one batch
// (all at once, as the main window's Start does), prints a progress line per task about every
// second and a final line per task. Exit status 0 only when every task finished without error.
// Ctrl-C (SIGINT) or SIGTERM stops the batch cleanly: the outputs are closed as valid, shorter
// files. --jobs N runs at most N conversions at once.

#include "CliOptions.h"

namespace mc::cli {

int RunBatchCommand(const CliArgs& args);

} // namespace mc::cli
