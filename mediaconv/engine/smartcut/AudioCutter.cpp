#include "AudioCutter.h"

#include "FFError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace mc::engine::smartcut {

namespace {

// A frame whose start differs from the running sample position by less than this is taken as
// following on (time stamps rounded by the container), not as a gap or an overlap.
constexpr int64_t kJitterSamples = 64;
// The longest gap in the source that is filled with silence; a larger jump is taken as is.
constexpr int64_t kMaxGapSeconds = 10;

AVSampleFormat encoderFormat(const AVCodec* codec, AVSampleFormat wanted) {
    if (!codec->sample_fmts)
        return wanted;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == wanted)
            return wanted;
    return codec->sample_fmts[0];
}

} // namespace

AudioCutter::~AudioCutter() {
    avcodec_free_context(&m_dec);
    avcodec_free_context(&m_enc);
    swr_free(&m_swr);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    av_frame_free(&m_frame);
    av_packet_free(&m_out);
}

bool AudioCutter::Open(const AVStream* source, const std::string& encoderName, int64_t bitRate,
                       bool globalHeader, int64_t fromUs, int64_t toUs, std::string& err) {
    m_source = source;
    const AVCodecParameters* par = source->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    m_dec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!m_dec || avcodec_parameters_to_context(m_dec, par) < 0) {
        err = "Cannot set up the audio decoder";
        return false;
    }
    m_dec->pkt_timebase = source->time_base;
    int ret = avcodec_open2(m_dec, decoder, nullptr);
    if (ret < 0) {
        err = "Cannot open the audio decoder: " + AvErrorText(ret);
        return false;
    }
    const AVCodec* encoder = encoderName.empty()
                                 ? avcodec_find_encoder(par->codec_id)
                                 : avcodec_find_encoder_by_name(encoderName.c_str());
    if (!encoder) {
        err = "No audio encoder " + (encoderName.empty() ? std::string("for the source's sound")
                                                         : "'" + encoderName + "'");
        return false;
    }
    m_enc = avcodec_alloc_context3(encoder);
    if (!m_enc) {
        err = "Out of memory";
        return false;
    }
    m_enc->sample_rate = m_dec->sample_rate;
    av_channel_layout_copy(&m_enc->ch_layout, &m_dec->ch_layout);
    if (m_enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&m_enc->ch_layout, m_dec->ch_layout.nb_channels);
    m_enc->sample_fmt = encoderFormat(encoder, m_dec->sample_fmt);
    m_enc->time_base = AVRational{1, m_enc->sample_rate};
    m_enc->bit_rate = bitRate > 0 ? bitRate : par->bit_rate > 0 ? par->bit_rate : 128000;
    if (globalHeader)
        m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ret = avcodec_open2(m_enc, encoder, nullptr);
    if (ret < 0) {
        err =
            std::string("Cannot open the audio encoder ") + encoder->name + ": " + AvErrorText(ret);
        return false;
    }
    if (m_enc->sample_fmt != m_dec->sample_fmt) {
        ret = swr_alloc_set_opts2(&m_swr, &m_enc->ch_layout, m_enc->sample_fmt, m_enc->sample_rate,
                                  &m_dec->ch_layout, m_dec->sample_fmt, m_dec->sample_rate, 0,
                                  nullptr);
        if (ret < 0 || swr_init(m_swr) < 0) {
            err = "Cannot convert the sound's sample format";
            return false;
        }
    }
    m_frameSize = m_enc->frame_size > 0 ? m_enc->frame_size : 1024;
    m_fifo = av_audio_fifo_alloc(m_enc->sample_fmt, m_enc->ch_layout.nb_channels, m_frameSize);
    m_frame = av_frame_alloc();
    m_out = av_packet_alloc();
    if (!m_fifo || !m_frame || !m_out) {
        err = "Out of memory";
        return false;
    }
    const AVRational samples{1, m_enc->sample_rate};
    m_startSample = av_rescale_q(fromUs, AV_TIME_BASE_Q, samples);
    if (toUs != INT64_MAX)
        m_endSample = av_rescale_q(toUs - fromUs, AV_TIME_BASE_Q, samples);
    return true;
}

bool AudioCutter::Feed(const AVPacket* packet, const Sink& sink, std::string& err) {
    if (Done())
        return true;
    const int ret = avcodec_send_packet(m_dec, packet);
    if (ret < 0 && ret != AVERROR_INVALIDDATA) {
        err = "Decoding the sound failed: " + AvErrorText(ret);
        return false;
    }
    return takeFrames(sink, err);
}

bool AudioCutter::Finish(const Sink& sink, std::string& err) {
    avcodec_send_packet(m_dec, nullptr);
    if (!takeFrames(sink, err) || !encodeAvailable(true, sink, err))
        return false;
    avcodec_send_frame(m_enc, nullptr);
    for (;;) {
        const int r = avcodec_receive_packet(m_enc, m_out);
        if (r == AVERROR_EOF || r == AVERROR(EAGAIN))
            return true;
        if (r < 0) {
            err = "Encoding the sound failed: " + AvErrorText(r);
            return false;
        }
        const bool ok = sink(m_out);
        av_packet_unref(m_out);
        if (!ok)
            return false;
    }
}

bool AudioCutter::takeFrames(const Sink& sink, std::string& err) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        err = "Out of memory";
        return false;
    }
    bool ok = true;
    for (;;) {
        const int r = avcodec_receive_frame(m_dec, frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            err = "Decoding the sound failed: " + AvErrorText(r);
            ok = false;
            break;
        }
        ok = addSamples(frame, err) && encodeAvailable(false, sink, err);
        av_frame_unref(frame);
        if (!ok)
            break;
    }
    av_frame_free(&frame);
    return ok;
}

// Puts the part of `frame` that lies in the range, at its place, into the queue before the
// encoder.
bool AudioCutter::addSamples(AVFrame* frame, std::string& err) {
    const int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE || Done())
        return true;
    const AVRational samples{1, m_enc->sample_rate};
    int64_t pos = av_rescale_q(ts, m_source->time_base, samples) - m_startSample;
    const int64_t count = frame->nb_samples;
    if (m_next > 0 && std::llabs(pos - m_next) < kJitterSamples)
        pos = m_next;
    if (pos > m_next && pos - m_next <= kMaxGapSeconds * m_enc->sample_rate) {
        // A gap in the source: silence keeps the sound in step with the pictures.
        const int gap = int(pos - m_next);
        uint8_t** silence = nullptr;
        if (av_samples_alloc_array_and_samples(&silence, nullptr, m_enc->ch_layout.nb_channels, gap,
                                               m_enc->sample_fmt, 0) < 0) {
            err = "Out of memory";
            return false;
        }
        av_samples_set_silence(silence, 0, gap, m_enc->ch_layout.nb_channels, m_enc->sample_fmt);
        av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(silence), gap);
        av_freep(&silence[0]);
        av_freep(&silence);
        m_next = pos;
    }
    const int64_t begin = std::max(pos, m_next);
    const int64_t end = std::min(pos + count, m_endSample);
    if (end <= begin)
        return true;
    const int skip = int(begin - pos);
    const int take = int(end - begin);
    if (m_swr) {
        uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, m_enc->ch_layout.nb_channels,
                                               int(count), m_enc->sample_fmt, 0) < 0) {
            err = "Out of memory";
            return false;
        }
        const int got = swr_convert(m_swr, converted, int(count),
                                    const_cast<const uint8_t**>(frame->extended_data), int(count));
        if (got > skip) {
            // Move the wanted samples to the front of the converted buffers.
            uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
            const int channels = m_enc->ch_layout.nb_channels;
            const bool planar = av_sample_fmt_is_planar(m_enc->sample_fmt);
            const int bytes = av_get_bytes_per_sample(m_enc->sample_fmt);
            for (int c = 0; c < (planar ? channels : 1); ++c)
                planes[c] = converted[c] + size_t(skip) * bytes * (planar ? 1 : channels);
            av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(planes),
                                std::min(take, got - skip));
        }
        av_freep(&converted[0]);
        av_freep(&converted);
    } else {
        uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
        const int channels = m_enc->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(m_enc->sample_fmt);
        const int bytes = av_get_bytes_per_sample(m_enc->sample_fmt);
        for (int c = 0; c < (planar ? channels : 1); ++c)
            planes[c] = frame->extended_data[c] + size_t(skip) * bytes * (planar ? 1 : channels);
        av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(planes), take);
    }
    m_next = end;
    return true;
}

bool AudioCutter::encodeAvailable(bool flush, const Sink& sink, std::string& err) {
    while (av_audio_fifo_size(m_fifo) >= m_frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(m_frameSize, av_audio_fifo_size(m_fifo));
        AVFrame* f = av_frame_alloc();
        if (!f) {
            err = "Out of memory";
            return false;
        }
        f->nb_samples = n;
        f->format = m_enc->sample_fmt;
        f->sample_rate = m_enc->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &m_enc->ch_layout);
        if (av_frame_get_buffer(f, 0) < 0) {
            av_frame_free(&f);
            err = "Out of memory";
            return false;
        }
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(f->data), n);
        f->pts = m_encoded;
        m_encoded += n;
        int r = avcodec_send_frame(m_enc, f);
        av_frame_free(&f);
        if (r < 0) {
            err = "Encoding the sound failed: " + AvErrorText(r);
            return false;
        }
        for (;;) {
            r = avcodec_receive_packet(m_enc, m_out);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0) {
                err = "Encoding the sound failed: " + AvErrorText(r);
                return false;
            }
            const bool ok = sink(m_out);
            av_packet_unref(m_out);
            if (!ok)
                return false;
        }
    }
    return true;
}

} // namespace mc::engine::smartcut
