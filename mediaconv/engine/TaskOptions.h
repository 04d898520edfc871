#pragma once
// The parsed form of one task's option texts: what the ffmpeg program would apply to one input
// and one output given the same texts. OptionParser fills these records from the texts (and
// validates every name and value against the FFmpeg libraries); Transcoder consumes them.
//
// Durations and times are microseconds; kNoTime marks "not given".
//
// Codec option lists hold the option names without stream specifier ("b", "preset", "threads")
// and with a/v/s prefixes resolved ("-vstrict -2" is "strict" in the video list). A list holds
// every codec option given for that stream kind, also private options of encoders that may not
// be the one used; apply them as the ffmpeg program does (generic options by their media-type
// flags, private options only when the encoder has them) and warn about those that no stream
// used. Within one list a name occurs once: the later setting replaced the earlier.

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

    int64_t stopUs = kNoTime;         ///< -to on the input (ignored when -t is given)
    int64_t seekFromEofUs = kNoTime;  ///< -sseof (negative, relative to the end)
    int64_t tsOffsetUs = 0;           ///< -itsoffset
    bool accurateSeek = true;         ///< -accurate_seek / -noaccurate_seek
    int streamLoop = 0;               ///< -stream_loop
    double readRate = 0;              ///< -re (1.0) / -readrate; 0 = as fast as possible
    std::string decoders[3];          ///< -c:x / -xcodec on the input: decoder names (resolved)
    std::string codecTag[3];          ///< -tag:x on the input
    int frameRateNum = 0, frameRateDen = 0; ///< -r on the input: forced frame rate, 0 = none
    int width = 0, height = 0;        ///< -s on the input (raw formats)
    std::string pixelFormat;          ///< -pix_fmt on the input (raw formats)
    int channels = 0;                 ///< -ac on the input (raw formats)
    int sampleRate = 0;               ///< -ar on the input (raw formats)
    std::string sampleFormat;         ///< -sample_fmt on the input
    std::string channelLayout;        ///< -ch_layout / -channel_layout on the input
    bool autorotate = true;           ///< -autorotate / -noautorotate
    std::vector<std::string> notes;   ///< notes for the log (deprecated or ignored options)
};

/// Options that apply to the output streams of one kind.
struct StreamSpec {
    bool disabled = false;            ///< -vn / -an / -sn
    std::string encoder;              ///< -c:x / -xcodec: encoder name (resolved, e.g. "h264"
                                      ///< gives "libx264") or "copy"; empty = container default
    std::string codecTag;             ///< -tag:x, as given
    OptionList encoderOptions;        ///< codec AVOptions (b, g, qmin, maxrate, preset, threads, strict ...)
    int maxMuxingQueueSize = 128;     ///< -max_muxing_queue_size (packets)
    int muxingQueueDataThreshold = 50 * 1024 * 1024; ///< -muxing_queue_data_threshold (bytes)
    double qscale = -1;               ///< -q / -qscale / -aq; < 0 = not given
    int64_t maxFrames = -1;           ///< -frames:x / -vframes / -aframes; < 0 = no limit
    std::string bitstreamFilters;     ///< -bsf:x
    std::string disposition;          ///< -disposition:x
};

/// One -map of an output: streams of the task's only input (file 0), by kind and place.
struct StreamMap {
    int kind = -1;        ///< StreamKind as int; -1 for streams of every kind ("-map 0", "-map 0:3")
    int ordinal = -1;     ///< with a kind: place among that kind's streams; -1 all of them
    int index = -1;       ///< without a kind: the stream's index in the file; -1 all streams
    bool optional = false; ///< "?" at the end: a stream that is not there is no error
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

    // Further options of the ffmpeg program.
    int64_t stopUs = kNoTime;         ///< -to on the output (ignored when -t is given)
    int64_t limitFileSize = 0;        ///< -fs in bytes; 0 = none
    bool shortest = false;            ///< -shortest
    bool bitexact = false;            ///< -bitexact
    std::string audioFilterGraph;     ///< -af, as given
    /// Filters the engine adds after -af to the audio of one source stream (by its index in the
    /// input): the loudness normalisation of each track.
    std::vector<std::pair<int, std::string>> audioFiltersOfInput;
    std::string channelLayout;        ///< -ch_layout / -channel_layout
    std::string forceKeyFrames;       ///< -force_key_frames (video)
    std::string videoSyncMode;        ///< -fps_mode / -vsync: cfr, vfr, passthrough, drop, auto; empty = auto
    int audioSyncMethod = 0;          ///< -async
    bool copyTs = false;              ///< -copyts
    bool startAtZero = false;         ///< -start_at_zero
    int filterThreads = 0;            ///< -filter_threads; 0 = automatic
    std::string vaapiDevice;          ///< -vaapi_device: render node of the hwupload filters
    /// The engine's own two-pass encode of the video (no option sets these): pass 1 writes what
    /// the encoder gives out (stats_out) into videoPassStats, pass 2 gives it back (stats_in).
    int videoPass = 0;
    std::string videoPassStats;
    double muxMaxDelay = 0.7;         ///< -muxdelay, seconds
    double muxPreload = 0;            ///< -muxpreload, seconds (-target vcd sets 0.44)
    std::string target;               ///< -target as given ("pal-dvd" ...); its expansion is applied
    OptionList metadata;              ///< -metadata key=value (file level)
    /// -map, in the order given: the output's streams are these (none: one stream of each kind
    /// chosen as the ffmpeg program chooses them).
    std::vector<StreamMap> maps;
    /// A picture subtitle track drawn onto the video (TOutputOptions::BurnSubtitleTrack): its
    /// place among the subtitle streams, -1 none; the run finds its stream index.
    int burnSubtitlePlace = -1;
    int burnSubtitleStream = -1;

    // What the end of the run does when a file exists at fileName by then (TOutputOptions).
    bool overwrite = true;        ///< a finished run replaces an existing regular file
    bool numberWhenTaken = false; ///< otherwise the output takes the next free numbered
                                  ///< name instead of failing
};

} // namespace mc::engine
