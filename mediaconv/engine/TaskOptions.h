#pragma once
// The parsed form of one task's option texts: what the ffmpeg program would apply to one input
// and one output given the same texts. OptionParser fills these records from the texts (and
// validates every name and value against the FFmpeg libraries); Transcoder consumes them.
//
// Durations and times are microseconds; kNoTime marks "not given".

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mc::engine {

constexpr int64_t kNoTime = INT64_MIN; // same value as AV_NOPTS_VALUE

/// An ordered list of name/value pairs; a later entry with the same name replaces an earlier one
/// when it is turned into an AVDictionary.
using OptionList = std::vector<std::pair<std::string, std::string>>;

enum class StreamKind { Video = 0, Audio = 1, Subtitle = 2 };

/// Options of one input file (the text given to AddTask).
struct InputSpec {
    std::string fileName;
    std::string forceFormat;          ///< -f: demuxer name, empty = probe
    int64_t seekUs = kNoTime;         ///< -ss: seek; output starts exactly at this point
    int64_t durationUs = kNoTime;     ///< -t on the input
    OptionList formatOptions;         ///< demuxer / AVFormatContext AVOptions
    OptionList decoderOptions[3];     ///< codec AVOptions for decoders, per StreamKind
    bool streamDisabled[3] = {false, false, false}; ///< -vn / -an / -sn given as input options
};

/// Options that apply to the output streams of one kind.
struct StreamSpec {
    bool disabled = false;            ///< -vn / -an / -sn
    std::string encoder;              ///< -c:x / -xcodec: encoder name or "copy"; empty = container default
    std::string codecTag;             ///< -tag:x
    OptionList encoderOptions;        ///< codec AVOptions (b, g, qmin, maxrate, preset, threads, strict ...)
    int maxMuxingQueueSize = 128;     ///< -max_muxing_queue_size (packets)
};

/// Options of one output file (the text given to SetOutput).
struct OutputSpec {
    std::string fileName;
    std::string format;               ///< -f: muxer name; empty = guessed from fileName
    int64_t durationUs = kNoTime;     ///< -t on the output
    int64_t startUs = kNoTime;        ///< -ss on the output (decode and drop until then)
    StreamSpec streams[3];            ///< per StreamKind

    // Video
    std::string filterGraph;          ///< -vf, as given (may hold [in]/[out] labels)
    int width = 0, height = 0;        ///< -s; 0 = source size
    int frameRateNum = 0, frameRateDen = 0;  ///< -r; 0 = source rate
    int aspectNum = 0, aspectDen = 0;         ///< -aspect; 0 = keep
    std::string pixelFormat;          ///< -pix_fmt

    // Audio
    int channels = 0;                 ///< -ac; 0 = source
    int sampleRate = 0;               ///< -ar; 0 = source
    std::string sampleFormat;         ///< -sample_fmt
    int volume = 256;                 ///< -vol (256 = unchanged)

    OptionList muxerOptions;          ///< muxer / AVFormatContext AVOptions (packetsize, muxrate ...)
    OptionList scalerOptions;         ///< sws AVOptions
    OptionList resamplerOptions;      ///< swr AVOptions

    /// Notes for the log about options that were accepted but changed or expanded
    /// (e.g. the expansion of -target). Not errors.
    std::vector<std::string> notes;
};

} // namespace mc::engine
