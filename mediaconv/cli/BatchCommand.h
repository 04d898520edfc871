#pragma once
// The batch mode of mediaconv-cli:
//   mediaconv-cli --presets FILE [--preset KEY] SOURCE...
// builds every source's options from the preset as --print does, runs all sources as one batch
// (all at once, as the main window's Start does), prints a progress line per task about every
// second and a final line per task. Exit status 0 only when every task finished without error.
// Ctrl-C (SIGINT) or SIGTERM stops the batch cleanly: the outputs are closed as valid, shorter
// files. With --print among the arguments the --print mode runs instead.

#include <string>
#include <vector>

namespace mc::cli {

int RunBatchCommand(const std::vector<std::string>& args);

} // namespace mc::cli
