/*
 * Gives each wrapped FFmpeg object a stateless deleter for std::unique_ptr, which runs it only on
 * a non-null pointer. The FFmpeg calls take the address of a pointer and null it; here that is the
 * deleter's own parameter, so other raw copies are left dangling.
 */
#pragma once
// Owning pointers to the FFmpeg libraries' objects, each freed by the library's own call.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace mc::engine {

struct AvCodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Drops one reference only: the data lives on while another AVBufferRef still refers to it.
struct AvBufferUnref {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
// Wrap a context only after avformat_open_input succeeded, since on failure that call has already
// freed it.
struct AvInputClose {
    void operator()(AVFormatContext* ic) const { avformat_close_input(&ic); }
};
struct AvFilterGraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AvBufferPtr = std::unique_ptr<AVBufferRef, AvBufferUnref>;
/// An opened input (avformat_open_input).
using AvInputPtr = std::unique_ptr<AVFormatContext, AvInputClose>;
using AvFilterGraphPtr = std::unique_ptr<AVFilterGraph, AvFilterGraphFree>;

} // namespace mc::engine
