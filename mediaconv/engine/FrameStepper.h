#pragma once
// FrameStepper: walks through the frames of one video stream of an open file — the next frame,
// the frame before, the key frame or the exact frame at a time — and turns the current frame into
// a picture. It is the moving part of the decoder; what the file is lives in MediaFacts.
//
// The stepper reads a file its owner (FFDecoder) keeps open and never closes it; it must not
// outlive it. Not thread-safe: one object is used from one thread at a time. No FFmpeg header is
// pulled in by this header.
//
// Time line: every time is in microseconds on the file's own time line (the presentation time
// stamps the demuxer reports, not made relative to the first frame). kNoTime marks "unknown".

#include "TaskOptions.h" // kNoTime

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;

namespace mc::engine {

/// A 32-bit picture: B,G,R,A bytes per pixel, rows of Stride bytes, top row first (the memory
/// layout of QImage::Format_RGB32 / ARGB32 on little-endian machines). Alpha is always 255.
struct TBitmap32 {
    int Width = 0, Height = 0;
    int Stride = 0;
    std::vector<uint8_t> Pixels;
};

enum TSeekFlag : int { sfBackward = 1, sfAny = 2 };

class FrameStepper {
public:
    /// Steps through `fmt` (opened and probed, not owned), opened from `fileName` (for messages).
    /// `defaultVideo` is the video stream used when a call names none (-1: the file has none).
    /// Before each read the stepper sets `*deadline` (read by the file's interrupt callback) to
    /// the time after which the read is given up; `deadline` must outlive the stepper.
    FrameStepper(AVFormatContext* fmt, std::string fileName, int defaultVideo,
                 std::chrono::steady_clock::time_point* deadline);
    ~FrameStepper();
    FrameStepper(const FrameStepper&) = delete;
    FrameStepper& operator=(const FrameStepper&) = delete;

    /// Text of the last failure; empty when there was none.
    const std::string& LastError() const;
    /// Whether anything was read from the file or sought in it since the stepper was made.
    bool ReadSinceOpen() const;

    /// Decodes the next frame of the video stream (-1: the default video stream; another index
    /// must name a video stream and switches to it). False at the end of the stream or on error;
    /// the frame shown before stays current then.
    bool Decode(int streamIndex = -1);
    /// Steps back to exactly the frame before the current one (also across a key frame): uses
    /// the frames it keeps of the current run, otherwise seeks back to an earlier key frame and
    /// decodes forward. False when the current frame is the first one or there is no current
    /// frame. After it, Decode() gives the frame that was current before.
    bool DecodePrevious(int streamIndex = -1);
    /// Positions the stepper near `timeUs` (see FFDecoder::Seek for the flags). Works on files
    /// without video too (demuxer position only). False when the file cannot seek.
    bool Seek(int64_t timeUs, int flags);
    /// How a jump ended.
    enum class Jump { Reached, Overtaken, Failed };
    /// Makes current the frame a jump to `timeUs` asks for: the first frame at or after it
    /// (`atOrAfter`) or the frame shown at it (the last frame at or before it); for 0 or less the
    /// stream's first frame, beyond the end the last frame. Frames it keeps answer at once; a
    /// target ahead in the same group of pictures is decoded on to; otherwise it seeks to the key
    /// frame at or before the target and decodes forward, converting none of the frames before
    /// it. Once, when the answer is not at hand, the nearest decoded frame (the key frame after
    /// a seek) is made current and `nearPicture` is called (may be empty); `stop` (may be empty)
    /// is asked between frames, and when it says true the walk ends with Overtaken, the nearest
    /// frame current. After Reached, Decode() and DecodePrevious() step from the
    /// answer, the frames kept around it free of cost. Failed sets LastError().
    Jump JumpTo(int64_t timeUs, bool atOrAfter, const std::function<void()>& nearPicture,
                const std::function<bool()>& stop);
    /// Time stamp (us) of the current frame; kNoTime when no frame has been decoded.
    int64_t FramePTS() const;
    /// Converts the current frame into `bmp` at the frame's own size. False when there is no
    /// frame or it cannot be converted; `bmp` is left unchanged then.
    bool CopyToBitmap(TBitmap32& bmp) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mc::engine
