// Decode stage: one decoder per chosen input stream, the time stamps of the decoded frames (as
// the ffmpeg program fills them in), the video input hook, and the hand-over to the filter graph;
// subtitles go to their encoder as they are decoded.

#include "Pipeline.h"

#include "FFError.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

namespace mc::engine {

// Prepares s.dec for decodePacket: picks the codec, copies the stream parameters, then sets time
// base and options, all before avcodec_open2. A failure goes through fail() with the stream or
// decoder named in the text.
bool Transcoder::Impl::openDecoder(InStream& s) {
    const AVCodec* codec = nullptr;
    const std::string& forced = in.decoders[int(s.kind)];
    if (!forced.empty()) {
        codec = avcodec_find_decoder_by_name(forced.c_str());
        if (!codec)
            return fail("Unknown decoder '" + forced + "'");
        // The parameters copied below overwrite the context's codec id, and avcodec_open2 rejects
        // a context whose id differs from the codec's.
        s.st->codecpar->codec_id = codec->id;
    } else {
        codec = avcodec_find_decoder(s.st->codecpar->codec_id);
    }
    if (!codec)
        return fail("Decoder (codec " + std::string(avcodec_get_name(s.st->codecpar->codec_id)) +
                    ") not found for input stream #0:" + std::to_string(s.st->index));
    s.dec = avcodec_alloc_context3(codec);
    if (s.dec)
        s.dec->opaque = jobTag.get();
    avcodec_parameters_to_context(s.dec, s.st->codecpar);
    if (s.kind == StreamKind::Audio && s.dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC &&
        s.dec->ch_layout.nb_channels > 0) {
        // PCM in WAV or AVI declares only a channel count: give it the usual layout of that
        // count, as the ffmpeg program does, so that encoders which need a layout take it.
        const int channels = s.dec->ch_layout.nb_channels;
        av_channel_layout_uninit(&s.dec->ch_layout);
        av_channel_layout_default(&s.dec->ch_layout, channels);
        char layout[128] = {0};
        av_channel_layout_describe(&s.dec->ch_layout, layout, sizeof layout);
        note(4, "Guessed Channel Layout for Input Stream #0." + std::to_string(s.st->index) +
                    " : " + layout);
    }
    // Gives the decoder the unit of the packet times it receives.
    s.dec->pkt_timebase = s.st->time_base;
    if (s.kind == StreamKind::Video)
        s.dec->framerate = s.st->avg_frame_rate;
    AVDictionary* opts =
        filterCodecOptions(in.decoderOptions[int(s.kind)], codec, s.kind, false, nullptr);
    // Automatic threading is only a default; a thread count among the task's options wins.
    if (!av_dict_get(opts, "threads", nullptr, 0))
        av_dict_set(&opts, "threads", "auto", 0);
    int ret = avcodec_open2(s.dec, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return fail("Error while opening decoder for input stream #0:" +
                    std::to_string(s.st->index) + " : " + AvErrorText(ret));
    // Used by decodePacket to work out a duration for video frames that carry none.
    s.guessedRate = av_guess_frame_rate(ic, s.st, nullptr);
    return true;
}

// Sends one packet, or null to drain, and passes on every frame the decoder has ready. Decoding
// errors still return true so that the task goes on; false comes only from the subtitle encoder,
// the video hook or the filter stage.
bool Transcoder::Impl::decodePacket(InStream& s, AVPacket* pkt) {
    if (!s.out || s.out->finished)
        return true;
    if (s.kind == StreamKind::Subtitle) {
        // Subtitles are decoded packet by packet, so there is nothing to drain.
        if (!pkt)
            return true;
        AVSubtitle sub{};
        int got = 0;
        int ret = avcodec_decode_subtitle2(s.dec, &sub, &got, pkt);
        if (ret < 0) {
            note(4, "Error while decoding subtitle stream #0:" + std::to_string(s.st->index) +
                        ": " + AvErrorText(ret));
            return true;
        }
        if (!got)
            return true;
        // The result is kept so that the subtitle is freed on success and failure alike.
        const bool ok = encodeSubtitle(*s.out, sub, pkt);
        avsubtitle_free(&sub);
        return ok;
    }

    int ret = avcodec_send_packet(s.dec, pkt);
    // AVERROR_EOF means the decoder is already draining and is no fault.
    if (ret < 0 && ret != AVERROR_EOF) {
        // A damaged packet is skipped as the ffmpeg program skips it.
        const std::string text = "Error while decoding stream #0:" + std::to_string(s.st->index) +
                                 ": " + AvErrorText(ret);
        note(4, text);
        if (ret != AVERROR(EAGAIN))
            problemFound(text);
        // After invalid data or EAGAIN the loop below still collects frames that are ready; other
        // errors give up on this packet.
        if (ret != AVERROR_INVALIDDATA && ret != AVERROR(EAGAIN))
            return true;
    }
    for (;;) {
        ret = avcodec_receive_frame(s.dec, decoded);
        // EAGAIN asks for another packet, EOF ends a drain; both are the normal way out.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            const std::string text =
                "Error while decoding stream #0:" + std::to_string(s.st->index) + ": " +
                AvErrorText(ret);
            note(4, text);
            problemFound(text);
            break;
        }
        // A decoder that hides damage (concealment) still marks the frame.
        if (decoded->decode_error_flags || (decoded->flags & AV_FRAME_FLAG_CORRUPT))
            problemFound("Corrupt decoded frame in stream #0:" + std::to_string(s.st->index));
        if (s.kind == StreamKind::Video) {
            // A frame without a time takes the predicted one, in stream time base units. At 25
            // frames per second and a time base of 1/1000, a missing duration becomes 40, so a
            // frame at 80 predicts 120 for the next.
            int64_t pts = decoded->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = s.nextPts;
            decoded->pts = pts;
            int64_t dur = decoded->pkt_duration;
            if (dur <= 0 && s.guessedRate.num > 0)
                dur = av_rescale_q(1, av_inv_q(s.guessedRate), s.st->time_base);
            if (pts != AV_NOPTS_VALUE)
                s.nextPts = pts + std::max<int64_t>(dur, 0);
            // Runs after the time is settled, so the hook sees the final pts. Once hookStopped is
            // set, frames bypass the hook but still reach the filter.
            if (hooks.videoInput && !s.hookStopped) {
                if (!runVideoHook(hooks.videoInput, decoded, s.st->time_base, s.hookPicture,
                                  s.hookFrame, s.hookStopped)) {
                    av_frame_unref(decoded);
                    return false;
                }
            }
        } else {
            AVRational tb = s.st->time_base;
            if (decoded->pts == AV_NOPTS_VALUE) {
                if (pkt && pkt->pts != AV_NOPTS_VALUE)
                    decoded->pts = pkt->pts;
                else if (s.nextPts != AV_NOPTS_VALUE) {
                    decoded->pts = s.nextPts;
                    // For audio, nextPts counts samples, so the unit must change with it; a
                    // packet's pts stays in the stream time base.
                    tb = AVRational{1, decoded->sample_rate};
                }
            }
            // A jump larger than the packet's duration is a real gap: forgetting the running
            // sample position makes the next conversion start from the new time instead of
            // continuing the old count.
            if (pkt && pkt->duration && s.prevPktPts != AV_NOPTS_VALUE &&
                pkt->pts != AV_NOPTS_VALUE && pkt->pts - s.prevPktPts > pkt->duration)
                s.filterInRescaleDeltaLast = AV_NOPTS_VALUE;
            if (pkt)
                s.prevPktPts = pkt->pts;
            if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC &&
                decoded->ch_layout.nb_channels > 0) {
                const int channels = decoded->ch_layout.nb_channels;
                av_channel_layout_uninit(&decoded->ch_layout);
                av_channel_layout_default(&decoded->ch_layout, channels);
            }
            if (decoded->pts != AV_NOPTS_VALUE && decoded->sample_rate > 0) {
                const AVRational srTb{1, decoded->sample_rate};
                // Converts to sample units without rounding jitter. With 1024-sample frames at
                // 48000 Hz and millisecond times, the second frame's 21 would give 1008 by plain
                // scaling; the remembered position makes it 1024, and nextPts becomes 2048.
                decoded->pts = av_rescale_delta(tb, decoded->pts, srTb, decoded->nb_samples,
                                                &s.filterInRescaleDeltaLast, srTb);
                s.nextPts = decoded->pts + decoded->nb_samples;
            }
        }
        // The frame object is reused, so its buffers are released before the result is looked at.
        const bool ok = sendToFilter(*s.out, decoded);
        av_frame_unref(decoded);
        if (!ok)
            return false;
    }
    return true;
}

// Call after the last packet: the null packet puts each decoder into draining, after which it
// accepts no more input. Frames held back for reordering or threading come out here and take the
// same path to the filter.
bool Transcoder::Impl::flushDecoders() {
    for (auto& s : ist) {
        if (!s.out || !s.dec || s.kind == StreamKind::Subtitle)
            continue;
        if (!decodePacket(s, nullptr))
            return false;
    }
    return true;
}

} // namespace mc::engine
