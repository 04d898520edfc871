// Copy stage (StreamCopy): output streams that take their source stream's packets unchanged,
// set up and timed as the ffmpeg program sets up and times a stream copy (-c copy).

#include "StreamCopy.h"

#include "Muxer.h"
#include "StreamKindTraits.h"
#include "TranscodeHelpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace mc::engine {

namespace {

// A generic codec option of streams of `kind` that only encoders take ("b", "g", "maxrate")
// changes what an encoder makes, which a copy cannot do. Options that decoders take as well
// ("threads", "strict") say nothing about the coded stream, and the private options of encoders
// ("preset", "crf") go to no stream here, whose encoder is none: the ffmpeg program passes over
// both for a copy, and so does the converter (a "-preset" meant for the other, encoded stream
// lands in this stream's list too).
bool onlyForEncoders(const std::string& key, StreamKind kind) {
    const AVClass* cc = avcodec_get_class();
    const AVOption* o = av_opt_find(&cc, key.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
    return o && (o->flags & AV_OPT_FLAG_ENCODING_PARAM) &&
           !(o->flags & AV_OPT_FLAG_DECODING_PARAM) && (o->flags & TraitsOf(kind).optionFlag);
}

// The first option of `out` that needs the decoded frames of a stream of `kind`; empty none.
std::string frameOption(const OutputSpec& out, StreamKind kind, const TranscodeHooks* hooks) {
    const char letter = TraitsOf(kind).letter;
    if (kind == StreamKind::Video) {
        if (!out.filterGraph.empty())
            return "-vf";
        if (out.width > 0 || out.height > 0)
            return "-s";
        if (out.frameRateNum > 0)
            return "-r";
        if (!out.pixelFormat.empty())
            return "-pix_fmt";
        if (hooks && (hooks->videoInput || hooks->videoOutput))
            return "the video frame hook";
    } else if (kind == StreamKind::Audio) {
        if (!out.audioFilterGraph.empty())
            return "-af";
        if (out.sampleRate > 0)
            return "-ar";
        if (out.channels > 0)
            return "-ac";
        if (!out.channelLayout.empty())
            return "-channel_layout";
        if (!out.sampleFormat.empty())
            return "-sample_fmt";
        if (out.volume != 256)
            return "-vol";
        if (hooks && hooks->audioOutput)
            return "the audio frame hook";
    }
    const StreamSpec& spec = out.streams[int(kind)];
    if (spec.qscale >= 0)
        return std::string("-q:") + letter;
    for (const auto& [key, value] : spec.encoderOptions) {
        (void)value;
        if (onlyForEncoders(key, kind))
            return "-" + key + ":" + letter;
    }
    return {};
}

} // namespace

std::string CopyOptionRefusal(const OutputSpec& out, StreamKind kind, const TranscodeHooks* hooks) {
    const std::string option = frameOption(out, kind, hooks);
    if (option.empty())
        return {};
    const StreamKindTraits& t = TraitsOf(kind);
    const std::string what =
        option[0] == '-' ? "Option '" + option + "'" : "The " + option.substr(4);
    return what + " cannot be used on the " + t.word + " stream: it is copied (-c:" + t.letter +
           " copy), so its frames are not decoded. Filtering, scaling and encoding settings "
           "cannot be used together with stream copy.";
}

std::string CopyContainerRefusal(const AVOutputFormat* ofmt, int codecId, StreamKind kind) {
    if (codecId == AV_CODEC_ID_NONE ||
        avformat_query_codec(ofmt, AVCodecID(codecId), FF_COMPLIANCE_NORMAL) != 0)
        return {};
    const StreamKindTraits& t = TraitsOf(kind);
    return std::string("The ") + t.word + " codec " + avcodec_get_name(AVCodecID(codecId)) +
           " cannot be copied (-c:" + t.letter + " copy) into the container " + ofmt->name +
           (ofmt->long_name ? std::string(" (") + ofmt->long_name + ")" : std::string()) +
           ": the container does not hold that codec. Choose an encoder or another format.";
}

StreamCopy::~StreamCopy() {
    av_packet_free(&m_packet);
}

bool StreamCopy::add(const AVStream* source, AVStream* st, const AVOutputFormat* ofmt) {
    const OutStream& r = m_ctx.outputs.back();
    const OutputSpec& out = m_ctx.out;
    if (!m_packet && !(m_packet = av_packet_alloc()))
        return m_ctx.fail("Out of memory");
    AVCodecParameters* par = st->codecpar;
    if (avcodec_parameters_copy(par, source->codecpar) < 0)
        return m_ctx.fail("Out of memory");
    // The codec tag: the one -tag gives, else the source's where the container agrees with it.
    uint32_t tag = ParseCodecTag(out.streams[int(r.kind)].codecTag);
    if (!tag) {
        unsigned int other = 0;
        if (!ofmt->codec_tag || av_codec_get_id(ofmt->codec_tag, par->codec_tag) == par->codec_id ||
            !av_codec_get_tag2(ofmt->codec_tag, par->codec_id, &other))
            tag = par->codec_tag;
    }
    par->codec_tag = tag;
    st->avg_frame_rate = source->avg_frame_rate;
    if (avformat_transfer_internal_stream_timing_info(ofmt, st, source, AVFMT_TBCF_AUTO) < 0)
        return m_ctx.fail("Cannot set up the time base of the copied " +
                          std::string(kindWord(r.kind)) + " stream");
    if (st->time_base.num <= 0 || st->time_base.den <= 0)
        st->time_base = av_add_q(av_stream_get_codec_timebase(st), AVRational{0, 1});
    // the source's length, as a hint to the muxer
    if (st->duration <= 0 && source->duration > 0)
        st->duration = av_rescale_q(source->duration, source->time_base, st->time_base);
    for (int i = 0; i < source->nb_side_data; ++i) {
        const AVPacketSideData& sd = source->side_data[i];
        uint8_t* data = av_stream_new_side_data(st, sd.type, sd.size);
        if (!data)
            return m_ctx.fail("Out of memory");
        memcpy(data, sd.data, sd.size);
    }
    if (r.kind == StreamKind::Audio) {
        // block sizes that MP3 and AC-3 headers declare for themselves
        if (par->codec_id == AV_CODEC_ID_MP3 &&
            (par->block_align == 1 || par->block_align == 1152 || par->block_align == 576))
            par->block_align = 0;
        if (par->codec_id == AV_CODEC_ID_AC3)
            par->block_align = 0;
    } else if (r.kind == StreamKind::Video) {
        AVRational sar = par->sample_aspect_ratio;
        if (out.aspectNum > 0 && out.aspectDen > 0) {
            sar = av_mul_q(AVRational{out.aspectNum, out.aspectDen},
                           AVRational{par->height, par->width});
            m_ctx.note(4, "Overriding aspect ratio with stream copy may produce invalid files");
        } else if (source->sample_aspect_ratio.num) {
            sar = source->sample_aspect_ratio;
        }
        st->sample_aspect_ratio = par->sample_aspect_ratio = sar;
        st->r_frame_rate = source->r_frame_rate;
    }
    av_dict_copy(&st->metadata, source->metadata, AV_DICT_DONT_OVERWRITE);
    st->disposition = source->disposition;
    auto c = std::make_unique<CopiedStream>();
    c->source = source;
    c->st = st;
    m_streams.resize(m_ctx.outputs.size());
    m_streams.back() = std::move(c);
    return true;
}

int StreamCopy::outputOf(int index) const {
    for (size_t i = 0; i < m_streams.size(); ++i)
        if (m_streams[i] && m_streams[i]->source->index == index)
            return int(i);
    return -1;
}

bool StreamCopy::ready() {
    for (size_t i = 0; i < m_streams.size(); ++i)
        if (m_streams[i] && !m_muxer.streamReady(int(i), m_streams[i]->source->time_base, true))
            return false;
    return true;
}

// The decode time of the current packet in microseconds, and the prediction of the next one
// for packets without a decode time, as the ffmpeg program keeps them for a copied stream.
void StreamCopy::track(CopiedStream& c, const AVPacket* pkt) {
    const AVStream* s = c.source;
    const AVCodecParameters* par = s->codecpar;
    if (!c.sawFirst) {
        const AVRational fr = s->avg_frame_rate;
        c.dtsUs = fr.num ? int64_t(-par->video_delay * AV_TIME_BASE / av_q2d(fr)) : 0;
        if (pkt->pts != AV_NOPTS_VALUE)
            c.dtsUs += av_rescale_q(pkt->pts, s->time_base, AV_TIME_BASE_Q);
        c.sawFirst = true;
    }
    if (c.nextDtsUs == AV_NOPTS_VALUE)
        c.nextDtsUs = c.dtsUs;
    if (pkt->dts != AV_NOPTS_VALUE)
        c.nextDtsUs = av_rescale_q(pkt->dts, s->time_base, AV_TIME_BASE_Q);
    c.dtsUs = c.nextDtsUs;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (par->sample_rate > 0)
            c.nextDtsUs += int64_t(AV_TIME_BASE) * par->frame_size / par->sample_rate;
        else
            c.nextDtsUs += av_rescale_q(pkt->duration, s->time_base, AV_TIME_BASE_Q);
    } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (pkt->duration)
            c.nextDtsUs += av_rescale_q(pkt->duration, s->time_base, AV_TIME_BASE_Q);
        else if (s->avg_frame_rate.num > 0)
            c.nextDtsUs += int64_t(AV_TIME_BASE) * s->avg_frame_rate.den / s->avg_frame_rate.num;
    }
}

bool StreamCopy::write(int output, const AVPacket* pkt) {
    CopiedStream& c = *m_streams[size_t(output)];
    OutStream& r = m_ctx.outputs[size_t(output)];
    if (r.finished)
        return true;
    track(c, pkt);
    const OutputSpec& out = m_ctx.out;
    const int64_t startUs = out.startUs == kNoTime ? 0 : out.startUs;
    // Before the output's start, and until the first key frame, nothing is copied; packets that
    // the input seek reads before its point are (their times are below 0).
    if (out.startUs != kNoTime && c.dtsUs < out.startUs)
        return true;
    if (!c.started && !(pkt->flags & AV_PKT_FLAG_KEY))
        return true;
    const int64_t maxFrames = out.streams[int(r.kind)].maxFrames;
    if ((out.durationUs != kNoTime && c.dtsUs >= out.durationUs + startUs) ||
        (m_ctx.in.durationUs != kNoTime && c.dtsUs >= m_ctx.in.durationUs) ||
        (maxFrames >= 0 && c.packets >= maxFrames)) {
        r.finished = true;
        return true;
    }
    AVPacket* opkt = m_packet;
    if (av_packet_ref(opkt, pkt) < 0)
        return m_ctx.fail("Out of memory");
    // in the time base the muxer asks for: the source stream's until the header is written,
    // then (when nothing waited for the header) the output stream's own
    const AVRational in = c.source->time_base;
    const AVRational tb = m_muxer.timeBase(output);
    const int64_t startTb = av_rescale_q(startUs, AV_TIME_BASE_Q, tb);
    const AVCodecParameters* par = c.source->codecpar;
    if (pkt->pts != AV_NOPTS_VALUE)
        opkt->pts = av_rescale_q(pkt->pts, in, tb) - startTb;
    if (pkt->dts == AV_NOPTS_VALUE) {
        opkt->dts = av_rescale_q(c.dtsUs, AV_TIME_BASE_Q, tb);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
        // audio times continue sample by sample; the shown time is the decode time
        int duration = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), pkt->size);
        if (!duration)
            duration = par->frame_size;
        opkt->dts = av_rescale_delta(in, pkt->dts, AVRational{1, par->sample_rate}, duration,
                                     &c.rescaleDeltaLast, tb);
        opkt->pts = opkt->dts - startTb;
    } else {
        opkt->dts = av_rescale_q(pkt->dts, in, tb);
    }
    opkt->dts -= startTb;
    opkt->duration = av_rescale_q(pkt->duration, in, tb);
    const bool ok = m_muxer.write(output, opkt);
    av_packet_unref(opkt);
    c.started = true;
    ++c.packets;
    return ok;
}

void StreamCopy::progress(TranscodeProgress& p) const {
    for (size_t i = 0; i < m_streams.size(); ++i)
        if (m_streams[i] && m_ctx.outputs[i].kind == StreamKind::Video)
            p.frameNumber = int(m_streams[i]->packets);
}

} // namespace mc::engine
