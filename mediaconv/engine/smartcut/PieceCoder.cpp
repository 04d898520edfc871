#include "PieceCoder.h"

#include "AvPointers.h"
#include "FFError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <memory>

namespace mc::engine::smartcut {

namespace {

using CodecPtr = AvCodecContextPtr;
using FramePtr = AvFramePtr;
using PacketPtr = AvPacketPtr;

// Quality of the re-encoded pictures: they sit between copied ones, so they must not stand out.
constexpr const char* kX264Quality = "15";
constexpr const char* kX265Quality = "17";
constexpr const char* kSpeedPreset = "veryfast";
// A piece is a few seconds long: more threads than these only hold more frames in memory (each
// frame thread of the decoder and the encoder keeps pictures of its own; at 1080p an x264
// frame thread costs about 40 MB). With these a 1080p cut peaks at about half the memory it
// took with six of each, and is no slower.
constexpr int kDecoderThreads = 4;
constexpr int kEncoderThreads = 3;

const char* h264ProfileName(int profile) {
    switch (profile & ~FF_PROFILE_H264_CONSTRAINED) {
    case FF_PROFILE_H264_BASELINE:
        return "baseline";
    case FF_PROFILE_H264_MAIN:
    case FF_PROFILE_H264_EXTENDED:
        return "main";
    case FF_PROFILE_H264_HIGH:
        return "high";
    case FF_PROFILE_H264_HIGH_10:
        return "high10";
    case FF_PROFILE_H264_HIGH_422:
        return "high422";
    case FF_PROFILE_H264_HIGH_444_PREDICTIVE:
        return "high444";
    default:
        return nullptr;
    }
}

// Range-extension profiles have no name of their own in libx265: it derives them from the
// pixel format.
const char* hevcProfileName(int profile) {
    switch (profile) {
    case FF_PROFILE_HEVC_MAIN:
        return "main";
    case FF_PROFILE_HEVC_MAIN_10:
        return "main10";
    case FF_PROFILE_HEVC_MAIN_STILL_PICTURE:
        return "mainstillpicture";
    default:
        return nullptr;
    }
}

// The encoder set up like the source stream, for pictures like `frame`.
CodecPtr openEncoder(const AVStream* st, const AVFrame* frame, int spsId, const LogJobTag* tag,
                     std::string& err) {
    const AVCodecParameters* par = st->codecpar;
    const bool h264 = par->codec_id == AV_CODEC_ID_H264;
    const char* name = h264 ? "libx264" : "libx265";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        err = std::string("The encoder ") + name + " is not available";
        return nullptr;
    }
    CodecPtr enc(avcodec_alloc_context3(codec));
    if (!enc) {
        err = "Out of memory";
        return nullptr;
    }
    enc->opaque = const_cast<LogJobTag*>(tag);
    enc->width = frame->width;
    enc->height = frame->height;
    enc->pix_fmt = AVPixelFormat(frame->format);
    enc->sample_aspect_ratio =
        frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : par->sample_aspect_ratio;
    enc->color_range =
        frame->color_range != AVCOL_RANGE_UNSPECIFIED ? frame->color_range : par->color_range;
    enc->color_primaries = par->color_primaries;
    enc->color_trc = par->color_trc;
    enc->colorspace = par->color_space;
    enc->chroma_sample_location = par->chroma_location;
    enc->time_base = st->time_base;
    enc->framerate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    enc->max_b_frames = h264 ? 0 : -1;
    enc->gop_size = 1 << 30; // one IDR picture at the start of the piece, no other key frame
    enc->level = par->level > 0 ? par->level : FF_LEVEL_UNKNOWN;
    enc->thread_count = kEncoderThreads;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", kSpeedPreset, 0);
    if (h264) {
        av_dict_set(&opts, "crf", kX264Quality, 0);
        if (const char* p = h264ProfileName(par->profile))
            av_dict_set(&opts, "profile", p, 0);
        // No look-ahead: it holds pictures (with their quarter-size copies) for a rate control
        // that a short piece at constant quality hardly gains from.
        const std::string params = "sps-id=" + std::to_string(spsId) +
                                   ":scenecut=0:bframes=0:rc-lookahead=0:mbtree=0:sync-lookahead=0";
        av_dict_set(&opts, "x264-params", params.c_str(), 0);
    } else {
        av_dict_set(&opts, "crf", kX265Quality, 0);
        if (const char* p = hevcProfileName(par->profile))
            av_dict_set(&opts, "profile", p, 0);
        // The piece reorders its pictures as deeply as the source does: FFmpeg's H.265 decoder,
        // with frame threads, shows the pictures after the piece out of order when the depth
        // grows at the join.
        const int depth = par->video_delay;
        std::string params = "log-level=error:info=0:open-gop=0:scenecut=0:repeat-headers=1:"
                             "keyint=-1:";
        params += depth <= 0   ? "bframes=0"
                  : depth == 1 ? "bframes=2:b-pyramid=0"
                               : "bframes=4:b-pyramid=1";
        if (par->level > 0) {
            char level[16];
            std::snprintf(level, sizeof level, "%.1f", par->level / 30.0);
            params += std::string(":level-idc=") + level;
        }
        av_dict_set(&opts, "x265-params", params.c_str(), 0);
    }
    const int ret = avcodec_open2(enc.get(), codec, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        err = std::string("Cannot open the encoder ") + name + ": " + AvErrorText(ret);
        return nullptr;
    }
    return enc;
}

} // namespace

PieceCoder::PieceCoder(const AVStream* stream, int h264ParameterSetId, const LogJobTag* logTag)
    : m_stream(stream), m_spsId(h264ParameterSetId), m_logTag(logTag) {}

bool PieceCoder::Run(const std::vector<const AVPacket*>& feed, int64_t from, int64_t to,
                     const std::function<bool(AVPacket*)>& sink, const std::function<bool()>& stop,
                     int& frames, std::string& err) {
    frames = 0;
    const AVCodecParameters* par = m_stream->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    CodecPtr dec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0) {
        err = "Cannot set up the video decoder";
        return false;
    }
    dec->opaque = const_cast<LogJobTag*>(m_logTag);
    dec->pkt_timebase = m_stream->time_base;
    dec->thread_count = kDecoderThreads;
    int ret = avcodec_open2(dec.get(), decoder, nullptr);
    if (ret < 0) {
        err = "Cannot open the video decoder: " + AvErrorText(ret);
        return false;
    }
    CodecPtr enc;
    FramePtr frame(av_frame_alloc());
    PacketPtr out(av_packet_alloc());
    if (!frame || !out) {
        err = "Out of memory";
        return false;
    }

    auto drainEncoder = [&]() -> bool {
        for (;;) {
            const int r = avcodec_receive_packet(enc.get(), out.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                err = "Encoding failed: " + AvErrorText(r);
                return false;
            }
            const bool ok = sink(out.get());
            av_packet_unref(out.get());
            if (!ok)
                return false;
        }
    };
    auto takeFrames = [&]() -> bool {
        for (;;) {
            const int r = avcodec_receive_frame(dec.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                err = "Decoding failed: " + AvErrorText(r);
                return false;
            }
            const int64_t pts = frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && pts >= from && pts < to) {
                if (!enc) {
                    enc = openEncoder(m_stream, frame.get(), m_spsId, m_logTag, err);
                    if (!enc)
                        return false;
                }
                frame->pts = pts;
                frame->pict_type = frames == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
                const int s = avcodec_send_frame(enc.get(), frame.get());
                if (s < 0) {
                    err = "Encoding failed: " + AvErrorText(s);
                    return false;
                }
                ++frames;
                if (!drainEncoder())
                    return false;
            }
            av_frame_unref(frame.get());
        }
    };

    for (const AVPacket* pkt : feed) {
        if (stop()) {
            err.clear();
            return false;
        }
        ret = avcodec_send_packet(dec.get(), pkt);
        // Damaged data is skipped, as a player would; the frames around it still come out.
        if (ret < 0 && ret != AVERROR_INVALIDDATA) {
            err = "Decoding failed: " + AvErrorText(ret);
            return false;
        }
        if (!takeFrames())
            return false;
    }
    avcodec_send_packet(dec.get(), nullptr);
    if (!takeFrames())
        return false;
    if (!enc)
        return true;
    avcodec_send_frame(enc.get(), nullptr);
    return drainEncoder();
}

} // namespace mc::engine::smartcut
