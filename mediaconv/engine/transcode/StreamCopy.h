#pragma once
// StreamCopy: the copy stage of a run (see Pipeline.h). An output stream whose encoder is "copy"
// takes the packets of its source stream as they are: no decoder, filter graph or encoder is
// opened for it. The stage sets the output stream up from the source stream's parameters (codec
// parameters, codec tag where the container agrees, time base, side data, aspect, rates) as the
// ffmpeg program does, and hands each packet to the muxer (Muxer::write) with its time stamps
// moved to the output's start and, for audio, made continuous in samples. The bit-stream filters
// a container needs (ADTS to MP4, Annex B to MP4 and back) are added by libavformat itself
// (AVFMT_FLAG_AUTO_BSF).
//
// Task thread only.

#include "RunContext.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>
#include <vector>

namespace mc::engine {

class Muxer;

/// Why `out` cannot copy its stream of `kind`: the first option that needs decoded frames on
/// that stream (named as typed on the ffmpeg command line), or a hook of `hooks` that would run
/// on its frames; empty when the stream can be copied. Call only for a kind whose encoder is
/// "copy".
std::string CopyOptionRefusal(const OutputSpec& out, StreamKind kind,
                              const TranscodeHooks* hooks = nullptr);
/// Why the container `ofmt` cannot hold a copied stream of codec `codecId` (AVCodecID); empty
/// when it can, or when libavformat cannot tell (the muxer then decides at its header).
std::string CopyContainerRefusal(const AVOutputFormat* ofmt, int codecId, StreamKind kind);

/// The copy state of one output stream (the ffmpeg program's time-stamp bookkeeping of its
/// source stream, in microseconds).
struct CopiedStream {
    const AVStream* source = nullptr;
    AVStream* st = nullptr;
    bool started = false;  // a packet was written (the first one was a key frame)
    bool sawFirst = false; // a packet was seen
    int64_t dtsUs = 0;     // decode time of the current packet
    int64_t nextDtsUs = AV_NOPTS_VALUE;
    int64_t rescaleDeltaLast = AV_NOPTS_VALUE; // of the audio time stamps
    int64_t packets = 0;                       // packets written
};

class StreamCopy {
public:
    StreamCopy(RunContext& ctx, Muxer& muxer) : m_ctx(ctx), m_muxer(muxer) {}
    ~StreamCopy();
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;

    /// Sets up the next output stream (ctx.outputs.back(), muxer stream `st`) as a copy of
    /// `source` for the container `ofmt`. False with ctx.error set (out of memory).
    bool add(const AVStream* source, AVStream* st, const AVOutputFormat* ofmt);
    /// The output stream that copies source stream `index`, -1 none.
    int outputOf(int index) const;
    /// Tells the muxer that every copied stream is ready (its parameters are final). Call once,
    /// after the output file is open. False with ctx.error set when the header fails.
    bool ready();
    /// One packet of the source stream of `output` (the caller keeps it; its times are the
    /// demuxer's, moved by the input offset): skipped before the output's start and until the
    /// first key frame, ends the stream at the recording time, else written with its times moved
    /// to the output's start. True also for a skipped packet; false with ctx.error set when the
    /// muxer fails.
    bool write(int output, const AVPacket* pkt);
    /// Packets of a copied video stream, for the progress report.
    void progress(TranscodeProgress& p) const;

private:
    void track(CopiedStream& c, const AVPacket* pkt);

    RunContext& m_ctx;
    Muxer& m_muxer;
    std::vector<std::unique_ptr<CopiedStream>> m_streams; // per output stream, null unless copied
    AVPacket* m_packet = nullptr;
};

} // namespace mc::engine
