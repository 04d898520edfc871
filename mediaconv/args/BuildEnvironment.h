#pragma once
// What the argument builder asks of the world: processor count, the encoders the FFmpeg
// libraries offer, whether a file exists, what lies at an output path, and the font of text
// watermarks. Tests pass their own implementation to fix each answer; the program passes a
// RealBuildEnvironment.

#include <string>

namespace mc {

/// The hardware H.264 encoder the machine offers for "QSV", as the engine found it by a test
/// encode (engine/HardwareEncoders.h).
struct HardwareVideoChoice {
    std::string encoder; ///< "h264_vaapi", "h264_nvenc", "h264_qsv"; empty: none works
    std::string device;  ///< the VAAPI render node ("/dev/dri/renderD128"); empty otherwise
    std::string note;    ///< without an encoder: what was tried and why none is used
};

/// What lies at a path, seen without following a symbolic link at its end.
enum class EntryKind {
    None,        ///< nothing: the name is free
    RegularFile, ///< a regular file (not a link to one)
    Other        ///< a folder, a symbolic link (dangling or not), a FIFO, a socket or a device
};

/// Whether a muxer can hold a codec (avformat_query_codec).
enum class CodecFit {
    Fits,
    DoesNotFit,
    Unknown ///< the muxer does not say, or the muxer or the codec is not known
};

class BuildEnvironment {
public:
    virtual ~BuildEnvironment() = default;

    /// Number of logical processors the operating system reports (at least 1).
    virtual int LogicalProcessorCount() const = 0;
    /// True when the FFmpeg libraries have an encoder of this name.
    virtual bool EncoderExists(const std::string& name) const = 0;
    /// True when `path` names an existing file, or a link to one; a folder does not count.
    virtual bool FileExists(const std::string& path) const = 0;
    /// What lies at `path` itself (a link is not followed). The default answers from
    /// FileExists, for environments that know only files.
    virtual EntryKind EntryAt(const std::string& path) const {
        return FileExists(path) ? EntryKind::RegularFile : EntryKind::None;
    }
    /// True when `a` and `b` name one existing file (links followed; another name or a hard
    /// link of the same file counts). The default compares the texts.
    virtual bool SameFile(const std::string& a, const std::string& b) const { return a == b; }
    /// Whether the muxer of an output format can hold `codec`: a codec's short name ("h264", for
    /// a stream copied as it is) or an encoder's name ("libx264", for what it makes). `muxer` is
    /// the forced "-f" name, or empty to take the muxer the ending of `name` chooses (an output
    /// name, or the ending alone: ".mp4"). The default knows nothing: Unknown.
    virtual CodecFit FormatHoldsCodec(const std::string& muxer, const std::string& name,
                                      const std::string& codec) const {
        (void)muxer, (void)name, (void)codec;
        return CodecFit::Unknown;
    }
    /// The encoder the engine takes for a format when no "-c:v"/"-c:a" names one ("libx264" for
    /// ".mp4" video); empty when unknown. `muxer` and `nameEnding` as FormatHoldsCodec takes them.
    virtual std::string FormatDefaultEncoder(const std::string& muxer,
                                             const std::string& nameEnding, bool video) const {
        (void)muxer, (void)nameEnding, (void)video;
        return {};
    }
    /// The hardware H.264 encoder that works on this machine (found on first use). The default
    /// has none.
    virtual HardwareVideoChoice HardwareH264() const {
        return {{}, {}, "No hardware H.264 encoder was tried"};
    }
    /// Font file (plain path, not escaped) for text watermarks; empty lets the drawing filter use
    /// its own default font.
    virtual std::string DrawTextFontFile() const = 0;
};

} // namespace mc
