// Decode stage (Decoders): one decoder per chosen input stream, the time stamps of the decoded
// frames (as the ffmpeg program fills them in), the video input hook, and the hand-over to the
// filter graph; subtitles go to their encoder as they are decoded.

#include "Decoders.h"

#include "Encoders.h"
#include "FFError.h"
#include "FilterGraphs.h"
#include "Hooks.h"
#include "TranscodeHelpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

namespace mc::engine {

// Turns source packets into time-stamped frames for the filter graphs, and into subtitles for
// their encoder or the picture. attach() must come first, as it makes one entry per source stream;
// open() then gives a chosen stream its decoder and its output, decode() takes packets one at a
// time, and flush() drains what the decoders still hold. Each entry keeps its own timing state
// between packets. The frame m_decoded is shared by all streams, so it is emptied after each
// hand-over.
Decoders::~Decoders() {
    for (auto& s : m_streams)
        avcodec_free_context(&s.dec);
    av_frame_free(&m_decoded);
}

void Decoders::attach(AVFormatContext* ic) {
    m_ic = ic;
    // Entries sit at the stream's index in the input, so a packet's stream_index finds its entry
    // directly.
    m_streams.resize(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        m_streams[i].st = ic->streams[i];
}

bool Decoders::open(int index, StreamKind kind, int output) {
    InStream& s = m_streams[size_t(index)];
    s.kind = kind;
    s.output = output;
    if (!m_decoded && !(m_decoded = av_frame_alloc()))
        return m_ctx.fail("Out of memory");
    const AVCodec* codec = nullptr;
    const std::string& forced = m_ctx.in.decoders[int(s.kind)];
    if (!forced.empty()) {
        codec = avcodec_find_decoder_by_name(forced.c_str());
        if (!codec)
            return m_ctx.fail("Unknown decoder '" + forced + "'");
        // The stream's codec id must follow the forced decoder: it is copied into the context
        // below, and avcodec_open2() refuses a context whose id differs from the codec's.
        s.st->codecpar->codec_id = codec->id;
    } else {
        codec = avcodec_find_decoder(s.st->codecpar->codec_id);
    }
    if (!codec)
        return m_ctx.fail("Decoder (codec " +
                          std::string(avcodec_get_name(s.st->codecpar->codec_id)) +
                          ") not found for input stream #0:" + std::to_string(s.st->index));
    s.dec = avcodec_alloc_context3(codec);
    if (s.dec)
        s.dec->opaque = m_ctx.jobTag.get();
    avcodec_parameters_to_context(s.dec, s.st->codecpar);
    if (s.kind == StreamKind::Audio && s.dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC &&
        s.dec->ch_layout.nb_channels > 0) {
        // PCM in WAV or AVI declares only a channel count: give it the usual layout of that
        // count, as the ffmpeg program does, so that encoders which need a layout take it.
        const int channels = s.dec->ch_layout.nb_channels;
        // The count was saved first because the uninit clears it. Six channels, for example,
        // become 5.1.
        av_channel_layout_uninit(&s.dec->ch_layout);
        av_channel_layout_default(&s.dec->ch_layout, channels);
        char layout[128] = {0};
        av_channel_layout_describe(&s.dec->ch_layout, layout, sizeof layout);
        m_ctx.note(4, "Guessed Channel Layout for Input Stream #0." + std::to_string(s.st->index) +
                          " : " + layout);
    }
    s.dec->pkt_timebase = s.st->time_base;
    if (s.kind == StreamKind::Video)
        s.dec->framerate = s.st->avg_frame_rate;
    AVDictionary* opts =
        filterCodecOptions(m_ctx.in.decoderOptions[int(s.kind)], codec, s.kind, false, nullptr);
    // Threading is automatic unless the decoder options name a thread count themselves.
    if (!av_dict_get(opts, "threads", nullptr, 0))
        av_dict_set(&opts, "threads", "auto", 0);
    int ret = avcodec_open2(s.dec, codec, &opts);
    // avcodec_open2() leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&opts);
    if (ret < 0)
        return m_ctx.fail("Error while opening decoder for input stream #0:" +
                          std::to_string(s.st->index) + " : " + AvErrorText(ret));
    // Kept for stampVideo(), which derives a frame's duration from it when the frame carries none.
    s.guessedRate = av_guess_frame_rate(const_cast<AVFormatContext*>(m_ic), s.st, nullptr);
    return true;
}

bool Decoders::decodeSubtitle(InStream& s, AVPacket* pkt) {
    // Subtitles have nothing to drain, so a null packet does nothing.
    if (!pkt)
        return true;
    AVSubtitle sub{};
    int got = 0;
    int ret = avcodec_decode_subtitle2(s.dec, &sub, &got, pkt);
    if (ret < 0) {
        m_ctx.note(4, "Error while decoding subtitle stream #0:" + std::to_string(s.st->index) +
                          ": " + AvErrorText(ret));
        return true;
    }
    if (!got)
        return true;
    bool ok = true;
    // Both receivers must be done with sub when they return, since its contents are freed right
    // after.
    if (s.output == kBurnedSubtitle)
        m_graphs.burnSubtitle(sub, s.dec->width, s.dec->height);
    else
        ok = m_encoders.subtitle(s.output, sub, pkt);
    avsubtitle_free(&sub);
    return ok;
}

// A video frame's time: its best-effort time stamp, else the time predicted from the frame
// before; the prediction moves on by the frame's duration.
void Decoders::stampVideo(InStream& s) {
    AVFrame* decoded = m_decoded;
    int64_t pts = decoded->best_effort_timestamp;
    // Before the first known time the prediction is unset too, and the frame then goes on without
    // a time.
    if (pts == AV_NOPTS_VALUE)
        pts = s.nextPts;
    decoded->pts = pts;
    int64_t dur = decoded->pkt_duration;
    // One frame at the guessed rate, in stream time base units: at 25 frames per second and
    // 1/90000 this is 3600.
    if (dur <= 0 && s.guessedRate.num > 0)
        dur = av_rescale_q(1, av_inv_q(s.guessedRate), s.st->time_base);
    if (pts != AV_NOPTS_VALUE)
        s.nextPts = pts + std::max<int64_t>(dur, 0);
}

// An audio frame's time in 1/sample rate, as the ffmpeg program rescales it (keeping the
// rounding remainder between frames unless the packets jump).
void Decoders::stampAudio(InStream& s, const AVPacket* pkt) {
    AVFrame* decoded = m_decoded;
    AVRational tb = s.st->time_base;
    // The order of choice is the frame's own time, the packet's, then the prediction. The
    // prediction is already in 1/sample rate, so tb changes with it.
    if (decoded->pts == AV_NOPTS_VALUE) {
        if (pkt && pkt->pts != AV_NOPTS_VALUE)
            decoded->pts = pkt->pts;
        else if (s.nextPts != AV_NOPTS_VALUE) {
            decoded->pts = s.nextPts;
            tb = AVRational{1, decoded->sample_rate};
        }
    }
    // A step longer than the packet's duration is a gap, and the remainder is dropped so that
    // sound after it is not pulled back. With a duration of 21, going from 1000 to 1021 keeps it
    // and going to 1042 resets it.
    if (pkt && pkt->duration && s.prevPktPts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE &&
        pkt->pts - s.prevPktPts > pkt->duration)
        s.filterInRescaleDeltaLast = AV_NOPTS_VALUE;
    if (pkt)
        s.prevPktPts = pkt->pts;
    if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && decoded->ch_layout.nb_channels > 0) {
        const int channels = decoded->ch_layout.nb_channels;
        av_channel_layout_uninit(&decoded->ch_layout);
        av_channel_layout_default(&decoded->ch_layout, channels);
    }
    if (decoded->pts != AV_NOPTS_VALUE && decoded->sample_rate > 0) {
        const AVRational srTb{1, decoded->sample_rate};
        // Coarse time stamps would make the sound jitter. At 48000 Hz with 1024-sample frames and
        // a 1/1000 time base, the times 0, 21 and 43 become 0, 1024 and 2048, where plain
        // rescaling gives 0, 1008 and 2064.
        decoded->pts = av_rescale_delta(tb, decoded->pts, srTb, decoded->nb_samples,
                                        &s.filterInRescaleDeltaLast, srTb);
        // For sound the prediction counts samples, unlike the video's, which is in the stream's
        // time base.
        s.nextPts = decoded->pts + decoded->nb_samples;
    }
}

bool Decoders::decode(int index, AVPacket* pkt) {
    InStream& s = m_streams[size_t(index)];
    // This test must precede the next one: kBurnedSubtitle is negative and would otherwise be
    // taken for a stream without an output.
    if (s.output == kBurnedSubtitle)
        return decodeSubtitle(s, pkt);
    if (s.output < 0 || m_ctx.outputs[size_t(s.output)].finished)
        return true;
    if (s.kind == StreamKind::Subtitle)
        return decodeSubtitle(s, pkt);

    // A null packet puts the decoder into draining; AVERROR_EOF only means that it was drained
    // before.
    int ret = avcodec_send_packet(s.dec, pkt);
    if (ret < 0 && ret != AVERROR_EOF) {
        // A damaged packet is skipped as the ffmpeg program skips it.
        const std::string text = "Error while decoding stream #0:" + std::to_string(s.st->index) +
                                 ": " + AvErrorText(ret);
        m_ctx.note(4, text);
        if (ret != AVERROR(EAGAIN))
            m_ctx.problemFound(text);
        // After these two errors the loop below still collects frames that are ready. After other
        // errors the call ends here, with true so that the run goes on.
        if (ret != AVERROR_INVALIDDATA && ret != AVERROR(EAGAIN))
            return true;
    }
    // One packet can yield no frame or several. EAGAIN means that the decoder wants more input,
    // AVERROR_EOF that it is empty.
    for (;;) {
        ret = avcodec_receive_frame(s.dec, m_decoded);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            const std::string text =
                "Error while decoding stream #0:" + std::to_string(s.st->index) + ": " +
                AvErrorText(ret);
            m_ctx.note(4, text);
            m_ctx.problemFound(text);
            break;
        }
        // A decoder that hides damage (concealment) still marks the frame.
        if (m_decoded->decode_error_flags || (m_decoded->flags & AV_FRAME_FLAG_CORRUPT))
            m_ctx.problemFound("Corrupt decoded frame in stream #0:" + std::to_string(s.st->index));
        if (s.kind == StreamKind::Video) {
            // The time is set before the hook runs, so the hook gets a stamped frame. Once
            // hookStopped is set, later frames skip the hook and go straight to the graph.
            stampVideo(s);
            if (m_ctx.hooks.videoInput && !s.hookStopped &&
                !RunVideoHook(m_ctx, m_ctx.hooks.videoInput, m_decoded, s.st->time_base,
                              s.hookPicture, s.hookFrame, s.hookStopped)) {
                av_frame_unref(m_decoded);
                return false;
            }
        } else {
            stampAudio(s, pkt);
        }
        const bool ok = m_graphs.send(s.output, m_decoded);
        // Emptied before the result is looked at, so a failed send leaves no data in the shared
        // frame.
        av_frame_unref(m_decoded);
        if (!ok)
            return false;
    }
    return true;
}

bool Decoders::flush() {
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const InStream& s = m_streams[i];
        // Burned subtitles have a negative output and are skipped here as well, together with
        // streams that were never opened.
        if (s.output < 0 || !s.dec || s.kind == StreamKind::Subtitle)
            continue;
        if (!decode(int(i), nullptr))
            return false;
    }
    return true;
}

} // namespace mc::engine
