// Encode stage: the encoder of each output stream (chosen as the ffmpeg program chooses it, set
// up from the first filtered frame, with the container's and the converter's adaptations), the
// frame-rate sync that repeats or drops video frames for a constant-rate output (-vsync), the
// recording-time and frame-count limits, and the encoding itself.

#include "Pipeline.h"

#include "FFError.h"
#include "StreamKindTraits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mc::engine {

namespace {

// Gives the median of three values: midPred(0, 3, 1) is max(0, min(3, 1)) = 1. doVideoOut uses it
// to decide from three recent repeat counts, so that a single outlier does not set the number.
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
    // A requested name does not fall back to the container's default: each failure in this branch
    // sets err and returns null.
    if (!requested.empty()) {
        const AVCodec* c = avcodec_find_encoder_by_name(requested.c_str());
        if (!c) {
            // The name may be that of a codec instead of an encoder. "mp3", for example, names a
            // codec, and the library then picks an encoder for its id.
            if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(requested.c_str()))
                c = avcodec_find_encoder(desc->id);
        }
        if (!c) {
            err = "Unknown encoder '" + requested + "'";
            return nullptr;
        }
        // The lookups by name ignore the media type, so an audio encoder named for a video stream
        // is turned away here.
        if (c->type != type) {
            err = "Invalid encoder type '" + requested + "'";
            return nullptr;
        }
        return c;
    }
    // The file name is passed too because for image sequences libavformat guesses the codec from
    // the extension.
    const AVCodecID id = av_guess_codec(ofmt, nullptr, fileName.c_str(), nullptr, type);
    if (id == AV_CODEC_ID_NONE) {
        err = std::string("The output format ") + ofmt->name + " takes no " + kindWord(kind) +
              " stream";
        return nullptr;
    }
    if (const AVCodec* c = avcodec_find_encoder(id))
        return c;
    const AVCodec* experimental = nullptr;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(c) || c->type != type)
            continue;
        // The query answers 1 for a codec the format can store, 0 for one it cannot and a negative
        // value when it does not know. Unknown counts as a refusal here.
        if (avformat_query_codec(ofmt, c->id, FF_COMPLIANCE_NORMAL) != 1)
            continue;
        // The first experimental encoder is set aside and taken only if the loop ends without
        // finding a regular one.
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

// Picks from the list the options this codec understands and returns them in a new dictionary that
// the caller must free; it is null when nothing matched. `used` collects the keys as the user
// wrote them, so that addOutputStreams can later tell which ones no stream took.
AVDictionary* filterCodecOptions(const OptionList& list, const AVCodec* codec, StreamKind kind,
                                 bool encoding, std::set<std::string>* used) {
    int flags = encoding ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    // av_opt_find wants all given flags present, so an option must fit both the direction
    // (encoding or decoding) and the media type.
    flags |= TraitsOf(kind).optionFlag;
    const AVClass* cc = avcodec_get_class();
    const char prefix = TraitsOf(kind).letter;
    AVDictionary* d = nullptr;
    for (const auto& [key, value] : list) {
        const AVClass* pc = codec ? codec->priv_class : nullptr;
        // The search needs no codec context: with AV_OPT_SEARCH_FAKE_OBJ the address of a class
        // pointer stands in for an object. Generic options are tried first, then the codec's
        // private ones; without a codec nothing can be checked and each option is taken.
        if (av_opt_find(&cc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) || !codec ||
            (pc && av_opt_find(&pc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ))) {
            av_dict_set(&d, key.c_str(), value.c_str(), 0);
            if (used)
                used->insert(key);
        } else if (key.size() > 1 && key[0] == prefix &&
                   av_opt_find(&cc, key.c_str() + 1, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ)) {
            // A key that starts with the letter of its stream kind is stored without it: with the
            // letter 'v', "vb" becomes "b". `used` still records "vb", the spelling that the check
            // for unused options looks up.
            av_dict_set(&d, key.c_str() + 1, value.c_str(), 0);
            if (used)
                used->insert(key);
        }
    }
    return d;
}

// ---------------------------------------------------------------------------------------------

// The output streams, one per kind the input offers and the output takes (chooseStreams), each
// with its decoder, its encoder (not opened before its first frame: initEncoder), the encoder's
// options and, for video, the frame-rate sync mode; then the warning about encoder options no
// stream took, as the ffmpeg program gives it.
bool Transcoder::Impl::addOutputStreams(const AVOutputFormat* ofmt) {
    StreamChoice choice = chooseStreams(ic, in, ofmt, out);
    // Sized in full before the loop below takes addresses of elements (o->src), so the pointers
    // are not invalidated by later growth.
    ist.resize(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        ist[i].st = ic->streams[i];
        // All input streams start as discarded, which lets the demuxer skip their packets; the
        // loop below turns the chosen ones back on.
        ist[i].st->discard = AVDISCARD_ALL;
    }
    std::set<std::string> usedOptions;
    for (int k = 0; k < 3; ++k) {
        if (choice.index[k] < 0)
            continue;
        const StreamKind kind = StreamKind(k);
        std::string note_, err;
        const StreamSpec& spec = out.streams[k];
        if (spec.encoder == "copy")
            return fail(
                "Stream copy (-c copy) is not supported by this converter; choose an encoder");
        const AVCodec* codec = chooseEncoder(ofmt, out.fileName, kind, spec.encoder, note_, err);
        if (!codec)
            return fail(err);
        if (!note_.empty())
            note(4, note_);
        // From here on the input and output streams point at each other: o->src leads to this
        // entry and s.out leads back.
        InStream& s = ist[choice.index[k]];
        s.kind = kind;
        s.st->discard = AVDISCARD_DEFAULT;
        if (!openDecoder(s))
            return false;

        auto o = std::make_unique<OutStream>();
        o->kind = kind;
        o->src = &s;
        o->codec = codec;
        o->maxMuxingQueue = spec.maxMuxingQueueSize;
        o->st = avformat_new_stream(oc, nullptr);
        if (!o->st)
            return fail("Could not create an output stream");
        o->index = o->st->index;
        o->enc = avcodec_alloc_context3(codec);
        if (o->enc)
            o->enc->opaque = jobTag.get();
        // usedOptions gathers keys over all kinds, so an option taken by one stream is not
        // reported because another had no use for it.
        o->encOpts = filterCodecOptions(spec.encoderOptions, codec, kind, true, &usedOptions);
        // libavcodec runs an encoder with one thread by default; "auto" lets it choose the number,
        // unless the user gave one.
        if (!av_dict_get(o->encOpts, "threads", nullptr, 0))
            av_dict_set(&o->encOpts, "threads", "auto", 0);
        if (!spec.codecTag.empty()) {
            const std::string& t = spec.codecTag;
            uint32_t tag = 0;
            char* end = nullptr;
            // A tag that reads wholly as a number (base 0, so decimal, octal or 0x hex) is used as
            // that number; otherwise its first four characters are packed, with spaces for missing
            // ones. "avc1" stops the parser at 'a' and becomes MKTAG('a','v','c','1'), the same
            // value as 0x31637661.
            unsigned long v = strtoul(t.c_str(), &end, 0);
            if (end && *end == '\0' && !t.empty())
                tag = uint32_t(v);
            else
                tag = MKTAG(t.size() > 0 ? t[0] : ' ', t.size() > 1 ? t[1] : ' ',
                            t.size() > 2 ? t[2] : ' ', t.size() > 3 ? t[3] : ' ');
            o->st->codecpar->codec_tag = tag;
            // The context needs the tag as well, because initEncoder refills codecpar from the
            // context and would otherwise lose it.
            o->enc->codec_tag = tag;
        }
        av_dict_copy(&o->st->metadata, s.st->metadata, AV_DICT_DONT_OVERWRITE);
        // The input's "encoder" entry describes the old stream. initEncoder writes a new one,
        // unless the encoder runs in bitexact mode.
        av_dict_set(&o->st->metadata, "encoder", nullptr, 0);
        // A cover picture is encoded here as an ordinary video stream, so it must not keep the
        // attached-picture mark.
        o->st->disposition = s.st->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
        if (kind == StreamKind::Video) {
            // A rate of 0/1 means that none was asked for, and initEncoder then looks for one. A
            // denominator of 0 is read as 1.
            o->frameRate =
                out.frameRateNum > 0
                    ? AVRational{out.frameRateNum, out.frameRateDen ? out.frameRateDen : 1}
                    : AVRational{0, 1};
            const std::string& vs = out.videoSyncMode;
            // An explicit mode wins. Any other text, "auto" and the empty string included, leaves
            // the choice to the container: variable rate for avi, for other formats variable rate
            // or passthrough if their flags allow it, else constant rate.
            if (vs == "cfr" || vs == "1")
                o->vsync = VSync::Cfr;
            else if (vs == "vfr" || vs == "2")
                o->vsync = VSync::Vfr;
            else if (vs == "passthrough" || vs == "0" || vs == "drop")
                o->vsync = VSync::Passthrough;
            else if (!strcmp(ofmt->name, "avi"))
                o->vsync = VSync::Vfr;
            else if (ofmt->flags & AVFMT_VARIABLE_FPS)
                o->vsync = (ofmt->flags & AVFMT_NOTIMESTAMPS) ? VSync::Passthrough : VSync::Vfr;
            else
                o->vsync = VSync::Cfr;
            // Only an automatic choice of constant rate can become Vscfr, which lets the first
            // frame set the start of the output; an explicit "cfr" stays Cfr and fills a gap at
            // the start.
            if (vs.empty() || vs == "auto" || vs == "-1")
                if (o->vsync == VSync::Cfr && ic->nb_streams == 1 && in.tsOffsetUs == 0)
                    o->vsync = VSync::Vscfr;
            // Holds the previous picture for repeats; it stays empty until doVideoOut has handled
            // a frame.
            o->lastFrame = av_frame_alloc();
        }
        // The raw pointer is taken before the move and stays good after it, since moving a
        // unique_ptr does not move the object it owns.
        s.out = o.get();
        ost.push_back(std::move(o));
    }
    if (ost.empty())
        return fail("Output file '" + out.fileName + "' does not contain any stream");

    // Options that were valid but found no stream, as the ffmpeg program warns about them.
    std::set<std::string> warned;
    for (int k = 0; k < 3; ++k) {
        for (const auto& [key, value] : out.streams[k].encoderOptions) {
            (void)value;
            if (usedOptions.count(key) || warned.count(key) || key == "threads")
                continue;
            const AVClass* cc = avcodec_get_class();
            // This search has no flag filter and includes the private options of all codecs,
            // because it serves to find the help text. For an unknown key the parentheses in the
            // message stay empty.
            const AVOption* opt = av_opt_find(&cc, key.c_str(), nullptr, 0,
                                              AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ);
            // A key given for several kinds is reported once.
            warned.insert(key);
            note(4, "Codec AVOption " + key + " (" + (opt && opt->help ? opt->help : "") +
                        ") specified for output file #0 (" + out.fileName +
                        ") has not been used for any stream. The most likely reason is either "
                        "wrong type (e.g. a "
                        "video option with no video streams) or that it is a private option of "
                        "some encoder "
                        "which was not actually used for any stream.");
        }
    }
    return true;
}

// Sets up and opens the encoder from what the buffer sink delivers, so video and audio streams
// need a configured graph first; subtitles have none and take their settings from the decoder.
// Callers test encReady beforehand, since an open context must not be opened again.
bool Transcoder::Impl::initEncoder(OutStream& o) {
    AVCodecContext* enc = o.enc;
    const AVOutputFormat* ofmt = oc->oformat;
    InStream& s = *o.src;
    if (o.kind == StreamKind::Video) {
        // The rate comes from the first source that has one: the user's, the sink's, the guessed
        // input rate, the stream's r_frame_rate, and at last 25.
        AVRational fr = o.frameRate;
        if (!fr.num)
            fr = av_buffersink_get_frame_rate(o.bufSink);
        if (!fr.num)
            fr = s.guessedRate;
        if (!fr.num)
            fr = s.st->r_frame_rate;
        if (!fr.num) {
            fr = AVRational{25, 1};
            note(4, "No information about the input framerate is available. Falling back to a "
                    "default value of "
                    "25fps for output stream #0:" +
                        std::to_string(o.index) +
                        ". Use the -r option if you want a "
                        "different framerate.");
        }
        // Whether asked for or found, the rate moves to the nearest one in the encoder's list: if
        // that holds 30000/1001 and 30, then 29.9 becomes 30000/1001.
        if (o.codec->supported_framerates && !o.frameRate.num) {
            int idx = av_find_nearest_q_idx(fr, o.codec->supported_framerates);
            fr = o.codec->supported_framerates[idx];
        } else if (o.codec->supported_framerates) {
            int idx = av_find_nearest_q_idx(fr, o.codec->supported_framerates);
            fr = o.codec->supported_framerates[idx];
        }
        // MPEG-4 stores its time resolution in 16 bits, so neither term of the rate may exceed
        // 65535.
        if (o.codec->id == AV_CODEC_ID_MPEG4)
            av_reduce(&fr.num, &fr.den, fr.num, fr.den, 65535);
        o.frameRate = fr;
        // One tick is one output frame (25 fps gives 1/25), which is why doVideoOut can advance
        // syncOpts by 1 for each picture.
        enc->time_base = av_inv_q(fr);
        if (!(enc->time_base.num && enc->time_base.den))
            enc->time_base = av_buffersink_get_time_base(o.bufSink);
        enc->width = av_buffersink_get_w(o.bufSink);
        enc->height = av_buffersink_get_h(o.bufSink);
        // The user gives the shape of the whole picture, the encoder wants that of one pixel: 16:9
        // at 720x576 gives 16/9 * 576/720 = 64/45.
        if (out.aspectNum > 0 && out.aspectDen > 0)
            enc->sample_aspect_ratio = av_mul_q(AVRational{out.aspectNum, out.aspectDen},
                                                AVRational{enc->height, enc->width});
        else
            enc->sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(o.bufSink);
        // Limits both terms to 255, taking the nearest fraction that fits; 64/45 passes unchanged.
        av_reduce(&enc->sample_aspect_ratio.num, &enc->sample_aspect_ratio.den,
                  enc->sample_aspect_ratio.num, enc->sample_aspect_ratio.den, 255);
        o.st->sample_aspect_ratio = enc->sample_aspect_ratio;
        enc->pix_fmt = AVPixelFormat(av_buffersink_get_format(o.bufSink));
        enc->framerate = fr;
        o.st->avg_frame_rate = fr;
        if (s.dec) {
            // The colour properties are taken from the decoder, not from the filtered frames.
            enc->color_range = s.dec->color_range;
            enc->color_primaries = s.dec->color_primaries;
            enc->color_trc = s.dec->color_trc;
            enc->colorspace = s.dec->colorspace;
            enc->chroma_sample_location = s.dec->chroma_sample_location;
        }
        // An open encoder cannot change its picture size or format. configureVideoGraph reads
        // these values when the input changes and scales and converts back to them.
        o.fixedW = enc->width;
        o.fixedH = enc->height;
        o.fixedFmt = enc->pix_fmt;
    } else if (o.kind == StreamKind::Audio) {
        enc->sample_fmt = AVSampleFormat(av_buffersink_get_format(o.bufSink));
        enc->sample_rate = av_buffersink_get_sample_rate(o.bufSink);
        av_channel_layout_uninit(&enc->ch_layout);
        int ret = av_buffersink_get_ch_layout(o.bufSink, &enc->ch_layout);
        if (ret < 0)
            return fail("Cannot read the channel layout of the audio filter graph");
        // One tick is one sample, so doAudioOut can add sample counts to time stamps directly.
        enc->time_base = AVRational{1, enc->sample_rate};
    } else {
        // Microseconds, the unit in which encodeSubtitle works out its times.
        enc->time_base = AV_TIME_BASE_Q;
        // The encoder gets its own copy of the header. The extra byte stays zero and ends the
        // text, and is not counted in the size.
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
    // Such containers store the codec headers once, outside the packets. The flag must be set
    // before the encoder is opened to have that effect.
    if (ofmt->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (out.bitexact)
        enc->flags |= AV_CODEC_FLAG_BITEXACT;
    const double qscale = out.streams[int(o.kind)].qscale;
    // A negative value means not set, while 0 is a valid quality. FF_QP2LAMBDA is 118, so a qscale
    // of 2 gives 236; doVideoOut copies the result into each picture.
    if (qscale >= 0) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = int(FF_QP2LAMBDA * qscale);
    }

    AVDictionary* opts = nullptr;
    // avcodec_open2 removes the options it uses, so it works on a copy and o.encOpts stays whole.
    av_dict_copy(&opts, o.encOpts, 0);

    // RealMedia keeps video packets below 64 kB: give the rv encoders a rate-control buffer that
    // no frame can outgrow, so the muxer never meets a packet it cannot store.
    if (!strcmp(ofmt->name, "rm") &&
        (o.codec->id == AV_CODEC_ID_RV10 || o.codec->id == AV_CODEC_ID_RV20)) {
        const int64_t limitBits = 60 * 1024 * 8;
        int64_t bufsize = 0, maxrate = 0, bitrate = 0;
        if (const AVDictionaryEntry* e = av_dict_get(opts, "bufsize", nullptr, 0))
            av_opt_eval_int64(enc, av_opt_find(enc, "bufsize", nullptr, 0, 0), e->value, &bufsize);
        if (const AVDictionaryEntry* e = av_dict_get(opts, "maxrate", nullptr, 0))
            av_opt_eval_int64(enc, av_opt_find(enc, "maxrate", nullptr, 0, 0), e->value, &maxrate);
        // The bit rate assumed when the user gave no "b".
        bitrate = 200000;
        if (const AVDictionaryEntry* e = av_dict_get(opts, "b", nullptr, 0))
            av_opt_eval_int64(enc, av_opt_find(enc, "b", nullptr, 0, 0), e->value, &bitrate);
        // A buffer size from the user that already fits the limit leaves all rate settings alone.
        if (bufsize <= 0 || bufsize > limitBits) {
            const double fps = av_q2d(o.frameRate) > 0 ? av_q2d(o.frameRate) : 25.0;
            // the average frame must stay well inside the buffer
            const int64_t maxBitrate = int64_t(limitBits * fps / 4);
            // The average frame may fill a quarter of the buffer: at 25 fps, 491520 * 25 / 4 =
            // 3072000 bit/s.
            if (bitrate > maxBitrate) {
                note(4, "RealMedia video packets are limited to 64 kB: lowering the " +
                            std::string(o.codec->name) + " bit rate from " +
                            std::to_string(bitrate) + " to " + std::to_string(maxBitrate) +
                            " bit/s.");
                bitrate = maxBitrate;
                av_dict_set_int(&opts, "b", bitrate, 0);
            }
            // A missing or too small peak rate becomes twice the bit rate, but at most half a
            // buffer per frame. At 25 fps, 200000 gives 400000, well below the cap of 6144000.
            if (maxrate <= 0 || maxrate < bitrate)
                maxrate = std::min<int64_t>(bitrate * 2, int64_t(limitBits * fps / 2));
            if (maxrate < bitrate)
                maxrate = bitrate;
            av_dict_set_int(&opts, "bufsize", limitBits, 0);
            av_dict_set_int(&opts, "maxrate", maxrate, 0);
            note(4, "RealMedia video packets are limited to 64 kB: the " +
                        std::string(o.codec->name) +
                        " encoder gets a 60 kB rate-control buffer (bufsize " +
                        std::to_string(limitBits) + ", maxrate " + std::to_string(maxrate) +
                        ") so that no frame exceeds it.");
        }
    }

    int ret = avcodec_open2(enc, o.codec, &opts);
    if (ret < 0) {
        av_dict_free(&opts);
        return fail("Error while opening encoder for output stream #0:" + std::to_string(o.index) +
                    " - maybe incorrect parameters such as bit_rate, rate, width or height (" +
                    AvErrorText(ret) + ")");
    }
    // What is left in the dictionary was not recognised by the encoder. That is worth a message
    // but does not fail the job.
    for (const AVDictionaryEntry* e = nullptr;
         (e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX));)
        note(4, std::string("Option ") + e->key + " was not used by the " + o.codec->name +
                    " encoder.");
    av_dict_free(&opts);
    // Such encoders take frames of one fixed length, 1024 samples for AAC for example, and the
    // length is known only once the encoder is open. configureAudioGraph sets it again on a sink
    // it builds later.
    if (o.kind == StreamKind::Audio &&
        !(o.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && enc->frame_size > 0)
        av_buffersink_set_frame_size(o.bufSink, enc->frame_size);

    ret = avcodec_parameters_from_context(o.st->codecpar, enc);
    if (ret < 0)
        return fail("Error initializing the output stream codec parameters");
    // A tag from the user is kept without asking the muxer.
    if (!out.streams[int(o.kind)].codecTag.empty())
        o.st->codecpar->codec_tag = enc->codec_tag;
    else if (enc->codec_tag) {
        // keep the tag only when the muxer agrees with it
        unsigned int tag = 0;
        // The encoder's tag stays if the muxer has no tag table, if its table maps the tag to this
        // codec, or if it lists no tag for the codec. Otherwise 0 leaves the choice to the muxer.
        if (!ofmt->codec_tag || av_codec_get_id(ofmt->codec_tag, enc->codec_tag) == enc->codec_id ||
            !av_codec_get_tag2(ofmt->codec_tag, enc->codec_id, &tag))
            o.st->codecpar->codec_tag = enc->codec_tag;
        else
            o.st->codecpar->codec_tag = 0;
    }
    // The stream needs its own copies of the encoder's side data, since the muxer reads the stream
    // and not the encoder.
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
        const AVPacketSideData* sd = &enc->coded_side_data[i];
        uint8_t* dst = av_stream_new_side_data(o.st, sd->type, sd->size);
        if (dst)
            memcpy(dst, sd->data, sd->size);
    }
    // Adding 0/1 keeps the value but reduces the fraction: 2/50 becomes 1/25.
    o.st->time_base = av_add_q(enc->time_base, AVRational{0, 1});
    // The input's length serves as an estimate; limits such as -t are not taken into account.
    if (o.st->duration <= 0 && s.st->duration > 0)
        o.st->duration = av_rescale_q(s.st->duration, s.st->time_base, o.st->time_base);
    if (!(enc->flags & AV_CODEC_FLAG_BITEXACT))
        av_dict_set(&o.st->metadata, "encoder",
                    (std::string(LIBAVCODEC_IDENT " ") + o.codec->name).c_str(), 0);
    o.encReady = true;
    return maybeWriteHeader();
}

// Tells whether the next time stamp (syncOpts) still lies inside the output's duration, and ends
// the stream if not. The limit itself is outside: with 2 seconds at 25 fps, frames 0 to 49 pass
// and 50 finishes the stream. The encoder's time base must be set by then.
bool Transcoder::Impl::checkRecordingTime(OutStream& o) {
    if (out.durationUs != kNoTime &&
        av_compare_ts(o.syncOpts, o.enc->time_base, out.durationUs, AV_TIME_BASE_Q) >= 0) {
        o.finished = true;
        return false;
    }
    return true;
}

// Decides how often a filtered frame is written and with which time stamps. syncOpts is the next
// output slot and syncIpts the frame's own time, both in encoder ticks. nbFrames pictures are
// written, of which the first nb0Frames repeat the previous one. A null `next` marks the end of
// the stream.
bool Transcoder::Impl::doVideoOut(OutStream& o, AVFrame* next, double syncIpts) {
    AVCodecContext* enc = o.enc;
    if (!o.encReady)
        return true;
    double duration = 0;
    const AVRational sinkRate = av_buffersink_get_frame_rate(o.bufSink);
    // The frame's length in encoder ticks: a 25 fps sink with a time base of 1/50 gives 2. An
    // unknown rate leaves 0.
    if (sinkRate.num > 0 && sinkRate.den > 0)
        duration = 1 / (av_q2d(sinkRate) * av_q2d(enc->time_base));
    // Caps the length at about one output frame, as the time base is normally the inverse of the
    // output rate.
    if (o.src->st->start_time != AV_NOPTS_VALUE && o.frameRate.num)
        duration = std::min(duration, 1 / (av_q2d(o.frameRate) * av_q2d(enc->time_base)));
    // Without a user graph the decoded duration still holds and replaces the estimate: 3600 ticks
    // of 1/90000 are 0.04 s, one tick at 25 fps. A user graph may change the timing, so the value
    // is not used then.
    if (out.filterGraph.empty() && next && next->pkt_duration > 0) {
        const long d =
            lrint(next->pkt_duration * av_q2d(o.src->st->time_base) / av_q2d(enc->time_base));
        if (d > 0)
            duration = double(d);
    }

    int64_t nbFrames = 1, nb0Frames = 0;
    if (!next) {
        // At the end the last picture is repeated as often as the median of the last three repeat
        // counts; counts of 0, 1 and 1 give one more picture.
        nb0Frames = nbFrames = midPred(o.lastNb0[0], o.lastNb0[1], o.lastNb0[2]);
    } else {
        // A frame without a time stamp is treated as due exactly now. reapFilters passes this same
        // marker value, so comparing doubles for equality works.
        if (syncIpts == double(AV_NOPTS_VALUE))
            syncIpts = double(o.syncOpts);
        // delta0 is the distance from the next slot to the frame's start, delta the distance to
        // its end.
        double delta0 = syncIpts - double(o.syncOpts);
        double delta = delta0 + duration;
        // The frame began before the slot but reaches past it, so the part already covered is cut
        // off. With delta0 = -0.3 and a duration of 1, it starts on the slot with 0.7 left.
        if (delta0 < 0 && delta > 0 && o.vsync != VSync::Passthrough) {
            syncIpts = double(o.syncOpts);
            duration += delta0;
            delta0 = 0;
        }
        switch (o.vsync) {
        case VSync::Vscfr:
            // A late first frame moves the start of the output instead of being preceded by
            // filler: at 10.2, syncOpts becomes 10 and the usual count applies.
            if (o.frameNumber == 0 && delta0 >= 0.5) {
                delta = duration;
                delta0 = 0;
                o.syncOpts = llrint(syncIpts);
            }
            [[fallthrough]];
        case VSync::Cfr:
            // A frame that ended more than 1.1 ticks before the slot is dropped, and a longer gap
            // is filled. With slot 10, a frame at 13 and duration 1, delta is 4 and delta0 is 3:
            // four pictures are written, of which llrint(2.4) = 2 repeat the old one and two show
            // the new.
            if (delta < -1.1)
                nbFrames = 0;
            else if (delta > 1.1) {
                nbFrames = lrint(delta);
                if (delta0 > 1.1)
                    nb0Frames = llrint(delta0 - 0.6);
            }
            break;
        case VSync::Vfr:
            // A frame that ended at least 0.6 ticks before the slot is dropped, and one that ends
            // more than 0.6 after it keeps its own rounded time. Between the two it takes the next
            // slot, so time stamps keep rising.
            if (delta <= -0.6)
                nbFrames = 0;
            else if (delta > 0.6)
                o.syncOpts = llrint(syncIpts);
            break;
        case VSync::Passthrough:
            o.syncOpts = llrint(syncIpts);
            break;
        }
    }
    const int64_t maxFrames = out.streams[0].maxFrames;
    // A negative limit means none. Otherwise the count is cut to what remains: with a limit of 100
    // and 98 written, 4 becomes 2.
    if (maxFrames >= 0)
        nbFrames = std::min(nbFrames, std::max<int64_t>(0, maxFrames - o.frameNumber));
    // Must follow the cut above, so that there are no more repeats than pictures and the history
    // below holds real counts.
    nb0Frames = std::min(nb0Frames, nbFrames);
    o.lastNb0[2] = o.lastNb0[1];
    o.lastNb0[1] = o.lastNb0[0];
    o.lastNb0[0] = nb0Frames;
    // True when `next` itself was not shown, either because nothing was written or because all
    // pictures were repeats.
    o.lastDropped = nbFrames == nb0Frames && next;

    for (int64_t i = 0; i < nbFrames; ++i) {
        // Before the first frame there is nothing to repeat, so `next` fills those places too. At
        // the end of a stream that had no frame both are missing and the loop stops.
        AVFrame* pic = (i < nb0Frames && o.lastFrame->buf[0]) ? o.lastFrame : next;
        if (!pic || stopping())
            break; // a large time-stamp gap can ask for millions of repeated frames
        pic->pts = o.syncOpts;
        if (!checkRecordingTime(o))
            return true;
        pic->quality = enc->global_quality;
        // The picture type from the decoder would force the encoder to use the same type, so it is
        // cleared and the encoder decides.
        pic->pict_type = AV_PICTURE_TYPE_NONE;
        if (!encodeFrame(o, pic))
            return false;
        o.syncOpts++;
        o.frameNumber++;
        if (maxFrames >= 0 && o.frameNumber >= maxFrames)
            o.finished = true;
    }
    // The new frame is kept even if it was dropped, as later repeats should show the latest
    // picture. After the end call lastFrame is empty, so a second end call writes nothing.
    av_frame_unref(o.lastFrame);
    if (next)
        av_frame_ref(o.lastFrame, next);
    return true;
}

// Gives an audio frame its time stamp, applies the limits and encodes it. The time limit is tested
// against the end of the previous frame, because syncOpts moves on only after the check.
bool Transcoder::Impl::doAudioOut(OutStream& o, AVFrame* frame) {
    if (!checkRecordingTime(o))
        return true;
    // A frame without a time stamp follows directly on the one before.
    if (frame->pts == AV_NOPTS_VALUE)
        frame->pts = o.syncOpts;
    // syncOpts becomes the end of this frame: 1024 samples at 1024 give 2048.
    o.syncOpts = frame->pts + frame->nb_samples;
    const int64_t maxFrames = out.streams[1].maxFrames;
    // The limit counts audio frames, not samples, and takes effect when the first frame beyond it
    // arrives.
    if (maxFrames >= 0 && o.frameNumber >= maxFrames) {
        o.finished = true;
        return true;
    }
    ++o.frameNumber;
    if (hooks.audioOutput && !o.audioHookStopped && !runAudioHook(o, frame))
        return false;
    return encodeFrame(o, frame);
}

// Sends one frame, or null to drain the encoder, and writes all packets that are ready. One frame
// can yield none or several, so the loop runs until the encoder wants more input (EAGAIN) or is
// empty (EOF). As packets are fully collected each time, the next send finds room.
bool Transcoder::Impl::encodeFrame(OutStream& o, AVFrame* frame) {
    int ret = avcodec_send_frame(o.enc, frame);
    // Draining an encoder that has already ended returns EOF, which is no error.
    if (ret < 0 && !(ret == AVERROR_EOF && !frame))
        return fail(std::string(kindWord(o.kind)) + " encoding failed: " + AvErrorText(ret));
    for (;;) {
        ret = avcodec_receive_packet(o.enc, encPkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return fail(std::string(kindWord(o.kind)) + " encoding failed: " + AvErrorText(ret));
        if (o.kind == StreamKind::Video) {
            // The side data starts with the picture's quality as a 32-bit little-endian number in
            // lambda units; 236 / 118 gives a quality of 2.
            size_t sdSize = 0;
            const uint8_t* sd = av_packet_get_side_data(encPkt, AV_PKT_DATA_QUALITY_STATS, &sdSize);
            if (sd && sdSize >= 4)
                o.quality = float(AV_RL32(sd)) / FF_QP2LAMBDA;
        }
        // The result is kept so that the shared packet is released before a failure returns.
        const bool ok = writePacket(o, encPkt);
        av_packet_unref(encPkt);
        if (!ok)
            return false;
    }
}

// Subtitles are encoded as they are decoded, at the time of their packet less the output's -ss;
// those outside the output's time are left out. `sub` stays the caller's.
bool Transcoder::Impl::encodeSubtitle(OutStream& o, AVSubtitle& sub, const AVPacket* pkt) {
    // Comes before the tests that skip a subtitle, so that even a skipped one gets the encoder
    // opened.
    if (!o.encReady && !initEncoder(o))
        return false;
    if (!o.encReady || pkt->pts == AV_NOPTS_VALUE || sub.num_rects == 0)
        return true;
    int64_t ptsUs = av_rescale_q(pkt->pts, o.src->st->time_base, AV_TIME_BASE_Q);
    if (out.startUs != kNoTime)
        ptsUs -= out.startUs;
    // The start belongs to the output and the end does not. With -ss at 10 s, a packet at 12 s
    // lands at 2 s and one at 9 s is left out.
    if (ptsUs < 0 || (out.durationUs != kNoTime && ptsUs >= out.durationUs))
        return true;
    // The delay before display moves into the time stamp: at 2 s with a display from 500 to 3000
    // ms, pts becomes 2500000 and the display runs from 0 to 2500 ms. This changes the times in
    // the caller's `sub`.
    sub.pts = ptsUs;
    // the start time is carried by the packet, the display times stay relative
    sub.pts += av_rescale_q(sub.start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
    sub.end_display_time -= sub.start_display_time;
    sub.start_display_time = 0;
    std::vector<uint8_t> buf(1 << 20);
    const int size = avcodec_encode_subtitle(o.enc, buf.data(), int(buf.size()), &sub);
    if (size < 0)
        return fail("Subtitle encoding failed: " + AvErrorText(size));
    AVPacket* op = av_packet_alloc();
    av_new_packet(op, size);
    memcpy(op->data, buf.data(), size);
    // Subtitles are not reordered, so decoding and presentation times are equal.
    op->pts = op->dts = av_rescale_q(sub.pts, AV_TIME_BASE_Q, o.enc->time_base);
    op->duration = av_rescale_q(sub.end_display_time, AVRational{1, 1000}, o.enc->time_base);
    const bool ok = writePacket(o, op);
    av_packet_free(&op);
    return ok;
}

// The end: an output stream that never got a frame still gets its encoder (so that the header
// can be written), then every encoder gives the packets it still holds.
bool Transcoder::Impl::flushEncoders() {
    // A stream that a stop left without a filter graph gets no encoder either.
    for (auto& o : ost)
        if (!o->encReady && (o->graph || o->kind == StreamKind::Subtitle) && !initEncoder(*o))
            return false;
    // Runs after the loop above has opened the missing encoders. Subtitle encoders hold nothing
    // back, as encodeSubtitle writes each result at once.
    for (auto& o : ost) {
        if (o->kind == StreamKind::Subtitle || o->encFlushed || !o->encReady)
            continue;
        // Marked before draining, so a repeated call does not send the end to the same encoder
        // twice.
        o->encFlushed = true;
        if (!encodeFrame(*o, nullptr))
            return false;
    }
    return true;
}

} // namespace mc::engine
