#pragma once
// The encoder side's own log lines (adaptations, warnings, task errors): they go to FFLogger
// with the source "engine", so they reach the same receivers as FFmpeg's own messages.

#include <string>

namespace mc::engine {

/// Logs `text` at `level` (FFLogger levels: 0 quiet .. 8 trace; 4 warning, 5 info).
void engineNote(int level, const std::string& text);

} // namespace mc::engine
