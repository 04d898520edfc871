#pragma once
// The check of a finished output before it counts as done: the file is opened again and the
// length of its longest audio or video stream (and, for video, the frame count the container
// states, where it states one) is compared with the length the conversion was to give.

#include <cstdint>
#include <string>

namespace mc::engine {

/// What the check found in the file at `path`, which a conversion was to make `expectedUs`
/// microseconds long. Empty when the output is long enough, when nothing can be told (no length
/// expected, a still picture, a format without times) or when the file cannot be opened (the
/// conversion itself reports such failures). Otherwise the shortfall, worded
/// "The output is only 4.7 s long, 10.0 s were expected" (or "... holds only 117 of 250 video
/// frames ..."). A shortfall counts when more than one frame and more than 1 % are missing.
std::string OutputShortfall(const std::string& path, int64_t expectedUs);

} // namespace mc::engine
