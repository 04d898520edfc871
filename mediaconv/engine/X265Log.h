#pragma once
// libx265 writes its own messages to standard error, past the FFmpeg libraries' log callback
// (x265 has no hook for them): the engine lets it write only what the log asks for.

#include <string>

namespace mc::engine {

/// The x265 parameter list `params` (the "x265-params" text, may be empty) with a "log-level"
/// for the engine's log level `level` (0..8): none at 0, errors up to 3, warnings at 4 and 5
/// (its info lines would bypass the log), info at 6 and debug above. A list that names its own
/// log level is left as it is.
std::string X265ParamsWithLogLevel(const std::string& params, int level);

} // namespace mc::engine
