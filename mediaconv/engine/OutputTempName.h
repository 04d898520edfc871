#pragma once
// The names of the temporary files a conversion writes beside its output (see OutputFile):
// made here, and recognised here when a process that ended without cleaning up left one.

#include <string>

namespace mc::engine {

/// ".<stem>.partNNNN<ext>" beside `target` with the last four digits of `number`, the stem
/// shortened (at a UTF-8 character boundary) so that the name stays within the file system's
/// limit.
std::string OutputTempName(const std::string& target, unsigned number);

/// True when `path` has the form of a temporary file that a conversion writing `target` makes
/// (".<name>.partNNNN<ext>" in the target's folder), so that one left by a process that ended
/// without cleaning up can be found and removed.
bool IsTemporaryNameOf(const std::string& path, const std::string& target);

} // namespace mc::engine
