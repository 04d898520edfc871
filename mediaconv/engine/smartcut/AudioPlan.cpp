/*
 * Turns the output options and the source's codec parameters into one checked audio target, or
 * into an error text naming what stands in the way. PlanAudio first refuses what cannot be done,
 * then picks the encoder, because the rate, layout and sample format are tested against the lists
 * that encoder publishes. The bit rate comes last, since its fallback depends on the chosen codec.
 * The helpers keep no state; the encoder and layout choosers report through the same error string
 * that PlanAudio hands to its caller.
 */
#include "AudioPlan.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstdlib>

namespace mc::engine::smartcut {

namespace {

// "128k" / "1.5M" / "96000" as bits per second; 0 when not a number.
int64_t bitRateOf(const std::string& text) {
    char* end = nullptr;
    // strtod leaves `end` at the first character it cannot use, so `end` still at the start means
    // there was no number.
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || v <= 0)
        return 0;
    // Only the one character after the number counts: "1.5M" gives 1.5 * 1e6 = 1500000, and
    // "96000" stops at the terminator and keeps a scale of 1.
    const double scale = *end == 'k' || *end == 'K' ? 1e3 : *end == 'M' ? 1e6 : 1;
    return int64_t(v * scale);
}

const AVCodec* chooseEncoder(const StreamSpec& spec, const AVOutputFormat* fmt, AVCodecID source,
                             std::string& err) {
    const std::string& asked = spec.encoder;
    if (!asked.empty() && asked != "copy") {
        const AVCodec* c = avcodec_find_encoder_by_name(asked.c_str());
        if (!c)
            err = "Unknown audio encoder '" + asked + "'";
        else if (c->type != AVMEDIA_TYPE_AUDIO)
            err = "'" + asked + "' is not an audio encoder";
        // The result is read off `err`, so `err` must be empty on entry; text left from an earlier
        // call would turn a found encoder into null.
        return err.empty() ? c : nullptr;
    }
    const AVCodec* own = avcodec_find_encoder(source);
    // The query gives 0 for a definite no and a negative value when the container cannot tell, so
    // only the definite no rules the codec out.
    if (own && avformat_query_codec(fmt, source, FF_COMPLIANCE_NORMAL) != 0)
        return own;
    if (!asked.empty()) { // "copy": the sound keeps its codec, so it must fit the container
        err = std::string("A smart cut encodes the sound again with its own codec, and ") +
              (own ? std::string("the format ") + fmt->name + " cannot hold " +
                         avcodec_get_name(source) + " sound"
                   : std::string("this FFmpeg has no encoder for ") + avcodec_get_name(source));
        return nullptr;
    }
    // Reached only when no encoder was named and the source's own codec is no option.
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        err = "No AAC encoder for the sound";
    return aac;
}

bool takesRate(const AVCodec* c, int rate) {
    // A null list means the encoder publishes no restriction; otherwise a 0 entry ends it.
    if (!c->supported_samplerates)
        return true;
    for (const int* r = c->supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}

bool takesLayout(const AVCodec* c, const AVChannelLayout& layout) {
    if (!c->ch_layouts)
        return true;
    // An equal channel count is not enough: 5.1 with side speakers and 5.1 with back speakers
    // compare as different.
    for (const AVChannelLayout* l = c->ch_layouts; l->nb_channels; ++l)
        if (!av_channel_layout_compare(l, &layout))
            return true;
    return false;
}

bool takesFormat(const AVCodec* c, AVSampleFormat f) {
    if (!c->sample_fmts)
        return true;
    // The list ends with AV_SAMPLE_FMT_NONE, not 0, because 0 is a real format (unsigned 8 bit).
    for (const AVSampleFormat* p = c->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == f)
            return true;
    return false;
}

// The output's channel layout: -ch_layout, else -ac (the source's layout when it has that many
// channels), else the source's.
bool chooseLayout(const OutputSpec& out, const AVCodecParameters* source, AVChannelLayout& layout,
                  std::string& err) {
    if (!out.channelLayout.empty()) {
        if (av_channel_layout_from_string(&layout, out.channelLayout.c_str()) < 0) {
            err = "Unknown channel layout '" + out.channelLayout + "'";
            return false;
        }
        return true;
    }
    const int channels = out.channels > 0 ? out.channels : source->ch_layout.nb_channels;
    // A 5.1 source with -ac 6 keeps its exact layout, while -ac 2 falls through to the default for
    // two channels. A source that knows only its channel count, not the positions, takes the
    // default too.
    if (channels == source->ch_layout.nb_channels &&
        source->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        return av_channel_layout_copy(&layout, &source->ch_layout) == 0;
    av_channel_layout_default(&layout, channels);
    return true;
}

} // namespace

// Fields are written as the checks pass and options are appended, so pass a fresh target and
// ignore it after a false return.
bool PlanAudio(const OutputSpec& out, const AVOutputFormat* fmt, const AVCodecParameters* source,
               AudioTarget& t, std::string& err) {
    const StreamSpec& spec = out.streams[int(StreamKind::Audio)];
    const char* refused = !out.audioFilterGraph.empty() ? "-af"
                          : out.volume != 256           ? "-vol"
                                                        : nullptr;
    if (refused) {
        err = std::string("A smart cut cannot change the sound with '") + refused + "'";
        return false;
    }
    const AVCodec* codec = chooseEncoder(spec, fmt, source->codec_id, err);
    if (!codec)
        return false;
    // Needed although chooseEncoder queries the container too: an encoder asked for by name and
    // the AAC fallback arrive here untested.
    if (avformat_query_codec(fmt, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
        err = std::string("The format ") + fmt->name + " cannot hold " +
              avcodec_get_name(codec->id) + " sound";
        return false;
    }
    t.encoder = codec->name;
    t.sampleRate = out.sampleRate > 0 ? out.sampleRate : source->sample_rate;
    if (!takesRate(codec, t.sampleRate)) {
        err = "The audio encoder " + t.encoder + " does not take a sample rate of " +
              std::to_string(t.sampleRate) + " Hz";
        return false;
    }
    // Must start zeroed, because copying into a layout first releases what it holds.
    AVChannelLayout layout{};
    if (!chooseLayout(out, source, layout, err))
        return false;
    char name[128] = {};
    av_channel_layout_describe(&layout, name, sizeof name);
    t.channelLayout = name;
    t.channels = layout.nb_channels;
    // The answer is kept in a variable so that the layout can be released once, before either way
    // out; the release also clears it, so name and count are taken earlier.
    const bool layoutTaken = takesLayout(codec, layout);
    av_channel_layout_uninit(&layout);
    if (!layoutTaken) {
        err = "The audio encoder " + t.encoder + " does not take " + std::to_string(t.channels) +
              " channels (" + t.channelLayout + ")";
        return false;
    }
    if (!out.sampleFormat.empty()) {
        const AVSampleFormat f = av_get_sample_fmt(out.sampleFormat.c_str());
        if (f == AV_SAMPLE_FMT_NONE || !takesFormat(codec, f)) {
            err = "The audio encoder " + t.encoder + " does not take the sample format '" +
                  out.sampleFormat + "'";
            return false;
        }
        t.sampleFormat = out.sampleFormat;
    }
    t.qscale = spec.qscale;
    for (const auto& [key, value] : spec.encoderOptions) {
        // The bit rate has its own field and must not stay among the options as well. When both
        // keys occur, the later one wins.
        if (key == "b" || key == "ab")
            t.bitRate = bitRateOf(value);
        else
            t.options.emplace_back(key, value);
    }
    // The same codec keeps the source's bit rate when none is asked for.
    if (t.bitRate == 0 && t.qscale < 0 && codec->id == source->codec_id && source->bit_rate > 0)
        t.bitRate = source->bit_rate;
    return true;
}

} // namespace mc::engine::smartcut
