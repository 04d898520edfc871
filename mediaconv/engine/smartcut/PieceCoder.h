#pragma once
// PieceCoder: decodes a run of a video stream's packets and encodes the frames of a time range
// again as one closed piece (one IDR picture, no B-frames) with the encoder of the stream's
// codec (libx264, libx265) set to the source's profile, level, frame size, pixel format, sample
// aspect and colour properties. The piece carries its parameter sets in-band. H.264 pieces
// have no B-frames; H.265 pieces reorder their pictures as deeply as the source does.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVPacket;
struct AVStream;

namespace mc::engine {
struct LogJobTag;
}

namespace mc::engine::smartcut {

class PieceCoder {
public:
    /// `stream` is the source's video stream (H.264 or H.265); it must outlive the coder.
    /// `h264ParameterSetId`: the id of the piece's H.264 parameter sets (ignored for H.265).
    /// The decoder and the encoder log under `logTag` (may be null; must outlive the coder).
    PieceCoder(const AVStream* stream, int h264ParameterSetId, const LogJobTag* logTag);

    /// Decodes `feed` (packets of `stream` in decode order, the first a key frame) and encodes
    /// the frames shown in [from, to) (stream time base). Every encoded packet (start codes,
    /// times in the stream's time base) goes to `sink` in decode order; a sink that returns
    /// false ends the run with its error. `stop` is polled between packets: when it returns
    /// true the piece ends early and Run() returns false with an empty `err`. Returns the
    /// number of frames encoded through `frames`. False with `err` set on failure.
    bool Run(const std::vector<const AVPacket*>& feed, int64_t from, int64_t to,
             const std::function<bool(AVPacket*)>& sink, const std::function<bool()>& stop,
             int& frames, std::string& err);

private:
    const AVStream* m_stream;
    int m_spsId;
    const LogJobTag* m_logTag;
};

} // namespace mc::engine::smartcut
