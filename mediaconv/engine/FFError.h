#pragma once
// FFmpeg's error codes as text for the engine's messages.

#include <string>

namespace mc::engine {

/// The text FFmpeg gives for the error code `code` (a negative AVERROR value), e.g. "Invalid
/// data found when processing input"; for a code FFmpeg does not know, its generic text.
std::string AvErrorText(int code);

} // namespace mc::engine
