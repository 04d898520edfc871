#pragma once
// SourceFacts: what the conversion side needs to know of a source that is open and probed, read
// by one routine from the open file, so that the decoder (which shows the file), the option
// parser (which decides a -target norm and which streams an output gets) and the transcoder
// (which checks and runs the task) all see the same facts.

#include "TaskOptions.h"

#include <cstdint>
#include <string>

struct AVFormatContext;

namespace mc::engine {

struct SourceFacts {
    int64_t durationUs = kNoTime; ///< container duration; kNoTime unknown
    int64_t startUs = kNoTime;    ///< container start time; kNoTime unknown
    /// Frame rate of the video stream FFmpeg ranks best, as FFmpeg guesses it from the stream's
    /// average and base rates (the rate a conversion gives its output); 0/0 unknown or no video.
    int frameRateNum = 0, frameRateDen = 0;
    /// Size of the pictures of that video stream as the file declares it; 0x0 unknown or no video.
    int width = 0, height = 0;
    bool hasVideo = false, hasAudio = false, hasSubtitle = false;
    /// Codec (AVCodecID) of the video and audio streams FFmpeg ranks best and of the first
    /// subtitle stream, by StreamKind; 0 none.
    int codecId[3] = {0, 0, 0};
    std::string formatName; ///< short demuxer name; empty unknown
};

/// The facts of the open, probed file `ic` (not read from; nothing is changed). With `input`,
/// the kinds of stream its options leave out (-vn, -an) count as absent. `ic` null: all unknown.
SourceFacts ProbeSourceFacts(AVFormatContext* ic, const InputSpec* input = nullptr);

} // namespace mc::engine
