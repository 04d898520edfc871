#pragma once
// Decoders: the decode stage of a run (see Pipeline.h). One decoder per source stream that an
// output takes; it fills in the decoded frames' time stamps as the ffmpeg program does, runs the
// video input hook, and hands each frame to the filter stage (FilterGraphs::send) and each
// subtitle to its encoder (Encoders::subtitle).
//
// Task thread only.

#include "HookPicture.h"
#include "RunContext.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <vector>

namespace mc::engine {

class FilterGraphs;
class Encoders;

/// The output of a source stream whose subtitles are drawn onto the video (SubtitleOverlay).
constexpr int kBurnedSubtitle = -2;

/// One source stream and, when an output takes it, its decoder.
struct InStream {
    AVStream* st = nullptr;
    AVCodecContext* dec = nullptr;
    StreamKind kind = StreamKind::Video;
    int output = -1; // the output stream it feeds, -1 none, kBurnedSubtitle the video's picture
    int64_t nextPts = AV_NOPTS_VALUE; // predicted pts of the next frame, stream time base
    int64_t filterInRescaleDeltaLast = AV_NOPTS_VALUE;
    int64_t prevPktPts = AV_NOPTS_VALUE;
    AVRational guessedRate{0, 1};
    int hookFrame = 0;
    bool hookStopped = false;
    std::unique_ptr<HookPicture> hookPicture; // of the video input hook, made on first use
};

class Decoders {
public:
    Decoders(RunContext& ctx, FilterGraphs& graphs, Encoders& encoders)
        : m_ctx(ctx), m_graphs(graphs), m_encoders(encoders) {}
    ~Decoders();
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;

    /// One InStream per stream of the open input `ic` (which must outlive this stage); no
    /// decoder is open yet.
    void attach(AVFormatContext* ic);
    /// Opens the decoder of source stream `index` (as a stream of `kind`) for output stream
    /// `output`. False with ctx.error set when there is no decoder or it does not open.
    bool open(int index, StreamKind kind, int output);
    /// Decodes one packet of a source stream (null: drains the decoder) and hands what comes
    /// out to the next stage. True also for a damaged packet that is skipped (noted, and kept
    /// as the run's problem); false with ctx.error set when a later stage failed.
    bool decode(int index, AVPacket* pkt);
    /// Drains every audio and video decoder. False with ctx.error set.
    bool flush();
    /// The source stream `index`, for the stages that set up from its parameters.
    const InStream& input(int index) const { return m_streams[size_t(index)]; }
    /// The number of streams of the input.
    size_t sourceStreams() const { return m_streams.size(); }

private:
    bool decodeSubtitle(InStream& s, AVPacket* pkt);
    void stampVideo(InStream& s);
    void stampAudio(InStream& s, const AVPacket* pkt);

    RunContext& m_ctx;
    FilterGraphs& m_graphs;
    Encoders& m_encoders;
    const AVFormatContext* m_ic = nullptr;
    std::vector<InStream> m_streams;
    AVFrame* m_decoded = nullptr;
};

} // namespace mc::engine
