// The routes of a run: which source stream feeds which output stream, and the set-up of each
// route through the stages (Pipeline.h).

#include "Pipeline.h"

#include "StreamMaps.h"
#include "TranscodeHelpers.h"

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
}

namespace mc::engine {

// The output streams, the ones the -map list names or one per kind the input offers and the
// output takes (mappedStreams), each with its decoder, its muxer stream and its encoder (not
// opened before its first frame); then the warning about encoder options no stream took, as the
// ffmpeg program gives it.
bool Transcoder::Impl::addOutputStreams() {
    AVFormatContext* ic = demuxer.context();
    const AVOutputFormat* ofmt = muxer.format();
    const OutputSpec& out = ctx.out;
    std::vector<MappedStream> mapped;
    std::string mapError;
    if (!mappedStreams(ic, ctx.in, ofmt, out, mapped, mapError))
        return ctx.fail(mapError);
    decoders.attach(ic);
    std::set<std::string> usedOptions;
    for (const MappedStream& m : mapped) {
        const int index = m.index;
        const StreamKind kind = m.kind;
        const int k = int(kind);
        std::string note, err;
        const StreamSpec& spec = out.streams[k];
        if (spec.encoder == "copy") {
            if (!addCopiedStream(kind, index))
                return false;
            continue;
        }
        const AVCodec* codec = chooseEncoder(ofmt, out.fileName, kind, spec.encoder, note, err);
        if (!codec)
            return ctx.fail(err);
        if (!note.empty())
            ctx.note(4, note);
        demuxer.take(index);
        if (!decoders.open(index, kind, int(ctx.outputs.size())))
            return false;
        AVStream* st = muxer.addStream(spec.maxMuxingQueueSize);
        if (!st)
            return ctx.fail("Could not create an output stream");
        OutStream route;
        route.kind = kind;
        route.input = index;
        ctx.outputs.push_back(route);
        if (!encoders.add(codec, st, usedOptions))
            return false;
    }
    if (ctx.outputs.empty())
        return ctx.fail("Output file '" + out.fileName + "' does not contain any stream");
    if (!burnPictureSubtitle(ic, mapped))
        return false;
    graphs.attach();

    // Options that were valid but found no stream, as the ffmpeg program warns about them.
    std::set<std::string> warned;
    for (int k = 0; k < 3; ++k) {
        for (const auto& [key, value] : out.streams[k].encoderOptions) {
            (void)value;
            if (usedOptions.count(key) || warned.count(key) || key == "threads")
                continue;
            const AVClass* cc = avcodec_get_class();
            const AVOption* opt = av_opt_find(&cc, key.c_str(), nullptr, 0,
                                              AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ);
            warned.insert(key);
            ctx.note(4, "Codec AVOption " + key + " (" + (opt && opt->help ? opt->help : "") +
                            ") specified for output file #0 (" + out.fileName +
                            ") has not been used for any stream. The most likely reason is "
                            "either wrong type (e.g. a video option with no video streams) or "
                            "that it is a private option of some encoder which was not actually "
                            "used for any stream.");
        }
    }
    return true;
}

// The picture subtitle track drawn onto the video: decoded for the video's graph, not written.
bool Transcoder::Impl::burnPictureSubtitle(AVFormatContext* ic,
                                           const std::vector<MappedStream>& mapped) {
    ctx.out.burnSubtitleStream = -1;
    const int place = ctx.out.burnSubtitlePlace;
    const bool video = std::any_of(mapped.begin(), mapped.end(), [](const MappedStream& m) {
        return m.kind == StreamKind::Video;
    });
    if (place < 0 || !video)
        return true;
    const bool converted =
        std::any_of(ctx.outputs.begin(), ctx.outputs.end(),
                    [](const OutStream& r) { return r.kind == StreamKind::Video && !r.copied; });
    if (!converted)
        return ctx.fail("Subtitle track " + std::to_string(place + 1) +
                        " cannot be burned into a picture that is copied (-c:v copy)");
    int index = -1;
    for (unsigned i = 0, n = 0; i < ic->nb_streams && index < 0; ++i)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && int(n++) == place)
            index = int(i);
    const bool written = std::any_of(mapped.begin(), mapped.end(),
                                     [index](const MappedStream& m) { return m.index == index; });
    if (index < 0 || written) {
        ctx.note(4, index < 0 ? "No subtitle track " + std::to_string(place + 1) +
                                    " to burn into the picture"
                              : "Subtitle track " + std::to_string(place + 1) +
                                    " is written as a track and not burned into the picture");
        return true;
    }
    demuxer.take(index);
    if (!decoders.open(index, StreamKind::Subtitle, kBurnedSubtitle))
        return false;
    ctx.out.burnSubtitleStream = index;
    return true;
}

// A copied stream: refused before anything is written when an option needs its frames or the
// container cannot hold its codec; otherwise the demuxer hands its packets to StreamCopy.
bool Transcoder::Impl::addCopiedStream(StreamKind kind, int index) {
    const AVStream* source = demuxer.context()->streams[index];
    std::string refusal = CopyOptionRefusal(ctx.out, kind, &ctx.hooks);
    if (refusal.empty())
        refusal = CopyContainerRefusal(muxer.format(), source->codecpar->codec_id, kind);
    if (!refusal.empty())
        return ctx.fail(refusal);
    demuxer.take(index);
    AVStream* st = muxer.addStream(ctx.out.streams[int(kind)].maxMuxingQueueSize);
    if (!st)
        return ctx.fail("Could not create an output stream");
    OutStream route;
    route.kind = kind;
    route.input = index;
    route.copied = true;
    ctx.outputs.push_back(route);
    return copier.add(source, st, muxer.format());
}

// The output: the muxer's context and its checks, the output streams, then the file.
bool Transcoder::Impl::openOutput() {
    return muxer.open() && addOutputStreams() &&
           muxer.openFile(demuxer.context(), demuxer.tsOffsetUs());
}

} // namespace mc::engine
