// The checks once the whole option text is read: the output format, the codec names of -c
// resolved to encoders or decoders of the right type, and the values of the library options
// tried on the contexts they will reach.

#include "OptionParserContext.h"

#include "FilterGraphGuard.h"

#include "FFError.h"
#include "StreamKindTraits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/eval.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace mc::engine::optparse {

namespace {

const AVCodec* findCodec(const std::string& name, bool encoder) {
    const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(name.c_str())
                                   : avcodec_find_decoder_by_name(name.c_str());
    if (!codec) {
        if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name.c_str()))
            codec = encoder ? avcodec_find_encoder(desc->id) : avcodec_find_decoder(desc->id);
    }
    return codec;
}

bool streamWillExist(const Context& c, int k) {
    if (c.out->streams[k].disabled)
        return false;
    if (k == 0)
        return c.src.hasVideo;
    if (k == 1)
        return c.src.hasAudio;
    return false; // subtitles: only the encoder component knows
}

bool invalidValue(Context& c, const std::string& key, const std::string& value, int ret) {
    return c.fail("Invalid value '" + value + "' for option '-" + key + "': " + AvErrorText(ret));
}

// Checks a value of a codec option against the codec it will most likely reach.
bool checkCodecValue(Context& c, const CodecRecord& r, const AVCodec* codec) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return c.fail("Out of memory");
    int ret = av_opt_set(ctx, r.key.c_str(), r.value.c_str(), AV_OPT_SEARCH_CHILDREN);
    avcodec_free_context(&ctx);
    if (ret == AVERROR_OPTION_NOT_FOUND || ret >= 0)
        return true; // a private option of another codec: the encoder component warns
    return c.fail("Invalid value '" + r.value + "' for option '" + r.shown +
                  "': " + AvErrorText(ret));
}

// Thread counts above kMaxThreads only cost memory and start-up time: lowered, with a note.
void clampThreads(Context& c) {
    bool noted = false;
    for (int k = 0; k < 3; ++k) {
        for (auto& [key, value] : c.codecOptions(k)) {
            if (key != "threads")
                continue;
            char* tail = nullptr;
            const double n = av_strtod(value.c_str(), &tail);
            if (value.empty() || (tail && *tail) || n <= kMaxThreads)
                continue;
            if (!noted)
                c.notes().push_back("-threads " + value +
                                    " is more than the converter uses: using " +
                                    std::to_string(kMaxThreads) + " threads");
            noted = true;
            value = std::to_string(kMaxThreads);
        }
    }
}

// The muxer the output will use: chosen by -f or the file name, and not one the converter refuses.
bool outputFormat(Context& c, const AVOutputFormat*& ofmt) {
    ofmt = av_guess_format(c.out->format.empty() ? nullptr : c.out->format.c_str(),
                           c.out->fileName.c_str(), nullptr);
    if (!ofmt)
        return c.fail("Unable to find a suitable output format for '" + c.out->fileName + "'");
    const std::string why = OutputFormatRefusal(ofmt, c.out->fileName);
    if (!why.empty())
        return c.fail("The output format '" + std::string(ofmt->name) + "' (" +
                      (c.out->format.empty() ? "chosen for the file name '" + c.out->fileName + "'"
                                             : "option '-f " + c.out->format + "'") +
                      ") is refused: " + why);
    return true;
}

// The codec each stream kind will use: the one -c names (resolved to an encoder or decoder), or
// the output format's default. `codecOf[k]` stays null when not known.
bool resolveCodecs(Context& c, const AVOutputFormat* ofmt, const AVCodec* codecOf[3]) {
    for (int k = 0; k < 3; ++k) {
        const StreamKindTraits& kind = kStreamKinds[k];
        const std::string& name = c.codecName[k];
        if (name.empty()) {
            if (c.output) {
                AVCodecID id =
                    av_guess_codec(ofmt, nullptr, c.out->fileName.c_str(), nullptr, kind.mediaType);
                if (id != AV_CODEC_ID_NONE)
                    codecOf[k] = avcodec_find_encoder(id);
            }
            continue;
        }
        if (name == "copy") {
            if (!c.output)
                return c.fail("Option '" + c.codecShown[k] + "': 'copy' is an output setting");
            c.out->streams[k].encoder = "copy";
            continue;
        }
        const AVCodec* codec = findCodec(name, c.output);
        if (!codec)
            return c.fail(std::string("Unknown ") + (c.output ? "encoder" : "decoder") + " '" +
                          name + "' (option '" + c.codecShown[k] + "')");
        if (codec->type != kind.mediaType) {
            // Only an error for a stream that will be there, as in the ffmpeg program.
            if (c.output && streamWillExist(c, k))
                return c.fail("Invalid encoder type '" + name + "' for the " + kind.word +
                              " stream (option '" + c.codecShown[k] + "')");
            continue;
        }
        if (c.output) {
            if (name != codec->name)
                c.notes().push_back("Matched encoder '" + std::string(codec->name) +
                                    "' for codec '" + name + "'");
            c.out->streams[k].encoder = codec->name;
        } else {
            c.in->decoders[k] = codec->name;
        }
        codecOf[k] = codec;
    }
    return true;
}

// Values of codec options, checked against the encoder of each stream the output will have (a
// value for a stream that will not exist is never used, as in the ffmpeg program).
bool checkCodecValues(Context& c, const AVCodec* const codecOf[3]) {
    for (const CodecRecord& r : c.codecRecords) {
        if (!c.output) {
            if (!checkCodecValue(c, r, nullptr))
                return false;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            if (!(r.kinds & (1u << k)) || !streamWillExist(c, k) || !codecOf[k] ||
                c.out->streams[k].encoder == "copy")
                continue;
            if (!checkCodecValue(c, r, codecOf[k]))
                return false;
        }
    }
    return true;
}

// Values of the muxer, scaler and resampler options of an output.
bool checkOutputValues(Context& c, const AVOutputFormat* ofmt) {
    AVFormatContext* oc = nullptr;
    int ret = avformat_alloc_output_context2(&oc, ofmt, nullptr, c.out->fileName.c_str());
    if (ret < 0 || !oc)
        return c.fail("Cannot set up the output format: " + AvErrorText(ret));
    for (const auto& [key, value] : c.out->muxerOptions) {
        ret = av_opt_set(oc, key.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
        if (ret == AVERROR_OPTION_NOT_FOUND) {
            c.notes().push_back("Format option '-" + key + "' is not used by the '" + ofmt->name +
                                "' muxer");
        } else if (ret < 0) {
            avformat_free_context(oc);
            return invalidValue(c, key, value, ret);
        }
    }
    avformat_free_context(oc);
    if (!c.out->scalerOptions.empty()) {
        SwsContext* sws = sws_alloc_context();
        for (const auto& [key, value] : c.out->scalerOptions) {
            ret = av_opt_set(sws, key.c_str(), value.c_str(), 0);
            if (ret < 0) {
                sws_freeContext(sws);
                return invalidValue(c, key, value, ret);
            }
        }
        sws_freeContext(sws);
    }
    if (!c.out->resamplerOptions.empty()) {
        SwrContext* swr = swr_alloc();
        for (const auto& [key, value] : c.out->resamplerOptions) {
            ret = av_opt_set(swr, key.c_str(), value.c_str(), 0);
            if (ret < 0) {
                swr_free(&swr);
                return invalidValue(c, key, value, ret);
            }
        }
        swr_free(&swr);
    }
    if (c.out->durationUs != kNoTime && c.out->stopUs != kNoTime)
        c.out->notes.push_back("-t and -to cannot be used together; using -t");
    return true;
}

// Values of the demuxer options of an input.
bool checkInputValues(Context& c) {
    AVFormatContext* ic = avformat_alloc_context();
    for (const auto& [key, value] : c.in->formatOptions) {
        int ret = av_opt_set(ic, key.c_str(), value.c_str(), 0);
        if (ret < 0 && ret != AVERROR_OPTION_NOT_FOUND) {
            avformat_free_context(ic);
            return invalidValue(c, key, value, ret);
        }
    }
    avformat_free_context(ic);
    if (c.in->durationUs != kNoTime && c.in->stopUs != kNoTime)
        c.in->notes.push_back("-t and -to cannot be used together; using -t");
    return true;
}

} // namespace

bool FinishOptions(Context& c) {
    clampThreads(c);
    const AVOutputFormat* ofmt = nullptr;
    if (c.output && !outputFormat(c, ofmt))
        return false;
    const AVCodec* codecOf[3] = {nullptr, nullptr, nullptr};
    if (!resolveCodecs(c, ofmt, codecOf) || !checkCodecValues(c, codecOf))
        return false;
    return c.output ? checkOutputValues(c, ofmt) : checkInputValues(c);
}

} // namespace mc::engine::optparse
