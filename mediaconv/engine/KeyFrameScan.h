#pragma once
// KeyFrameScan: where the key frames of a video stream are, read from the packets' key flags
// without decoding. A copy of the stream can only start at a key frame, so the clip cutter
// shows them while the video is copied.
//
// No FFmpeg header is pulled in by this header.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVFormatContext;

namespace mc::engine {

/// Reads the packets of `fmt` (opened and probed, not owned) from where it stands to its end and
/// appends to `times` the presentation time (us, the file's own time line; the decode time when
/// a packet has none) of every key packet of the video stream `stream` that is shown (not one
/// the demuxer marks as discarded, before an edit list's start), then sorts `times`.
/// The other streams are discarded meanwhile (their packets are skipped unread where the demuxer
/// can); the streams' discard settings are restored. The video's own packets are all read: MP4's
/// demuxer, told to skip the packets that are not key frames, gives the others wrong time stamps.
/// Before each read `*deadline` is set to the time after which the file's interrupt callback
/// gives the read up. `stop` (may be empty) is asked between packets; when it says true the scan
/// ends and returns false with the key frames found so far, `error` empty. Returns false with
/// `error` set when `stream` is not a video stream or a read fails other than at the end.
bool ScanKeyFramePackets(AVFormatContext* fmt, int stream,
                         std::chrono::steady_clock::time_point* deadline,
                         const std::function<bool()>& stop, std::vector<int64_t>& times,
                         std::string& error);

/// The last of the sorted `keyFrames` at or before `time`; `time` itself when `keyFrames` is
/// empty or `time` lies before the first of them (nothing earlier to start from).
int64_t KeyFrameAtOrBefore(const std::vector<int64_t>& keyFrames, int64_t time);

} // namespace mc::engine
