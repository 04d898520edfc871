#pragma once
// Keys of presets and watermark items.

#include <string>

namespace mc {

/// A new key: the 32 upper-case hexadecimal digits of a freshly made random (version 4) GUID,
/// without braces or dashes. Used for preset keys and watermark item keys.
std::string GencreateKey();

} // namespace mc
