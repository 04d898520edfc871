#pragma once
// The demonstration effects of the encoder's frame hooks. They run on the encoder's worker
// threads and touch only the frame they are given; no widgets (QPainter on a QImage that wraps
// the frame's own memory).

#include <QImage>
#include <cstdint>

namespace mc::app {

/// One video frame handed to a hook: the pixel memory of the encoder's bitmap (not owned) and
/// the hook's in/out flags.
struct VideoHookFrame {
    uint8_t* Bits = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;        ///< bytes per row
    int BitsPerPixel = 32; ///< 32 is B,G,R,A per pixel
    int FrameNumber = 0;   ///< from 1
    int64_t PTS = 0;
    bool Update = true;    ///< in/out: the changed bitmap replaces the frame
    bool StopHook = false; ///< out: call this hook no more for this task
};

/// Frames 1 to 549 get "Video Input Hook" in red 36 pt bold at the top left; from frame 550 on
/// the hook asks to be stopped.
void VideoInputHook(VideoHookFrame& f);

/// The output hook's sequence: frame number, time stamp, pass-through, "FFEncoder" with the
/// program icon, upside down, mirrored, then stop (at frame 550). `icon` may be null.
/// Throws std::runtime_error("unsupported pixel format") when a flip or mirror meets a bitmap
/// whose pixel size is not 8, 15, 16, 24 or 32 bits.
void VideoOutputHook(VideoHookFrame& f, const QImage& icon);

/// Swaps row r with row height-1-r. Throws std::runtime_error("unsupported pixel format").
void FlipVertically(uint8_t* bits, int width, int height, int stride, int bitsPerPixel);
/// Swaps pixel x with pixel width-1-x in every row. Throws as FlipVertically.
void MirrorHorizontally(uint8_t* bits, int width, int height, int stride, int bitsPerPixel);

enum class AudioHookResult {
    Applied,           ///< the silenced side was written into the samples
    IgnoreMono,        ///< one channel: switch the hook off for the task
    UnsupportedFormat, ///< not signed 16 bit: switch the hook off for the task
};

/// Silences every other channel of one audio frame, changing sides every 5 seconds of `ptsUs`:
/// the odd channels when ptsUs / 5,000,000 is odd, the even ones otherwise. `data` holds up to 8
/// plane pointers; `sizeBytes` is the size of the frame's samples (all planes together).
/// `sampleFormat` is an AVSampleFormat number.
AudioHookResult AudioOutputHook(int64_t ptsUs, uint8_t** data, int sizeBytes, int channels,
                                int sampleFormat);

/// The message the window shows for a result that switches the hook off; empty for Applied.
const char* AudioHookMessage(AudioHookResult r);

} // namespace mc::app
