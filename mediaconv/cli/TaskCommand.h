#pragma once
// The one-task mode of mediaconv-cli:
//   mediaconv-cli --input-options TEXT --output-options TEXT --output FILE SOURCE
// runs exactly one conversion with these FFmpeg option texts, shows its progress and returns
// the exit status: 0 only when the output was written completely. An existing FILE is refused
// unless --overwrite is given; it is replaced only when the conversion succeeded (a stopped run
// keeps it and puts its part beside it under a numbered name). A file that appears at FILE during
// the run is never replaced without --overwrite.

#include "CliOptions.h"

namespace mc::cli {

/// Runs the one-task mode. Usage errors and refused options return kExitFailure (2); a failed
/// or stopped conversion returns 1.
int RunTaskCommand(const CliArgs& args);

} // namespace mc::cli
