#pragma once
// FFDecoder: opens one media file for probing and steps through the frames of its video stream.
// It owns the open file; what the file is comes from its MediaFacts, walking its frames from its
// FrameStepper.
//
// Used by the job list (probing: duration, size), by the option dialog's clip cutter (frame
// preview, stepping forward and back, seeking) and by the command-line front end. Not thread-safe:
// one object is used from one thread at a time. No Qt, FFmpeg stays behind a private
// implementation so that including this header pulls in no FFmpeg headers.
//
// Time line: every time is in microseconds on the file's own time line (the presentation time
// stamps the demuxer reports, not made relative to the first frame). kNoTime marks "unknown".

#include "FrameStepper.h"
#include "MediaFacts.h"
#include "SourceFacts.h"
#include "TaskOptions.h" // kNoTime

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mc::engine {

class OpenedSource;

class FFDecoder {
public:
    FFDecoder();
    ~FFDecoder();
    FFDecoder(const FFDecoder&) = delete;
    FFDecoder& operator=(const FFDecoder&) = delete;

    /// Demuxer name to force (as "-f" of the ffmpeg program) for the next LoadFile; empty probes.
    std::string ForceFormat;

    /// Opens `path` (UTF-8) and reads its stream information; a file opened before is closed
    /// first. Only regular files are accepted. Returns false with LastErrMsg() set when the file
    /// is missing, a folder, empty, not media, or FFmpeg cannot read it. Never blocks for long:
    /// probing is bounded in time.
    bool LoadFile(const std::string& path);
    /// Closes the open file (nothing happens when none is open). Keeps LastErrMsg().
    void CloseFile();
    /// Closes the file as CloseFile() does but hands its open over when nothing was read from
    /// it since LoadFile (no Decode, Seek or stepping): a conversion task can then read it
    /// without opening and probing it again (FFEncoder::AddTask). Null when nothing is open or
    /// the file was read from.
    std::unique_ptr<OpenedSource> TakeOpenedSource();
    /// Text of the last failure of any operation; empty when there was none.
    const std::string& LastErrMsg() const;
    bool IsOpen() const;

    /// Path given to the successful LoadFile; empty when nothing is open.
    std::string FileName() const;
    /// Size of the open file in bytes; 0 when nothing is open.
    int64_t FileSize() const;
    /// Readable multi-line description: container, duration, start, bit rate and one line per
    /// stream. Empty when nothing is open.
    std::string FileInfoText() const;
    /// Short demuxer name ("mov,mp4,m4a,3gp,3g2,mj2", "avi" ...). Still pictures read by one of
    /// FFmpeg's picture demuxers give "image2". Empty when nothing is open.
    std::string FormatName() const;
    /// Long demuxer name ("QuickTime / MOV"); empty when nothing is open.
    std::string FormatLongName() const;

    /// What the open file is (a view that lives as long as the file stays open).
    const MediaFacts& File() const;
    /// The conversion facts of the open file (ProbeSourceFacts), the same a conversion task
    /// reads from it; all unknown when nothing is open.
    SourceFacts Facts() const;

    /// Start time and duration of the open file. False (and info reset) when nothing is open.
    bool GetFileStreamInfo(TFileStreamInfo& info) const;
    TFileStreamInfo FileStreamInfo() const;

    /// Number of all streams / of the video streams (cover pictures included) of the open file.
    int StreamCount() const;
    int VideoStreamCount() const;
    /// The video stream the decoder shows: the one the ffmpeg program would pick by default
    /// (the best moving video, a cover picture only when nothing else is there). -1 absent.
    int FirstVideoStreamIndex() const;
    /// The audio stream the ffmpeg program would pick by default; -1 absent.
    int FirstAudioStreamIndex() const;
    /// Index of the first subtitle stream; -1 absent.
    int FirstSubtitleStreamIndex() const;

    /// Fills `info` for the video stream `streamIndex`; false when that is no video stream.
    bool GetVideoStreamInfos(int streamIndex, TVideoStreamInfo& info) const;
    bool FirstVideoStreamInfo(TVideoStreamInfo& info) const;
    /// Fills `info` for the audio stream `streamIndex`; false when that is no audio stream.
    bool GetAudioStreamInfos(int streamIndex, TAudioStreamInfo& info) const;

    /// Decodes the next frame of the video stream (-1: FirstVideoStreamIndex(); another index
    /// must name a video stream and switches to it). False at the end of the stream or on error;
    /// the frame shown before stays current then.
    bool Decode(int streamIndex = -1);
    /// Steps back to exactly the frame before the current one (also across a key frame): uses
    /// the frames it keeps of the current run, otherwise seeks back to an earlier key frame and
    /// decodes forward. False when the current frame is the first one or there is no current
    /// frame. After it, Decode() gives the frame that was current before.
    bool DecodePreviousFrame(int streamIndex = -1);
    /// Positions the decoder near `timeUs` (file time line). The current frame stays until the
    /// next Decode():
    ///  - 0 or sfBackward: the next Decode() gives the last key frame at or before timeUs (the
    ///    first key frame when timeUs lies before it);
    ///  - sfAny (alone or with sfBackward): the next Decode() gives exactly the frame shown at
    ///    timeUs: the last frame whose time stamp is at or before timeUs (the first frame when
    ///    timeUs lies before it, the last when beyond the end).
    /// Works on files without video too (demuxer position only). False when the file cannot seek.
    bool Seek(int64_t timeUs, int flags);
    /// The frame a jump to `timeUs` asks for; see FrameStepper::JumpTo. Failed sets LastErrMsg().
    FrameStepper::Jump JumpTo(int64_t timeUs, bool atOrAfter,
                              const std::function<void()>& nearPicture = {},
                              const std::function<bool()>& stop = {});
    /// The presentation times (us, file time line) of the key frames of the video stream
    /// `streamIndex` (-1: FirstVideoStreamIndex()), sorted, read from the packets' key flags
    /// without decoding (see ScanKeyFramePackets). Reads a file just loaded (nothing read from it
    /// yet) to its end and then closes it. `stop` (may be empty) is asked between packets and ends
    /// the scan early. False when stopped, or with LastErrMsg() set when the file was read from
    /// before, the stream is not a video stream or a read fails; `times` holds what was found.
    bool KeyFrameTimes(std::vector<int64_t>& times, int streamIndex = -1,
                       const std::function<bool()>& stop = {});
    /// Time stamp (us) of the current frame; kNoTime when no frame has been decoded.
    int64_t FramePTS() const;
    /// Converts the current frame into `bmp` at the frame's own size. False when there is no
    /// frame or it cannot be converted; `bmp` is left unchanged then.
    bool CopyToBitmap(TBitmap32& bmp) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// decoder.Facts(): what the option parser needs to know of the file `decoder` has open.
SourceFacts SourceFactsFromDecoder(const FFDecoder& decoder);

} // namespace mc::engine
