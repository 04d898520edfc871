#pragma once
// MediaFacts: what an open media file is — its container, streams, their sizes, rates, bit rates
// and rotation, and the descriptive text the option dialog shows. It reads only what the demuxer
// found when the file was opened: no packet is read, nothing is decoded.
//
// A MediaFacts is a view of a file that its owner (FFDecoder) keeps open: it never opens, closes
// or reads the file, and must not outlive it. Default-constructed it describes "nothing open".
// No FFmpeg header is pulled in by this header.
//
// Time line: every time is in microseconds on the file's own time line. kNoTime marks "unknown".

#include "SourceFacts.h"
#include "TaskOptions.h" // kNoTime

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVStream;

namespace mc::engine {

/// What the decoder knows of one video stream.
struct TVideoStreamInfo {
    int Width = 0, Height = 0;
    /// Bits per second: the stream's own figure when the file gives one, otherwise an estimate
    /// (the container's rate less its audio and other streams); 0 when nothing is known (also
    /// for cover pictures and still pictures).
    int64_t BitRate = 0;
    int64_t DurationScaled = 0; ///< stream duration in microseconds, 0 unknown
    /// Time of the stream's first frame in microseconds, on the file's time line (compare with
    /// TFileStreamInfo::StartTime), as the demuxer found it in the first packets the probe read
    /// (the stream's start time). kNoTime when the packets gave none.
    int64_t StartTime = kNoTime;
    /// Frame rate as FFmpeg guesses it from the stream's average and base rates, the rate a
    /// conversion gives its output (as SourceFacts reads it); 0/0 unknown. The option dialog
    /// counts the stream's frames with it.
    int FrameRateNum = 0, FrameRateDen = 0;
    std::string CodecName;        ///< short decoder name ("h264"), empty unknown
    int SarNum = 0, SarDen = 0;   ///< sample aspect ratio, 0/0 unknown
    bool AttachedPicture = false; ///< a cover picture of an audio file, not a moving video
    /// Turn the picture needs to be shown upright, in degrees clockwise (0, 90, 180 or 270;
    /// from the stream's display matrix, as the ffmpeg program's autorotate applies it).
    /// Frames and bitmaps are not turned.
    int Rotation = 0;
};

/// What the decoder knows of one audio stream.
struct TAudioStreamInfo {
    int SampleRate = 0;
    int Channels = 0;
    int64_t BitRate = 0;
    int64_t DurationScaled = 0; ///< microseconds, 0 unknown
    std::string CodecName;
};

/// File-level times in microseconds; kNoTime when the file does not give them.
/// One subtitle stream, as a converter sees it.
struct TSubtitleStreamInfo {
    int StreamIndex = -1;      ///< index in the file
    bool Image = false;        ///< pictures (PGS, DVD, DVB) rather than text
    std::string CodecName;     ///< short codec name ("subrip", "dvd_subtitle"), empty unknown
    std::string Language;      ///< the stream's language tag, empty when none
    std::string Title;         ///< the stream's title tag, empty when none
};

struct TFileStreamInfo {
    int64_t StartTime = kNoTime;
    int64_t Duration = kNoTime;
};

/// The turn the display matrix of `stream` asks for, in degrees clockwise within [-0.9, 359.1)
/// (a turn a hair short of a full one counts as none); 0 when the stream has no display matrix
/// or a degenerate one. The one place where a stream's rotation is read: the decoder's stream
/// information rounds it to quarter turns, a conversion's filter graph turns the picture by it.
double StreamRotation(const AVStream* stream);

class MediaFacts {
public:
    /// Nothing open: every query answers "unknown" or "absent".
    MediaFacts() = default;
    /// Facts of `fmt` (opened and probed, not owned; it must stay open while this view is used),
    /// opened from `fileName`, `fileSize` bytes long. Picks the default video and audio streams.
    MediaFacts(AVFormatContext* fmt, std::string fileName, int64_t fileSize);

    bool IsOpen() const { return m_fmt != nullptr; }
    /// The file name given when the file was opened; empty when nothing is open.
    const std::string& FileName() const { return m_fileName; }
    /// Size of the file in bytes; 0 when nothing is open.
    int64_t FileSize() const { return m_fmt ? m_fileSize : 0; }
    /// Readable multi-line description: container, duration, start, bit rate and one line per
    /// stream. Empty when nothing is open.
    std::string FileInfoText() const;
    /// Short demuxer name; FFmpeg's picture demuxers give "image2". Empty when nothing is open.
    std::string FormatName() const;
    /// Long demuxer name ("QuickTime / MOV"); empty when nothing is open.
    std::string FormatLongName() const;
    /// The conversion facts of the file (ProbeSourceFacts); all unknown when nothing is open.
    SourceFacts Facts() const;

    /// Start time and duration of the file. False (and info reset) when nothing is open.
    bool GetFileStreamInfo(TFileStreamInfo& info) const;

    /// Number of all streams / of the video streams (cover pictures included).
    int StreamCount() const;
    int VideoStreamCount() const;
    /// The video stream the ffmpeg program would pick by default (the best moving video, a
    /// cover picture only when nothing else is there); -1 absent.
    int FirstVideoStreamIndex() const { return m_fmt ? m_bestVideo : -1; }
    /// The audio stream the ffmpeg program would pick by default; -1 absent.
    int FirstAudioStreamIndex() const { return m_fmt ? m_bestAudio : -1; }
    /// Index of the first subtitle stream; -1 absent.
    int FirstSubtitleStreamIndex() const;
    /// The subtitle streams in file order (their order among the subtitle streams is the N of
    /// "0:s:N").
    std::vector<TSubtitleStreamInfo> SubtitleStreams() const;
    /// Number of audio streams.
    int AudioStreamCount() const;

    /// Fills `info` for the video stream `streamIndex`; false when that is no video stream.
    bool GetVideoStreamInfos(int streamIndex, TVideoStreamInfo& info) const;
    /// Fills `info` for the audio stream `streamIndex`; false when that is no audio stream.
    bool GetAudioStreamInfos(int streamIndex, TAudioStreamInfo& info) const;

private:
    int64_t durationUs() const;
    int64_t videoBitRate(int index) const;

    AVFormatContext* m_fmt = nullptr;
    std::string m_fileName;
    int64_t m_fileSize = 0;
    int m_bestVideo = -1, m_bestAudio = -1;
};

} // namespace mc::engine
