#pragma once
// Encoders: the encode stage of a run (see Pipeline.h). One encoder per output stream, opened
// from what the stream's filter graph gives (or, for subtitles, from the decoder), with the
// container's and the converter's adaptations; the frame-rate sync that repeats or drops video
// frames for a constant-rate output (-vsync); the recording-time and frame-count limits; the
// video and audio output hooks; and the hand-over of each packet to the muxer (Muxer::write).
//
// Task thread only.

#include "HookPicture.h"
#include "RunContext.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <memory>
#include <set>
#include <cstdio>
#include <string>
#include <vector>

namespace mc::engine {

class Decoders;
class Muxer;

enum class VSync { Passthrough, Cfr, Vfr, Vscfr };

/// What a filter graph's sink gives, which an audio or video encoder is set up from.
struct SinkFormat {
    AVRational frameRate{0, 1}, timeBase{0, 1}, sampleAspect{0, 1};
    int width = 0, height = 0;
    int format = -1; // AVPixelFormat or AVSampleFormat
    int sampleRate = 0;
    AVBufferRef* hwFrames = nullptr; // the sink's hardware frames (VAAPI); not owned
    AVChannelLayout layout{};
    SinkFormat() = default;
    SinkFormat(const SinkFormat&) = delete;
    SinkFormat& operator=(const SinkFormat&) = delete;
    ~SinkFormat() { av_channel_layout_uninit(&layout); }
};

/// The encoder of one output stream, with its frame-rate sync and its output hooks.
struct StreamEncoder {
    const AVCodec* codec = nullptr;
    AVCodecContext* enc = nullptr;
    AVDictionary* encOpts = nullptr;
    AVStream* st = nullptr; // the muxer's stream, whose parameters the encoder fills in
    bool encReady = false;
    bool encFlushed = false;
    bool framesSent = false; // the encoder was given a frame
    bool endSent = false;    // and its end of stream
    float quality = 0; // quantizer of the last video packet

    // video sync
    VSync vsync = VSync::Cfr;
    AVRational frameRate{0, 1};
    int64_t syncOpts = 0;
    int64_t frameNumber = 0;
    AVFrame* lastFrame = nullptr;
    int64_t lastNb0[3] = {0, 0, 0};
    bool lastDropped = false;

    int hookFrame = 0;
    bool hookStopped = false;
    std::unique_ptr<HookPicture> hookPicture; // of the video output hook, made on first use
    bool audioHookStopped = false;

    StreamEncoder() = default;
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;
    ~StreamEncoder();
};

class Encoders {
public:
    Encoders(RunContext& ctx, const Decoders& decoders, Muxer& muxer)
        : m_ctx(ctx), m_decoders(decoders), m_muxer(muxer) {}
    ~Encoders();
    Encoders(const Encoders&) = delete;
    Encoders& operator=(const Encoders&) = delete;

    /// Prepares the encoder `codec` of the next output stream (ctx.outputs.back(), whose
    /// muxer stream is `st`): its context and options (the keys it takes are added to
    /// `usedOptions`), codec tag, metadata and disposition from the source stream, and for video
    /// the frame-rate sync mode. Nothing is opened yet (open()). False with ctx.error set.
    bool add(const AVCodec* codec, AVStream* st, std::set<std::string>& usedOptions);
    /// Opens the encoder of `output` from `sink` (null for a subtitle stream), fills in its
    /// muxer stream and tells the muxer the stream is ready (which writes the header once all
    /// are). False with ctx.error set when the encoder does not open or the header fails.
    bool open(int output, const SinkFormat* sink);
    /// True once open() succeeded for `output`.
    bool ready(int output) const { return enc(output).encReady; }
    /// The encoder chosen for `output`.
    const AVCodec* codec(int output) const { return enc(output).codec; }
    /// The encoder's time base, valid once it is open.
    AVRational timeBase(int output) const { return enc(output).enc->time_base; }
    /// The number of samples each audio frame must hold for the open encoder, 0 for any.
    int fixedFrameSize(int output) const;
    /// Encodes one filtered video frame (pts in the encoder's time base, `floatPts` the same
    /// as a fraction, `sinkRate` the graph's frame rate) after the output hook, repeating or
    /// dropping frames as the sync asks. True also when the stream has finished; false with
    /// ctx.error set.
    bool video(int output, AVFrame* frame, double floatPts, AVRational sinkRate);
    /// The end of a video stream's frames: the sync repeats the last frame as it predicts.
    bool endVideo(int output, AVRational sinkRate);
    /// Encodes one filtered audio frame after the audio output hook. As video().
    bool audio(int output, AVFrame* frame);
    /// Encodes one decoded subtitle at the time of its packet `pkt` (the caller keeps `sub`),
    /// opening the encoder first if needed. As video().
    bool subtitle(int output, AVSubtitle& sub, const AVPacket* pkt);
    /// The end: subtitle encoders that never opened are opened (so the header can be written),
    /// then every open encoder gives the packets it still holds. False with ctx.error set.
    bool flush();
    /// Video frames encoded and the last quantizer, for the progress report (copied streams,
    /// which have no encoder here, are left to StreamCopy).
    void progress(TranscodeProgress& p) const;

private:
    StreamEncoder& enc(int output) { return *m_streams[size_t(output)]; }
    const StreamEncoder& enc(int output) const { return *m_streams[size_t(output)]; }
    void setupVideo(int output, const SinkFormat& sink);
    void limitRealMediaRate(StreamEncoder& e, AVDictionary** opts);
    bool fillStream(int output);
    bool checkRecordingTime(StreamEncoder& e, OutStream& r);
    bool doVideoOut(int output, AVFrame* frame, double floatPts, AVRational sinkRate);
    bool encodeFrame(int output, AVFrame* frame);
    bool toMuxer(int output, AVPacket* pkt);

    RunContext& m_ctx;
    const Decoders& m_decoders;
    Muxer& m_muxer;
    std::vector<std::unique_ptr<StreamEncoder>> m_streams;
    AVPacket* m_packet = nullptr;
    // The first pass of a two-pass video encode: the statistics file, and what was last
    // written to it (an encoder may hand out the same statistics again).
    FILE* m_passStats = nullptr;
    std::string m_lastStats;
    bool setUpPass(AVCodecContext* enc);
    bool writePassStats(const AVCodecContext* enc);
};

} // namespace mc::engine
