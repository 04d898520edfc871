#pragma once
// Frame sizes the video encoders take: some encoders accept only widths and heights in
// multiples of a block size (libx264 on 4:2:0 pictures: even numbers; rv10: multiples of 16).
// The converter scales a frame of another size to the nearest size they take, and the option
// dialog tells the user beforehand what a typed size becomes.

#include <cstdint>
#include <string>

namespace mc::engine {

/// The multiples an encoder needs of a frame's width and height; 1 where any size goes.
struct SizeMultiple {
    int width = 1;
    int height = 1;
};

/// What the encoder named `encoderName` (an FFmpeg encoder name such as "libx264") needs when it
/// is given pictures in `pixelFormat` (an FFmpeg pixel format name such as "yuv420p"; the chroma
/// subsampling of the format decides for the H.264/H.265 encoders). Unknown names need nothing.
SizeMultiple EncoderSizeMultiple(const std::string& encoderName, const std::string& pixelFormat);

/// The multiple of `multiple` nearest to `value` (a tie goes up; never below `multiple`);
/// `value` itself for multiples of 1 or less.
int NearestMultiple(int value, int multiple);

/// The video encoder the converter uses for an output named `outputFileName`: `requested` when
/// given (an encoder name, or a codec name such as "h264" for its first encoder), else the
/// default encoder of the output format the name's extension stands for. Empty when there is
/// none (unknown extension, a format without video, an encoder this FFmpeg lacks).
std::string VideoEncoderFor(const std::string& requested, const std::string& outputFileName);

/// The pixel format `encoderName` takes for pictures in `sourceFormat`: the source's own when the
/// encoder takes it, else the one of its formats that loses least. Empty for an unknown encoder or
/// pixel format; `sourceFormat` for encoders that do not list their formats.
std::string EncoderPixelFormat(const std::string& encoderName, const std::string& sourceFormat);

/// The largest decoded frame the converter takes from a source: no side longer than `maxSide`
/// and no more than `maxPixels` pixels. Beyond it a picture needs gigabytes to convert, or the
/// encoder refuses it only once the run has started.
struct FrameSizeLimit {
    int maxSide = 16384;
    int64_t maxPixels = int64_t(16384) * 16384;
};

/// Empty when a decoded frame of `width` x `height` pixels is within `limit` (or its size is
/// unknown: 0 or less); else the reason to refuse the source, naming the size and the limit
/// ("pictures of 20000x100 pixels, larger than the 16384x16384 pixels this program converts").
std::string FrameSizeRefusal(int width, int height, const FrameSizeLimit& limit = {});

} // namespace mc::engine
