/*
 * Cuts one audio stream to a time range and encodes it again, placing the sound by sample
 * position. Open() must succeed first: it opens the decoder, then the encoder, which borrows
 * missing settings from it. Feed() decodes a packet, addSamples() trims or pads the frames against
 * m_next, push() puts them into m_fifo, converted when needed, and encodeAvailable() hands encoded
 * packets to the sink. Finish() comes last and empties the same stages in that order. m_next,
 * m_startSample and m_endSample count samples at the decoder's rate, m_encoded at the encoder's.
 */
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
#include <cstdlib>

namespace mc::engine::smartcut {

namespace {

// A frame whose start differs from the running sample position by less than this is taken as
// following on (time stamps rounded by the container), not as a gap or an overlap.
constexpr int64_t kJitterSamples = 64;
// The longest gap in the source that is filled with silence; a larger jump is taken as is.
constexpr int64_t kMaxGapSeconds = 10;

// Keeps the wanted format when the encoder lists it or publishes no list, otherwise takes the
// first one listed. With an encoder that lists only planar float, a 16-bit source gives planar
// float, and addSamples() then sets up a converter.
AVSampleFormat encoderFormat(const AVCodec* codec, AVSampleFormat wanted) {
    if (!codec->sample_fmts)
        return wanted;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == wanted)
            return wanted;
    return codec->sample_fmts[0];
}

// The caller frees the result. An empty list gives a null dictionary, and a name given twice keeps
// its last value.
AVDictionary* dictionaryOf(const OptionList& options) {
    AVDictionary* d = nullptr;
    for (const auto& [name, value] : options)
        av_dict_set(&d, name.c_str(), value.c_str(), 0);
    return d;
}

} // namespace

// Frees what Open() got to allocate, also when it failed half way. The source stream is borrowed
// and is not freed here.
AudioCutter::~AudioCutter() {
    avcodec_free_context(&m_dec);
    avcodec_free_context(&m_enc);
    swr_free(&m_swr);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    av_frame_free(&m_frame);
    av_packet_free(&m_out);
}

// The pointers `source` and `logTag` are kept, so both must stay valid while the cutter works:
// addSamples() reads the stream's time base for the frames it places.
bool AudioCutter::Open(const AVStream* source, const AudioTarget& target, bool globalHeader,
                       const LogJobTag* logTag, int64_t fromUs, int64_t toUs, std::string& err) {
    m_source = source;
    const AVCodecParameters* par = source->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    m_dec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!m_dec || avcodec_parameters_to_context(m_dec, par) < 0) {
        err = "Cannot set up the audio decoder";
        return false;
    }
    m_dec->opaque = const_cast<LogJobTag*>(logTag);
    m_dec->pkt_timebase = source->time_base;
    const int ret = avcodec_open2(m_dec, decoder, nullptr);
    if (ret < 0) {
        err = "Cannot open the audio decoder: " + AvErrorText(ret);
        return false;
    }
    // The rate becomes the denominator of the time base the range is counted in, so zero cannot be
    // accepted.
    if (m_dec->sample_rate <= 0) {
        err = "The sound of the source has no sample rate";
        return false;
    }
    // The decoder has to be open by now, because openEncoder() falls back to its sample rate,
    // channel layout and sample format.
    if (!openEncoder(target, globalHeader, err))
        return false;
    m_enc->opaque = const_cast<LogJobTag*>(logTag);
    // Encoders that take any number of samples, such as PCM, report a frame size of 0; they are
    // fed 1024 at a time.
    m_frameSize = m_enc->frame_size > 0 ? m_enc->frame_size : 1024;
    // The size given is only the starting capacity; av_audio_fifo_write() enlarges the queue when
    // more arrives.
    m_fifo = av_audio_fifo_alloc(m_enc->sample_fmt, m_enc->ch_layout.nb_channels, m_frameSize);
    m_frame = av_frame_alloc();
    m_out = av_packet_alloc();
    if (!m_fifo || !m_frame || !m_out) {
        err = "Out of memory";
        return false;
    }
    const AVRational samples{1, m_dec->sample_rate};
    // The end is counted from the start of the range, not of the stream: at 48000 Hz a range from
    // 2 s to 5 s gives m_startSample 96000 and m_endSample 144000. A toUs of INT64_MAX means no
    // end and leaves m_endSample alone.
    m_startSample = av_rescale_q(fromUs, AV_TIME_BASE_Q, samples);
    if (toUs != INT64_MAX)
        m_endSample = av_rescale_q(toUs - fromUs, AV_TIME_BASE_Q, samples);
    return true;
}

bool AudioCutter::openEncoder(const AudioTarget& target, bool globalHeader, std::string& err) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(target.encoder.c_str());
    if (!encoder) {
        err = "No audio encoder '" + target.encoder + "'";
        return false;
    }
    m_enc = avcodec_alloc_context3(encoder);
    if (!m_enc) {
        err = "Out of memory";
        return false;
    }
    m_enc->sample_rate = target.sampleRate > 0 ? target.sampleRate : m_dec->sample_rate;
    // A layout text that is empty or cannot be parsed falls back to the decoder's layout. If that
    // knows only a channel count, the default layout for the count is used.
    if (target.channelLayout.empty() ||
        av_channel_layout_from_string(&m_enc->ch_layout, target.channelLayout.c_str()) < 0) {
        av_channel_layout_copy(&m_enc->ch_layout, &m_dec->ch_layout);
        if (m_enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&m_enc->ch_layout, m_dec->ch_layout.nb_channels);
    }
    // An unknown format name also yields AV_SAMPLE_FMT_NONE, so it is treated like an empty one
    // and the decoder's format is tried.
    const AVSampleFormat asked = target.sampleFormat.empty()
                                     ? AV_SAMPLE_FMT_NONE
                                     : av_get_sample_fmt(target.sampleFormat.c_str());
    m_enc->sample_fmt =
        encoderFormat(encoder, asked != AV_SAMPLE_FMT_NONE ? asked : m_dec->sample_fmt);
    m_enc->time_base = AVRational{1, m_enc->sample_rate};
    if (target.bitRate > 0)
        m_enc->bit_rate = target.bitRate;
    // Zero is a valid quality, so only a negative value means none. FFmpeg expects the quality in
    // lambda units, hence the factor.
    if (target.qscale >= 0) {
        m_enc->flags |= AV_CODEC_FLAG_QSCALE;
        m_enc->global_quality = int(FF_QP2LAMBDA * target.qscale);
    }
    if (globalHeader)
        m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // avcodec_open2() leaves the entries it did not use in `opts`, so the dictionary is freed
    // whether or not opening succeeded.
    AVDictionary* opts = dictionaryOf(target.options);
    const int ret = avcodec_open2(m_enc, encoder, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        err =
            std::string("Cannot open the audio encoder ") + encoder->name + ": " + AvErrorText(ret);
        return false;
    }
    return true;
}

bool AudioCutter::Feed(const AVPacket* packet, const Sink& sink, std::string& err) {
    if (Done())
        return true;
    const int ret = avcodec_send_packet(m_dec, packet);
    // A packet refused as damaged does not end the cut; the time it leaves empty is handled as a
    // gap when the next frame arrives.
    if (ret < 0 && ret != AVERROR_INVALIDDATA) {
        err = "Decoding the sound failed: " + AvErrorText(ret);
        return false;
    }
    return takeFrames(sink, err);
}

// Each stage must be emptied before the next: the null packet drains the decoder, the empty push()
// drains the converter, flushing encodes the short remainder of the queue, and the null frame
// drains the encoder. Another order would lose the samples still held upstream.
bool AudioCutter::Finish(const Sink& sink, std::string& err) {
    avcodec_send_packet(m_dec, nullptr);
    if (!takeFrames(sink, err) || (m_swr && !push(nullptr, 0, err)) ||
        !encodeAvailable(true, sink, err))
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
        // The packet is released as soon as the sink returns, so a sink that needs the data longer
        // must take its own reference.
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
        // Encoding after each decoded frame keeps less than one encoder frame waiting in the
        // queue.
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
    // A frame without a timestamp cannot be placed in the range and is dropped.
    if (ts == AV_NOPTS_VALUE || Done())
        return true;
    if (!m_converterChecked) {
        // The decoder's first frame tells its real layout and format.
        m_converterChecked = true;
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
            av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0
                                               ? frame->ch_layout.nb_channels
                                               : m_dec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &frame->ch_layout);
        m_inFormat = frame->format;
        m_inChannels = in.nb_channels;
        // When the first frame already matches the encoder, m_swr stays null and push() queues the
        // samples unconverted.
        const bool same = m_inFormat == m_enc->sample_fmt &&
                          frame->sample_rate == m_enc->sample_rate &&
                          !av_channel_layout_compare(&in, &m_enc->ch_layout);
        int ret = 0;
        if (!same) {
            ret = swr_alloc_set_opts2(&m_swr, &m_enc->ch_layout, m_enc->sample_fmt,
                                      m_enc->sample_rate, &in, AVSampleFormat(m_inFormat),
                                      frame->sample_rate, 0, nullptr);
            if (ret >= 0)
                ret = swr_init(m_swr);
        }
        av_channel_layout_uninit(&in);
        if (ret < 0) {
            err = "Cannot convert the sound to the output's sample rate, channels or format";
            return false;
        }
    }
    const AVRational samples{1, m_dec->sample_rate};
    // Position relative to the start of the range; negative for a frame that begins before it.
    int64_t pos = av_rescale_q(ts, m_source->time_base, samples) - m_startSample;
    const int64_t count = frame->nb_samples;
    // With m_next at 4800, a frame at 4830 is moved to 4800 instead of getting 30 samples of
    // silence before it. While m_next is 0 the frame keeps its exact position, so the cut at the
    // start stays accurate.
    if (m_next > 0 && std::llabs(pos - m_next) < kJitterSamples)
        pos = m_next;
    // This also pads a sound that starts later than the range. With m_next at 48000 and a frame at
    // 52800, 4800 samples of silence go in; the minimum stops the silence at the end of the range.
    if (pos > m_next && pos - m_next <= kMaxGapSeconds * m_dec->sample_rate) {
        // A gap in the source: silence keeps the sound in step with the pictures.
        if (!pushSilence(int(std::min(pos, m_endSample) - m_next), err))
            return false;
        m_next = pos;
    }
    // Drops samples before the range, already covered or past the end. A frame of 1024 samples at
    // -512 with m_next 0 gives begin 0, end 512 and skip 512, so its second half is used.
    const int64_t begin = std::max(pos, m_next);
    const int64_t end = std::min(pos + count, m_endSample);
    if (end <= begin)
        return true;
    const int skip = int(begin - pos);
    uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(m_inFormat));
    const int bytes = av_get_bytes_per_sample(AVSampleFormat(m_inFormat));
    // Planar sound has one pointer per channel, packed sound a single one with the channels
    // interleaved. Skipping 512 samples of packed 16-bit stereo therefore moves it by 512 * 2 * 2
    // = 2048 bytes.
    for (int c = 0; c < (planar ? m_inChannels : 1) && c < AV_NUM_DATA_POINTERS; ++c)
        planes[c] = frame->extended_data[c] + size_t(skip) * bytes * (planar ? 1 : m_inChannels);
    if (!push(planes, int(end - begin), err))
        return false;
    m_next = end;
    return true;
}

// The silence is made in the decoder's format and rate and goes through push() like decoded sound,
// so a converter sees one continuous stream.
bool AudioCutter::pushSilence(int count, std::string& err) {
    if (count <= 0)
        return true;
    uint8_t** silence = nullptr;
    const AVSampleFormat format = AVSampleFormat(m_inFormat);
    if (av_samples_alloc_array_and_samples(&silence, nullptr, m_inChannels, count, format, 0) < 0) {
        err = "Out of memory";
        return false;
    }
    av_samples_set_silence(silence, 0, count, m_inChannels, format);
    const bool ok = push(silence, count, err);
    // The samples of all channels share one block, held by the first pointer; the pointer array is
    // a second allocation.
    av_freep(&silence[0]);
    av_freep(&silence);
    return ok;
}

// Copies the samples into the queue, so the caller may free its buffers afterwards. Null data with
// count 0 drains the converter and is meant only for when m_swr exists.
bool AudioCutter::push(const uint8_t* const* data, int count, std::string& err) {
    if (!m_swr) {
        av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(const_cast<uint8_t**>(data)), count);
        return true;
    }
    // An upper bound that includes samples the converter still holds; swr_convert() returns the
    // real number, and only that many are queued.
    const int room = swr_get_out_samples(m_swr, count);
    if (room <= 0)
        return true;
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, m_enc->ch_layout.nb_channels, room,
                                           m_enc->sample_fmt, 0) < 0) {
        err = "Out of memory";
        return false;
    }
    const int got = swr_convert(m_swr, converted, room, const_cast<const uint8_t**>(data), count);
    if (got > 0)
        av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(converted), got);
    av_freep(&converted[0]);
    av_freep(&converted);
    if (got < 0) {
        err = "Converting the sound failed: " + AvErrorText(got);
        return false;
    }
    return true;
}

// Without `flush` only full frames are encoded: of 2500 queued samples with a frame size of 1024,
// two frames go out and 452 wait. Flushing sends those 452 as a short frame, which fixed-size
// encoders accept only as the last one, so only Finish() asks for it.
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
        // The buffer is sized from the sample count, format and layout, so these must be set
        // first.
        if (av_frame_get_buffer(f, 0) < 0) {
            av_frame_free(&f);
            err = "Out of memory";
            return false;
        }
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(f->data), n);
        // Timestamps are a plain count of samples in the encoder's time base, so they run on
        // without gaps whatever the source's timestamps did.
        f->pts = m_encoded;
        m_encoded += n;
        int r = avcodec_send_frame(m_enc, f);
        av_frame_free(&f);
        if (r < 0) {
            err = "Encoding the sound failed: " + AvErrorText(r);
            return false;
        }
        // Taking packets until the encoder asks for more input ensures that it accepts the next
        // frame.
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
