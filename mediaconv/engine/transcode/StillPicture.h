#pragma once
// StillPicture: a picture that a filter graph lays over the video (a watermark), read by the task
// itself instead of by FFmpeg's movie source. The movie source opens, probes and decodes its file
// inside the graph's set-up, where no stop reaches it, and hands the graph the picture at its full
// size; a picture of 16000x16000 pixels then costs a minute and a gigabyte before the stop is
// seen. Here the steps (the open, each read, the decode, the shrinking) run on a thread of their
// own with the stop asked between them, and the task stops waiting for that thread as soon as
// its stop comes (the thread then ends by itself and frees what it made). A picture larger than
// the frame is shrunk once. Internal to the engine.

#include <functional>
#include <string>

struct AVFrame;

namespace mc::engine {

enum class PictureStep {
    Done,
    NotAStill, ///< the file is no single still picture: left to the movie source
    Stopped,   ///< the stop was asked for
    Failed,    ///< the file cannot be read (`err` says why)
};

/// Reads the one picture of the still-picture file `fileName` (a file that one of FFmpeg's
/// picture demuxers reads: PNG, JPEG, BMP ...) through the file protocol only, as the movie
/// source would read it, and gives it decoded in `*frame` (the caller frees it with
/// av_frame_free) with its time stamp at 0. `stop` is asked every 50 ms while the steps run;
/// Stopped as soon as it says yes. NotAStill for a video, an animation or a file with more than
/// one stream.
PictureStep ReadStillPicture(const std::string& fileName, const std::function<bool()>& stop,
                             AVFrame** frame, std::string& err);

/// Shrinks `*frame` (keeping its proportions, bicubic, into RGBA) when it is wider than `maxW` or
/// higher than `maxH`, in one pass (`stop` asked every 50 ms while it runs); a picture that fits
/// is left as it is. On Done `*frame` may be a new frame (the old one freed); on Stopped or
/// Failed it is unchanged.
PictureStep ShrinkPicture(AVFrame** frame, int maxW, int maxH, const std::function<bool()>& stop,
                          std::string& err);

} // namespace mc::engine
