// Encode stage (Encoders): the encoder of each output stream (chosen as the ffmpeg program
// chooses it, set up from the first filtered frame, with the container's and the converter's
// adaptations), the
// frame-rate sync that repeats or drops video frames for a constant-rate output (-vsync), the
// recording-time and frame-count limits, and the encoding itself.

#include "Encoders.h"
#include "EncoderClosing.h"

#include "Decoders.h"
#include "Hooks.h"
#include "Muxer.h"
#include "TranscodeHelpers.h"

#include "FFError.h"
#include "FFLogger.h"
#include "StreamKindTraits.h"
#include "X265Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mc::engine {

namespace {

// MP4 and MOV keep a track's name as its handler name, not as a title: a track named in the
// source keeps that name there too.
void keepTrackName(const AVOutputFormat* ofmt, AVStream* st) {
    // The entry points into the stream's own metadata, so the source's tags must already have been
    // copied there; add() calls this after its av_dict_copy(). Without a title nothing is written.
    const AVDictionaryEntry* title = av_dict_get(st->metadata, "title", nullptr, 0);
    if (!title || !ofmt || !ofmt->name)
        return;
    // The muxer's name is compared whole, so a format outside these five keeps its title alone.
    // Where it matches, the title stays and the handler name is added beside it.
    const std::string muxer = ofmt->name;
    if (muxer == "mp4" || muxer == "mov" || muxer == "ipod" || muxer == "psp" || muxer == "3gp")
        av_dict_set(&st->metadata, "handler_name", title->value, 0);
}

// The median of three values. For 0, 3 and 1: min(0, 3) is 0, min(max(0, 3), 1) is 1, and the
// larger of the two is 1. doVideoOut() uses it so that one unusual count among the last three does
// not decide how often the final picture is repeated.
int64_t midPred(int64_t a, int64_t b, int64_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

} // namespace

/// The encoder for one output stream: the named one, else the container's default, else (when
/// this FFmpeg build lacks the default) the first available encoder the container accepts.
const AVCodec* chooseEncoder(const AVOutputFormat* ofmt, const std::string& fileName,
                             StreamKind kind, const std::string& requested, std::string& note,
                             std::string& err) {
    const AVMediaType type = mediaType(kind);
    if (!requested.empty()) {
        const AVCodec* c = avcodec_find_encoder_by_name(requested.c_str());
        if (!c) {
            // A codec name is accepted as well as an encoder name: "hevc" may name no encoder, but
            // its descriptor leads to whichever encoder this build registers for that codec.
            if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(requested.c_str()))
                c = avcodec_find_encoder(desc->id);
        }
        if (!c) {
            err = "Unknown encoder '" + requested + "'";
            return nullptr;
        }
        // A valid encoder of another media type, such as an audio encoder asked for on a video
        // stream, is refused here, before any context is allocated for it.
        if (c->type != type) {
            err = "Invalid encoder type '" + requested + "'";
            return nullptr;
        }
        return c;
    }
    // The file name takes part in the guess because for some formats, such as image sequences, the
    // extension decides the codec.
    const AVCodecID id = av_guess_codec(ofmt, nullptr, fileName.c_str(), nullptr, type);
    if (id == AV_CODEC_ID_NONE) {
        err = std::string("The output format ") + ofmt->name + " takes no " + kindWord(kind) +
              " stream";
        return nullptr;
    }
    if (const AVCodec* c = avcodec_find_encoder(id))
        return c;
    // The search takes the first non-experimental encoder that fits. An experimental one is only
    // remembered, the first found, and is used if the whole list offers nothing better.
    const AVCodec* experimental = nullptr;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(c) || c->type != type)
            continue;
        // The query also gives 0 for "no" and a negative value for "not known". Only a definite 1
        // counts, so a format that cannot tell is treated as not accepting the codec.
        if (avformat_query_codec(ofmt, c->id, FF_COMPLIANCE_NORMAL) != 1)
            continue;
        if (c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) {
            if (!experimental)
                experimental = c;
            continue;
        }
        experimental = nullptr;
        note = std::string("The default ") + kindWord(kind) + " encoder of the output format " +
               ofmt->name + " (codec " + avcodec_get_name(id) +
               ") is not available in this FFmpeg build; using the " + c->name +
               " encoder, which the format accepts.";
        return c;
    }
    if (experimental) {
        note = std::string("The default ") + kindWord(kind) + " encoder of the output format " +
               ofmt->name + " (codec " + avcodec_get_name(id) +
               ") is not available in this FFmpeg build; using the " + experimental->name +
               " encoder, which the format accepts.";
        return experimental;
    }
    err = std::string("Default encoder for format ") + ofmt->name + " (codec " +
          avcodec_get_name(id) +
          ") is probably disabled, and no other available encoder fits this format";
    return nullptr;
}

// Picks from `list` the options that the codec understands, as a new dictionary that the caller
// must free. A key passes if it is a generic codec option for this media type and direction, or a
// private option of the codec; with a null codec every key passes. Keys that match nothing are
// left out without an error, and `used` collects the accepted ones so that a caller can tell which
// were not.
AVDictionary* filterCodecOptions(const OptionList& list, const AVCodec* codec, StreamKind kind,
                                 bool encoding, std::set<std::string>* used) {
    int flags = encoding ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    flags |= TraitsOf(kind).optionFlag;
    const AVClass* cc = avcodec_get_class();
    const char prefix = TraitsOf(kind).letter;
    AVDictionary* d = nullptr;
    for (const auto& [key, value] : list) {
        const AVClass* pc = codec ? codec->priv_class : nullptr;
        if (av_opt_find(&cc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) || !codec ||
            (pc && av_opt_find(&pc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ))) {
            av_dict_set(&d, key.c_str(), value.c_str(), 0);
            if (used)
                used->insert(key);
        } else if (key.size() > 1 && key[0] == prefix &&
                   av_opt_find(&cc, key.c_str() + 1, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ)) {
            // A key may carry the media type's letter in front: with the letter 'v', "vb" is
            // stored as "b". `used` still gets the key as the user wrote it, since that is the
            // spelling found in the list.
            av_dict_set(&d, key.c_str() + 1, value.c_str(), 0);
            if (used)
                used->insert(key);
        }
    }
    return d;
}

// Reads a tag either as a number or as up to four characters. An empty text gives 0.
uint32_t ParseCodecTag(const std::string& t) {
    if (t.empty())
        return 0;
    char* end = nullptr;
    const unsigned long v = strtoul(t.c_str(), &end, 0);
    // The number must take up the whole text. Base 0 accepts decimal, 0x hexadecimal and octal
    // with a leading 0, so "010" is 8. "3gp" stops at 'g' and therefore falls through to the
    // characters '3', 'g', 'p' and a space as padding.
    if (end && *end == '\0')
        return uint32_t(v);
    return MKTAG(t.size() > 0 ? t[0] : ' ', t.size() > 1 ? t[1] : ' ', t.size() > 2 ? t[2] : ' ',
                 t.size() > 3 ? t[3] : ' ');
}

// ---------------------------------------------------------------------------------------------

StreamEncoder::~StreamEncoder() {
    // encodeFrame() keeps both flags. They decide whether the encoder can be drained before it is
    // freed, so they must reflect what the encoder really accepted.
    CloseEncoder(&enc, framesSent, endSent);
    av_dict_free(&encOpts);
    av_frame_free(&lastFrame);
}

Encoders::~Encoders() {
    av_packet_free(&m_packet);
    if (m_passStats)
        std::fclose(m_passStats);
}

// Must run before avcodec_open2(), because the encoder looks at the pass flags and the statistics
// while it opens. Pass 1 leaves the file open for writePassStats(); pass 2 loads the whole file
// into memory. Any other pass number changes nothing.
bool Encoders::setUpPass(AVCodecContext* enc) {
    const OutputSpec& out = m_ctx.out;
    if (out.videoPass == 1) {
        enc->flags |= AV_CODEC_FLAG_PASS1;
        m_passStats = std::fopen(out.videoPassStats.c_str(), "wb");
        if (!m_passStats)
            return m_ctx.fail("Cannot write the two-pass statistics " + out.videoPassStats + ": " +
                              std::strerror(errno));
    } else if (out.videoPass == 2) {
        enc->flags |= AV_CODEC_FLAG_PASS2;
        FILE* in = std::fopen(out.videoPassStats.c_str(), "rb");
        if (!in)
            return m_ctx.fail("Cannot read the two-pass statistics " + out.videoPassStats + ": " +
                              std::strerror(errno));
        std::string text;
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            text.append(chunk, n);
        std::fclose(in);
        // The encoder frees stats_in with av_free.
        enc->stats_in = static_cast<char*>(av_malloc(text.size() + 1));
        if (!enc->stats_in)
            return m_ctx.fail("Out of memory for the two-pass statistics");
        // The copy includes the terminating zero (hence size + 1 above), because the encoder reads
        // stats_in as a C string. An empty file gives an empty string, not null.
        std::memcpy(enc->stats_in, text.c_str(), text.size() + 1);
    }
    return true;
}

// encodeFrame() calls this after each receive that did not ask for more input, so the encoder may
// still show the statistics of an earlier call. Comparing with the last ones written keeps them
// from going into the file twice.
bool Encoders::writePassStats(const AVCodecContext* enc) {
    if (!m_passStats || !enc->stats_out || m_lastStats == enc->stats_out)
        return true;
    m_lastStats = enc->stats_out;
    // Flushing each time makes a full disk show up as an error at this point, not at the fclose()
    // in the destructor, whose result is not looked at.
    if (std::fputs(enc->stats_out, m_passStats) < 0 || std::fflush(m_passStats) != 0)
        return m_ctx.fail("Cannot write the two-pass statistics " + m_ctx.out.videoPassStats);
    return true;
}

// Prepares the encoder of the output stream that was last appended to m_ctx.outputs, so the caller
// must append it first. The encoder is not opened here: its size, format and rate come from the
// first filtered frame, and open() completes it.
bool Encoders::add(const AVCodec* codec, AVStream* st, std::set<std::string>& usedOptions) {
    const OutStream& r = m_ctx.outputs.back();
    const InStream& src = m_decoders.input(r.input);
    const OutputSpec& out = m_ctx.out;
    const StreamSpec& spec = out.streams[int(r.kind)];
    // One packet serves all the encoders. encodeFrame() empties it after each use.
    if (!m_packet && !(m_packet = av_packet_alloc()))
        return m_ctx.fail("Out of memory");
    auto e = std::make_unique<StreamEncoder>();
    e->codec = codec;
    e->st = st;
    e->enc = avcodec_alloc_context3(codec);
    if (e->enc)
        e->enc->opaque = m_ctx.jobTag.get();
    e->encOpts = filterCodecOptions(spec.encoderOptions, codec, r.kind, true, &usedOptions);
    // Threading is left to the encoder unless the user gave a count. The default is set after the
    // filtering, so it does not appear in usedOptions.
    if (!av_dict_get(e->encOpts, "threads", nullptr, 0))
        av_dict_set(&e->encOpts, "threads", "auto", 0);
    if (!spec.codecTag.empty()) {
        const uint32_t tag = ParseCodecTag(spec.codecTag);
        st->codecpar->codec_tag = tag;
        e->enc->codec_tag = tag;
    }
    // Tags already set on the output stream win over those of the source. The source's "encoder"
    // tag is then removed, as it names the program that made the source; fillStream() writes a new
    // one unless the output is to be bit-exact.
    av_dict_copy(&st->metadata, src.st->metadata, AV_DICT_DONT_OVERWRITE);
    av_dict_set(&st->metadata, "encoder", nullptr, 0);
    keepTrackName(m_muxer.format(), st);
    st->disposition = src.st->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
    if (r.kind == StreamKind::Video) {
        const AVOutputFormat* ofmt = m_muxer.format();
        // A numerator of 0 means that no rate was asked for; setupVideo() then finds one. A
        // missing denominator counts as 1, so 25 alone means 25/1.
        e->frameRate = out.frameRateNum > 0
                           ? AVRational{out.frameRateNum, out.frameRateDen ? out.frameRateDen : 1}
                           : AVRational{0, 1};
        // A mode given by name or number is used as it stands. Anything else is decided by the
        // container: variable rate for AVI and for formats that allow it, passthrough if such a
        // format stores no time stamps, and constant rate for the rest.
        const std::string& vs = out.videoSyncMode;
        if (vs == "cfr" || vs == "1")
            e->vsync = VSync::Cfr;
        else if (vs == "vfr" || vs == "2")
            e->vsync = VSync::Vfr;
        else if (vs == "passthrough" || vs == "0" || vs == "drop")
            e->vsync = VSync::Passthrough;
        else if (!strcmp(ofmt->name, "avi"))
            e->vsync = VSync::Vfr;
        else if (ofmt->flags & AVFMT_VARIABLE_FPS)
            e->vsync = (ofmt->flags & AVFMT_NOTIMESTAMPS) ? VSync::Passthrough : VSync::Vfr;
        else
            e->vsync = VSync::Cfr;
        // Only the automatic choice can become Vscfr, which behaves as Cfr except that a late
        // first frame does not get the gap before it filled with copies. With several source
        // streams or an input offset that gap has a meaning, so Cfr stays.
        if (vs.empty() || vs == "auto" || vs == "-1")
            if (e->vsync == VSync::Cfr && m_decoders.sourceStreams() == 1 &&
                m_ctx.in.tsOffsetUs == 0)
                e->vsync = VSync::Vscfr;
        e->lastFrame = av_frame_alloc();
    }
    // m_streams runs parallel to m_ctx.outputs. Streams that are copied never come through here
    // and leave null entries, which the loops over m_streams must check for.
    m_streams.resize(m_ctx.outputs.size());
    m_streams.back() = std::move(e);
    return true;
}

// The number of samples that each audio frame must have, or 0 if any number will do. The encoder
// sets frame_size while it opens, so before open() has succeeded the answer is 0 as well.
int Encoders::fixedFrameSize(int output) const {
    const StreamEncoder& e = enc(output);
    if (!e.encReady || m_ctx.outputs[size_t(output)].kind != StreamKind::Audio ||
        (e.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        return 0;
    return std::max(e.enc->frame_size, 0);
}

void Encoders::progress(TranscodeProgress& p) const {
    // With several encoded video streams the last one's figures remain, because each overwrites
    // those before it.
    for (size_t i = 0; i < m_streams.size(); ++i) {
        if (m_ctx.outputs[i].kind == StreamKind::Video && m_streams[i]) {
            p.frameNumber = int(m_streams[i]->frameNumber);
            p.quality = m_streams[i]->quality;
        }
    }
}

// The video encoder's rate, time base, size, aspect, pixel format and colour properties.
void Encoders::setupVideo(int output, const SinkFormat& sink) {
    StreamEncoder& e = enc(output);
    AVCodecContext* enc = e.enc;
    const InStream& s = m_decoders.input(m_ctx.outputs[size_t(output)].input);
    // The rate is taken from the first source that has one: the user's, the filter graph's, the
    // demuxer's guess, the stream's base rate, and at last 25.
    AVRational fr = e.frameRate;
    if (!fr.num)
        fr = sink.frameRate;
    if (!fr.num)
        fr = s.guessedRate;
    if (!fr.num)
        fr = s.st->r_frame_rate;
    if (!fr.num) {
        fr = AVRational{25, 1};
        m_ctx.note(4, "No information about the input framerate is available. Falling back to a "
                      "default value of "
                      "25fps for output stream #0:" +
                          std::to_string(output) +
                          ". Use the -r option if you want a "
                          "different framerate.");
    }
    // An encoder that lists its rates gets the nearest of them, even in place of a rate the user
    // asked for: with 24, 25 and 30 in the list, 26 becomes 25.
    if (e.codec->supported_framerates && !e.frameRate.num) {
        int idx = av_find_nearest_q_idx(fr, e.codec->supported_framerates);
        fr = e.codec->supported_framerates[idx];
    } else if (e.codec->supported_framerates) {
        int idx = av_find_nearest_q_idx(fr, e.codec->supported_framerates);
        fr = e.codec->supported_framerates[idx];
    }
    // MPEG-4 stores its time resolution in 16 bits, so neither part of the rate may exceed 65535.
    // 90000/3003 becomes 30000/1001 without loss; a fraction that cannot be reduced far enough is
    // approximated.
    if (e.codec->id == AV_CODEC_ID_MPEG4)
        av_reduce(&fr.num, &fr.den, fr.num, fr.den, 65535);
    // The final rate is kept, since doVideoOut() and toMuxer() work out frame lengths from it. The
    // time base is its inverse, so one tick is one frame and syncOpts can count output frames.
    e.frameRate = fr;
    enc->time_base = av_inv_q(fr);
    if (!(enc->time_base.num && enc->time_base.den))
        enc->time_base = sink.timeBase;
    enc->width = sink.width;
    enc->height = sink.height;
    // The user gives the aspect of the whole picture, while the encoder wants that of one pixel.
    // 16:9 at 720x576 gives (16 * 576) / (9 * 720) = 9216/6480 = 64/45.
    if (m_ctx.out.aspectNum > 0 && m_ctx.out.aspectDen > 0)
        enc->sample_aspect_ratio = av_mul_q(AVRational{m_ctx.out.aspectNum, m_ctx.out.aspectDen},
                                            AVRational{enc->height, enc->width});
    else
        enc->sample_aspect_ratio = sink.sampleAspect;
    // Both parts are held to 255, the most that encoders with 8-bit aspect fields can store. 64/45
    // passes unchanged; a finer ratio is rounded to the nearest one that fits.
    av_reduce(&enc->sample_aspect_ratio.num, &enc->sample_aspect_ratio.den,
              enc->sample_aspect_ratio.num, enc->sample_aspect_ratio.den, 255);
    e.st->sample_aspect_ratio = enc->sample_aspect_ratio;
    enc->pix_fmt = AVPixelFormat(sink.format);
    // Frames uploaded to a device (hwupload) go to the encoder with their frames context.
    if (sink.hwFrames && !enc->hw_frames_ctx)
        enc->hw_frames_ctx = av_buffer_ref(sink.hwFrames);
    enc->framerate = fr;
    e.st->avg_frame_rate = fr;
    if (s.dec) {
        enc->color_range = s.dec->color_range;
        enc->color_primaries = s.dec->color_primaries;
        enc->color_trc = s.dec->color_trc;
        enc->colorspace = s.dec->colorspace;
        enc->chroma_sample_location = s.dec->chroma_sample_location;
    }
}

// RealMedia keeps video packets below 64 kB: give the rv encoders a rate-control buffer that no
// frame can outgrow, so the muxer never meets a packet it cannot store.
void Encoders::limitRealMediaRate(StreamEncoder& e, AVDictionary** opts) {
    if (!strcmp(m_muxer.format()->name, "rm") &&
        (e.codec->id == AV_CODEC_ID_RV10 || e.codec->id == AV_CODEC_ID_RV20)) {
        // 60 * 1024 * 8 = 491520 bits, which leaves some room below the 64 kB limit.
        const int64_t limitBits = 60 * 1024 * 8;
        int64_t bufsize = 0, maxrate = 0, bitrate = 0;
        // The values are evaluated as FFmpeg would do it, so suffixes work ("2M" is 2000000). The
        // encoder context only serves to look up the option; it is not changed.
        if (const AVDictionaryEntry* d = av_dict_get(*opts, "bufsize", nullptr, 0))
            av_opt_eval_int64(e.enc, av_opt_find(e.enc, "bufsize", nullptr, 0, 0), d->value,
                              &bufsize);
        if (const AVDictionaryEntry* d = av_dict_get(*opts, "maxrate", nullptr, 0))
            av_opt_eval_int64(e.enc, av_opt_find(e.enc, "maxrate", nullptr, 0, 0), d->value,
                              &maxrate);
        // The bit rate libavcodec assumes when none is given, so that the sums below also hold
        // without a "b" option.
        bitrate = 200000;
        if (const AVDictionaryEntry* d = av_dict_get(*opts, "b", nullptr, 0))
            av_opt_eval_int64(e.enc, av_opt_find(e.enc, "b", nullptr, 0, 0), d->value, &bitrate);
        // A buffer size from the user that is already within the limit is respected, and then
        // neither the bit rate nor the maximum rate is touched.
        if (bufsize <= 0 || bufsize > limitBits) {
            // Dividing by 4 lets the average frame fill a quarter of the buffer: at 25 fps the
            // bound is 491520 * 25 / 4 = 3072000 bit/s, or 122880 bits (15 kB) a frame. A
            // requested 4000000 is lowered to that.
            const double fps = av_q2d(e.frameRate) > 0 ? av_q2d(e.frameRate) : 25.0;
            // the average frame must stay well inside the buffer
            const int64_t maxBitrate = int64_t(limitBits * fps / 4);
            if (bitrate > maxBitrate) {
                m_ctx.note(4, "RealMedia video packets are limited to 64 kB: lowering the " +
                                  std::string(e.codec->name) + " bit rate from " +
                                  std::to_string(bitrate) + " to " + std::to_string(maxBitrate) +
                                  " bit/s.");
                bitrate = maxBitrate;
                av_dict_set_int(opts, "b", bitrate, 0);
            }
            // A missing or too low maximum becomes twice the bit rate, capped at half a buffer per
            // frame. With 200000 bit/s at 25 fps it is 400000, far below the cap of 6144000.
            if (maxrate <= 0 || maxrate < bitrate)
                maxrate = std::min<int64_t>(bitrate * 2, int64_t(limitBits * fps / 2));
            if (maxrate < bitrate)
                maxrate = bitrate;
            av_dict_set_int(opts, "bufsize", limitBits, 0);
            av_dict_set_int(opts, "maxrate", maxrate, 0);
            m_ctx.note(4, "RealMedia video packets are limited to 64 kB: the " +
                              std::string(e.codec->name) +
                              " encoder gets a 60 kB rate-control buffer (bufsize " +
                              std::to_string(limitBits) + ", maxrate " + std::to_string(maxrate) +
                              ") so that no frame exceeds it.");
        }
    }
}

// Completes and opens the encoder, then hands its parameters on through fillStream(). `sink`
// describes the filter graph's output and must not be null for video or audio; subtitles have no
// graph and pass null. Every field has to be set before avcodec_open2(), which reads them once.
bool Encoders::open(int output, const SinkFormat* sink) {
    StreamEncoder& e = enc(output);
    AVCodecContext* enc = e.enc;
    const AVOutputFormat* ofmt = m_muxer.format();
    const OutStream& r = m_ctx.outputs[size_t(output)];
    const InStream& s = m_decoders.input(r.input);
    if (r.kind == StreamKind::Video) {
        setupVideo(output, *sink);
    } else if (r.kind == StreamKind::Audio) {
        enc->sample_fmt = AVSampleFormat(sink->format);
        enc->sample_rate = sink->sampleRate;
        av_channel_layout_uninit(&enc->ch_layout);
        if (av_channel_layout_copy(&enc->ch_layout, &sink->layout) < 0)
            return m_ctx.fail("Cannot read the channel layout of the audio filter graph");
        // One tick is one sample, which is why audio() can add nb_samples directly to a time
        // stamp.
        enc->time_base = AVRational{1, enc->sample_rate};
    } else {
        // Subtitles are timed in microseconds. Text encoders such as ASS need the style header
        // from the decoder; the copy belongs to the encoder context and has one extra zero byte,
        // so it can also be read as a string.
        enc->time_base = AV_TIME_BASE_Q;
        if (s.dec && s.dec->subtitle_header) {
            enc->subtitle_header =
                static_cast<uint8_t*>(av_mallocz(s.dec->subtitle_header_size + 1));
            if (enc->subtitle_header) {
                memcpy(enc->subtitle_header, s.dec->subtitle_header, s.dec->subtitle_header_size);
                enc->subtitle_header_size = s.dec->subtitle_header_size;
            }
        }
        if (s.dec) {
            enc->width = s.dec->width;
            enc->height = s.dec->height;
        }
    }
    // Such containers store the codec's parameter sets once in the file header, so the encoder has
    // to put them into its extradata instead of into the packets.
    if (ofmt->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (m_ctx.out.bitexact)
        enc->flags |= AV_CODEC_FLAG_BITEXACT;
    const double qscale = m_ctx.out.streams[int(r.kind)].qscale;
    // A negative value means that no quality was given. FF_QP2LAMBDA is 118, so a qscale of 5
    // becomes 590; doVideoOut() copies the result into each picture.
    if (qscale >= 0) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = int(FF_QP2LAMBDA * qscale);
    }

    if (r.kind == StreamKind::Video && m_ctx.out.videoPass && !setUpPass(enc))
        return false;
    // Works on a copy, because avcodec_open2() removes from the dictionary what it uses and the
    // RealMedia and x265 adaptations change it.
    AVDictionary* opts = nullptr;
    av_dict_copy(&opts, e.encOpts, 0);
    limitRealMediaRate(e, &opts);
    // x265 writes its own log, whose level is set through its parameter string. Any parameters
    // from the user go into the new string's making, since av_dict_set() replaces the old entry.
    if (!strcmp(e.codec->name, "libx265")) {
        const AVDictionaryEntry* params = av_dict_get(opts, "x265-params", nullptr, 0);
        av_dict_set(
            &opts, "x265-params",
            X265ParamsWithLogLevel(params ? params->value : "", FFLogger::instance().LogLevel())
                .c_str(),
            0);
    }

    const int ret = avcodec_open2(enc, e.codec, &opts);
    if (ret < 0) {
        av_dict_free(&opts);
        return m_ctx.fail(
            "Error while opening encoder for output stream #0:" + std::to_string(output) +
            " - maybe incorrect parameters such as bit_rate, rate, width or height (" +
            AvErrorText(ret) + ")");
    }
    // What is left in the dictionary after opening was recognised by neither the encoder nor the
    // generic options. It is reported, but the run goes on.
    for (const AVDictionaryEntry* d = nullptr;
         (d = av_dict_get(opts, "", d, AV_DICT_IGNORE_SUFFIX));)
        m_ctx.note(4, std::string("Option ") + d->key + " was not used by the " + e.codec->name +
                          " encoder.");
    av_dict_free(&opts);
    return fillStream(output);
}

// The open encoder's parameters into its muxer stream; then the stream is ready for the muxer.
bool Encoders::fillStream(int output) {
    StreamEncoder& e = enc(output);
    AVCodecContext* enc = e.enc;
    const AVOutputFormat* ofmt = m_muxer.format();
    const OutStream& r = m_ctx.outputs[size_t(output)];
    const InStream& s = m_decoders.input(r.input);
    const int ret = avcodec_parameters_from_context(e.st->codecpar, enc);
    if (ret < 0)
        return m_ctx.fail("Error initializing the output stream codec parameters");
    // The call above rewrote codecpar from the encoder, including the tag set in add(), so a tag
    // chosen by the user is put back without asking the muxer.
    if (!m_ctx.out.streams[int(r.kind)].codecTag.empty())
        e.st->codecpar->codec_tag = enc->codec_tag;
    else if (enc->codec_tag) {
        // keep the tag only when the muxer agrees with it
        unsigned int tag = 0;
        // The tag stays if the muxer has no tag table, if its table maps the tag to this very
        // codec, or if the table knows no tag for the codec. Otherwise the table has a different
        // tag, and 0 lets the muxer choose it.
        if (!ofmt->codec_tag || av_codec_get_id(ofmt->codec_tag, enc->codec_tag) == enc->codec_id ||
            !av_codec_get_tag2(ofmt->codec_tag, enc->codec_id, &tag))
            e.st->codecpar->codec_tag = enc->codec_tag;
        else
            e.st->codecpar->codec_tag = 0;
    }
    // The stream gets its own copy of each entry, so the muxer does not depend on the encoder's
    // memory. An entry that cannot be allocated is skipped.
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
        const AVPacketSideData* sd = &enc->coded_side_data[i];
        uint8_t* dst = av_stream_new_side_data(e.st, sd->type, sd->size);
        if (dst)
            memcpy(dst, sd->data, sd->size);
    }
    // Adding 0/1 leaves the value as it is but reduces the fraction: 2/50 becomes 1/25.
    e.st->time_base = av_add_q(enc->time_base, AVRational{0, 1});
    // The source's length is only a hint for the muxer, converted to the new time base, and does
    // not replace a length already set.
    if (e.st->duration <= 0 && s.st->duration > 0)
        e.st->duration = av_rescale_q(s.st->duration, s.st->time_base, e.st->time_base);
    if (!(enc->flags & AV_CODEC_FLAG_BITEXACT))
        av_dict_set(&e.st->metadata, "encoder",
                    (std::string(LIBAVCODEC_IDENT " ") + e.codec->name).c_str(), 0);
    e.encReady = true;
    return m_muxer.streamReady(output, enc->time_base);
}

// Compares the next output time with the recording limit. The limit itself is excluded: at 25 fps
// and 2 s, frames 0 to 49 pass, and at 50 the stream is marked finished and false is returned,
// which means "do not encode" and is not an error.
bool Encoders::checkRecordingTime(StreamEncoder& e, OutStream& r) {
    if (m_ctx.out.durationUs != kNoTime &&
        av_compare_ts(e.syncOpts, e.enc->time_base, m_ctx.out.durationUs, AV_TIME_BASE_Q) >= 0) {
        r.finished = true;
        return false;
    }
    return true;
}

// Decides how many output frames `next` is worth and encodes them. syncOpts is the next free
// output time and syncIpts the frame's own time, both in encoder ticks. A null `next` marks the
// end of the stream, where only the saved last picture can be repeated. False means a real
// failure; reaching a limit returns true with the stream marked finished.
bool Encoders::doVideoOut(int output, AVFrame* next, double syncIpts, AVRational sinkRate) {
    StreamEncoder& e = enc(output);
    OutStream& r = m_ctx.outputs[size_t(output)];
    const InStream& src = m_decoders.input(r.input);
    AVCodecContext* enc = e.enc;
    if (!e.encReady)
        return true;
    // The frame's length in encoder ticks: a 50 fps graph feeding a 25 fps output gives 1 / (50 *
    // 0.04) = 0.5. An unknown graph rate leaves it at 0.
    double duration = 0;
    if (sinkRate.num > 0 && sinkRate.den > 0)
        duration = 1 / (av_q2d(sinkRate) * av_q2d(enc->time_base));
    if (src.st->start_time != AV_NOPTS_VALUE && e.frameRate.num)
        duration = std::min(duration, 1 / (av_q2d(e.frameRate) * av_q2d(enc->time_base)));
    // Without filters the packet's own duration is still true for the frame, so it replaces the
    // estimate: 80 ms at 25 fps is 2 ticks. Durations that round to 0 are ignored.
    if (m_ctx.out.filterGraph.empty() && next && next->pkt_duration > 0) {
        const long d =
            lrint(next->pkt_duration * av_q2d(src.st->time_base) / av_q2d(enc->time_base));
        if (d > 0)
            duration = double(d);
    }

    int64_t nbFrames = 1, nb0Frames = 0;
    // At the end, the last picture is repeated as often as the median of the last three repeat
    // counts, so 0, 3 and 1 give one more copy.
    if (!next) {
        nb0Frames = nbFrames = midPred(e.lastNb0[0], e.lastNb0[1], e.lastNb0[2]);
    } else {
        if (syncIpts == double(AV_NOPTS_VALUE))
            syncIpts = double(e.syncOpts);
        // delta0 is the distance from the next free slot to the frame's start, and delta that to
        // its end. Negative values mean that the output is already ahead of the frame.
        double delta0 = syncIpts - double(e.syncOpts);
        double delta = delta0 + duration;
        // A frame that starts too early but reaches past the slot is trimmed to start there. At
        // 9.6 with slot 10 and length 1, delta0 goes from -0.4 to 0 and the length to 0.6; delta
        // stays 0.6.
        if (delta0 < 0 && delta > 0 && e.vsync != VSync::Passthrough) {
            syncIpts = double(e.syncOpts);
            duration += delta0;
            delta0 = 0;
        }
        switch (e.vsync) {
        case VSync::Vscfr:
            // A first frame that comes late moves the output's start to its own time: at 5.0 with
            // length 1, syncOpts becomes 5 and delta 1, so one frame is written instead of six.
            if (e.frameNumber == 0 && delta0 >= 0.5) {
                delta = duration;
                delta0 = 0;
                e.syncOpts = llrint(syncIpts);
            }
            [[fallthrough]];
        case VSync::Cfr:
            // A tolerance of 1.1 ticks absorbs jitter. Slot 10, a frame at 13.0 and length 1 give
            // delta0 3 and delta 4: four frames, of which llrint(2.4) = 2 repeat the old picture
            // (10 and 11) and two show the new one (12 and 13).
            if (delta < -1.1)
                nbFrames = 0;
            else if (delta > 1.1) {
                nbFrames = lrint(delta);
                if (delta0 > 1.1)
                    nb0Frames = llrint(delta0 - 0.6);
            }
            break;
        case VSync::Vfr:
            // A frame that ends well before the slot is dropped, and one that ends more than 0.6
            // after it keeps its own time. In between it takes the next free slot, so time stamps
            // do not run backwards.
            if (delta <= -0.6)
                nbFrames = 0;
            else if (delta > 0.6)
                e.syncOpts = llrint(syncIpts);
            break;
        case VSync::Passthrough:
            e.syncOpts = llrint(syncIpts);
            break;
        }
    }
    // Index 0 is video, and a negative limit means none. The count is cut to what the limit still
    // allows, and the old-picture share is then cut to fit, so it cannot exceed the total.
    const int64_t maxFrames = m_ctx.out.streams[0].maxFrames;
    if (maxFrames >= 0)
        nbFrames = std::min(nbFrames, std::max<int64_t>(0, maxFrames - e.frameNumber));
    nb0Frames = std::min(nb0Frames, nbFrames);
    // The history moves on for every call, drops included, and feeds the median used at the end of
    // the stream.
    e.lastNb0[2] = e.lastNb0[1];
    e.lastNb0[1] = e.lastNb0[0];
    e.lastNb0[0] = nb0Frames;
    e.lastDropped = nbFrames == nb0Frames && next;

    for (int64_t i = 0; i < nbFrames; ++i) {
        // The first nb0Frames slots show the saved picture, if there is one, and the others the
        // new frame. At the end of the stream with nothing saved, pic is null and the loop stops.
        AVFrame* pic = (i < nb0Frames && e.lastFrame->buf[0]) ? e.lastFrame : next;
        if (!pic || m_ctx.stopping())
            break; // a large time-stamp gap can ask for millions of repeated frames
        pic->pts = e.syncOpts;
        if (!checkRecordingTime(e, r))
            return true;
        // The type is cleared because the frame still carries the one it had in the source, which
        // would otherwise force the encoder to make the same kind of picture.
        pic->quality = enc->global_quality;
        pic->pict_type = AV_PICTURE_TYPE_NONE;
        if (!encodeFrame(output, pic))
            return false;
        e.syncOpts++;
        e.frameNumber++;
        if (maxFrames >= 0 && e.frameNumber >= maxFrames)
            r.finished = true;
    }
    // The new frame is kept by reference for later repeats, even if it was dropped now. The old
    // reference must go first, as av_frame_ref() expects an empty target.
    av_frame_unref(e.lastFrame);
    if (next)
        av_frame_ref(e.lastFrame, next);
    return true;
}

bool Encoders::audio(int output, AVFrame* frame) {
    StreamEncoder& e = enc(output);
    OutStream& r = m_ctx.outputs[size_t(output)];
    // syncOpts is still the end of the previous frame here, so a frame that begins before the
    // limit is encoded whole and the output may run over by less than one frame.
    if (!checkRecordingTime(e, r))
        return true;
    if (frame->pts == AV_NOPTS_VALUE)
        frame->pts = e.syncOpts;
    // The expected start of the next frame, used if that one has no time stamp: 1024 samples at
    // 1024 give 2048.
    e.syncOpts = frame->pts + frame->nb_samples;
    const int64_t maxFrames = m_ctx.out.streams[1].maxFrames;
    if (maxFrames >= 0 && e.frameNumber >= maxFrames) {
        r.finished = true;
        return true;
    }
    ++e.frameNumber;
    if (m_ctx.hooks.audioOutput && !e.audioHookStopped &&
        !RunAudioHook(m_ctx, frame, e.enc->time_base, e.audioHookStopped))
        return false;
    return encodeFrame(output, frame);
}

// Sends one frame, or with null the end of the stream, and then takes packets until the encoder
// has no more. Because each call empties the encoder, the next send cannot be refused for
// undelivered output.
bool Encoders::encodeFrame(int output, AVFrame* frame) {
    StreamEncoder& e = enc(output);
    OutStream& r = m_ctx.outputs[size_t(output)];
    int ret = avcodec_send_frame(e.enc, frame);
    // Set only when the encoder accepted the call, as CloseEncoder() relies on it. A second end of
    // stream gives AVERROR_EOF, which is not treated as a failure.
    if (ret >= 0)
        (frame ? e.framesSent : e.endSent) = true;
    if (ret < 0 && !(ret == AVERROR_EOF && !frame))
        return m_ctx.fail(std::string(kindWord(r.kind)) + " encoding failed: " + AvErrorText(ret));
    for (;;) {
        ret = avcodec_receive_packet(e.enc, m_packet);
        // A first pass's statistics come with packets, or (libvpx) without any at the end.
        if (r.kind == StreamKind::Video && ret != AVERROR(EAGAIN) && !writePassStats(e.enc))
            return false;
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return m_ctx.fail(std::string(kindWord(r.kind)) +
                              " encoding failed: " + AvErrorText(ret));
        if (r.kind == StreamKind::Video) {
            size_t sdSize = 0;
            const uint8_t* sd =
                av_packet_get_side_data(m_packet, AV_PKT_DATA_QUALITY_STATS, &sdSize);
            // The first four bytes hold the quality as a little-endian lambda value. Dividing by
            // 118 gives the familiar scale: 590 is shown as 5.
            if (sd && sdSize >= 4)
                e.quality = float(AV_RL32(sd)) / FF_QP2LAMBDA;
        }
        const bool ok = toMuxer(output, m_packet);
        av_packet_unref(m_packet);
        if (!ok)
            return false;
    }
}

// Subtitles are encoded as they are decoded, at the time of their packet less the output's -ss;
// those outside the output's time are left m_ctx.out. `sub` stays the caller's.
bool Encoders::subtitle(int output, AVSubtitle& sub, const AVPacket* pkt) {
    StreamEncoder& e = enc(output);
    OutStream& r = m_ctx.outputs[size_t(output)];
    const InStream& src = m_decoders.input(r.input);
    // The encoder is opened by the first subtitle, because there is no filter graph to do it.
    // flush() does the same for a stream that had none.
    if (!e.encReady && !open(output, nullptr))
        return false;
    if (!e.encReady || pkt->pts == AV_NOPTS_VALUE || sub.num_rects == 0)
        return true;
    int64_t ptsUs = av_rescale_q(pkt->pts, src.st->time_base, AV_TIME_BASE_Q);
    if (m_ctx.out.startUs != kNoTime)
        ptsUs -= m_ctx.out.startUs;
    // The output's time runs from 0 up to, but not including, the recording limit. With a start of
    // 10 s, a packet at 12.5 s lands at 2.5 s and one at 9 s is left out.
    if (ptsUs < 0 || (m_ctx.out.durationUs != kNoTime && ptsUs >= m_ctx.out.durationUs))
        return true;
    sub.pts = ptsUs;
    // the start time is carried by the packet, the display times stay relative
    sub.pts += av_rescale_q(sub.start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
    // The end must be made relative before the start is cleared. A packet at 2 s shown from 500 to
    // 3000 ms becomes a packet at 2.5 s lasting 2500 ms.
    sub.end_display_time -= sub.start_display_time;
    sub.start_display_time = 0;
    std::vector<uint8_t> buf(1 << 20);
    const int size = avcodec_encode_subtitle(e.enc, buf.data(), int(buf.size()), &sub);
    if (size < 0)
        return m_ctx.fail("Subtitle encoding failed: " + AvErrorText(size));
    AVPacket* op = av_packet_alloc();
    av_new_packet(op, size);
    memcpy(op->data, buf.data(), size);
    op->pts = op->dts = av_rescale_q(sub.pts, AV_TIME_BASE_Q, e.enc->time_base);
    op->duration = av_rescale_q(sub.end_display_time, AVRational{1, 1000}, e.enc->time_base);
    const bool ok = toMuxer(output, op);
    av_packet_free(&op);
    return ok;
}

// The end: a subtitle stream that never got a packet still gets its encoder (so that the header
// can be written), then every encoder gives the packets it still holds. (An audio or video
// stream's encoder is opened by its graph; a stream that a stop left without a graph gets
// neither.)
bool Encoders::flush() {
    // All missing subtitle encoders are opened before any encoder is drained, since the muxer
    // needs every stream's parameters before it can write the header.
    for (size_t i = 0; i < m_streams.size(); ++i)
        if (m_streams[i] && !m_streams[i]->encReady &&
            m_ctx.outputs[i].kind == StreamKind::Subtitle && !open(int(i), nullptr))
            return false;
    for (size_t i = 0; i < m_streams.size(); ++i) {
        if (!m_streams[i])
            continue; // a copied stream
        StreamEncoder& e = *m_streams[i];
        // Subtitles are encoded whole in subtitle(), so nothing is held back. encFlushed makes a
        // further call harmless for streams that were already drained.
        if (m_ctx.outputs[i].kind == StreamKind::Subtitle || e.encFlushed || !e.encReady)
            continue;
        e.encFlushed = true;
        // An SVT-AV1 encoder that had no frame cannot take the end of stream (its closing
        // sees to it, with nothing written).
        if (!e.framesSent && NeedsPictureBeforeEnd(e.enc))
            continue;
        if (!encodeFrame(int(i), nullptr))
            return false;
    }
    return true;
}

bool Encoders::video(int output, AVFrame* frame, double floatPts, AVRational sinkRate) {
    StreamEncoder& e = enc(output);
    // The hook sees each filtered frame once, before the rate sync, so repeated pictures carry its
    // changes and it is not called for the copies. Once hookStopped is set, frames go on without
    // it.
    if (m_ctx.hooks.videoOutput && !e.hookStopped &&
        !RunVideoHook(m_ctx, m_ctx.hooks.videoOutput, frame, e.enc->time_base, e.hookPicture,
                      e.hookFrame, e.hookStopped))
        return false;
    return doVideoOut(output, frame, floatPts, sinkRate);
}

// Must come before flush(): the last repeats are pictures, and an encoder takes none after its end
// of stream.
bool Encoders::endVideo(int output, AVRational sinkRate) {
    return doVideoOut(output, nullptr, 0, sinkRate);
}

// Packets go to the muxer in the encoder's time base; a constant-rate video packet lasts one
// frame.
bool Encoders::toMuxer(int output, AVPacket* pkt) {
    const StreamEncoder& e = enc(output);
    // With a time base of one frame this gives 1; if the encoder uses a finer one, it gives the
    // matching number of ticks. In the other modes the gaps vary, so the encoder's own duration is
    // kept.
    if (m_ctx.outputs[size_t(output)].kind == StreamKind::Video && e.frameRate.num &&
        (e.vsync == VSync::Cfr || e.vsync == VSync::Vscfr))
        pkt->duration = av_rescale_q(1, av_inv_q(e.frameRate), e.enc->time_base);
    return m_muxer.write(output, pkt);
}

} // namespace mc::engine
