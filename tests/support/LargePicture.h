#pragma once
// PNG pictures written directly (zlib), for tests that need pictures the ffmpeg program would take
// long to make: a picture that declares 16000 x 16000 pixels in a file of a megabyte.

#include <cstdint>
#include <string>

namespace mc::test {

/// A grey PNG of `width` x `height` pixels of one value (8-bit grey). 16000 x 16000 gives a file
/// of about a megabyte that decodes to a quarter gigabyte. True when written.
bool writeGreyPng(const std::string& path, int width, int height);

/// An RGB PNG of `width` x `height` pixels whose left half has the colour `left` and whose right
/// half has `right` (0xRRGGBB). True when written.
bool writeHalvesPng(const std::string& path, int width, int height, uint32_t left, uint32_t right);

} // namespace mc::test
