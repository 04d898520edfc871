// Filter stage: one graph per output stream, set up again when the decoded frames change size,
// format or layout. The video graph: buffer source, rotation (autorotate), input trim, the user's
// -vf graph, scale (-s, or the size the encoder needs), format, output trim, buffer sink. The
// audio graph: buffer source, volume (-vol), input trim, the user's -af graph, aformat (what the
// encoder takes, narrowed by -sample_fmt, -ar, -ac), output trim, buffer sink. Both insert the
// user's graph with insertUserGraph.

#include "Pipeline.h"

#include "EncoderFrameSize.h"
#include "FFError.h"
#include "FilterGraphGuard.h"
#include "StillPicture.h"
#include "MediaFacts.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <functional>

namespace mc::engine {

bool Transcoder::Impl::sendToFilter(OutStream& o, AVFrame* frame) {
    if (o.finished)
        return true;
    bool needConfig = !o.graph;
    if (!needConfig) {
        if (o.kind == StreamKind::Video)
            needConfig =
                frame->width != o.inW || frame->height != o.inH || frame->format != o.inFmt;
        else
            needConfig = frame->format != o.inFmt || frame->sample_rate != o.inRate ||
                         av_channel_layout_compare(&frame->ch_layout, &o.inLayout) != 0;
    }
    if (needConfig) {
        if (stopping())
            return true; // the task is ending: no new graph for this frame
        if (o.graph && !reapFilters(o, false))
            return false;
        if (!configureGraph(o, frame))
            return false;
        if (!o.graph)
            return true; // the stop came while the graph was set up
        if (!o.encReady && !initEncoder(o))
            return false;
    }
    if (o.graphEof)
        return true;
    int ret = av_buffersrc_add_frame_flags(o.bufSrc, frame,
                                           AV_BUFFERSRC_FLAG_PUSH | AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret == AVERROR_EOF) {
        o.graphEof = true;
        return reapFilters(o, true);
    }
    if (ret < 0)
        return fail(std::string("Error while filtering ") + kindWord(o.kind) + ": " +
                    AvErrorText(ret));
    return reapFilters(o, false) && pollGraphEnd(o);
}

bool Transcoder::Impl::pollGraphEnd(OutStream& o) {
    if (o.finished || o.graphEof || !o.graph)
        return true;
    // A graph can end by itself (a trim past its end) while its input goes on. The buffer sink
    // learns that only when it asks for a frame, so ask as the ffmpeg program does: the stream
    // then ends here instead of at the end of the input.
    const int ret = avfilter_graph_request_oldest(o.graph);
    if (ret >= 0)
        return reapFilters(o, false);
    if (ret == AVERROR(EAGAIN))
        return true;
    if (ret != AVERROR_EOF)
        return fail(std::string("Error while filtering ") + kindWord(o.kind) + ": " +
                    AvErrorText(ret));
    o.graphEof = true;
    if (!reapFilters(o, true))
        return false;
    if (o.kind == StreamKind::Video && !o.finished && !doVideoOut(o, nullptr, 0))
        return false;
    o.finished = true;
    return true;
}

bool Transcoder::Impl::configureGraph(OutStream& o, const AVFrame* frame) {
    const AVCodecParameters* par = o.src->st->codecpar;
    if (o.kind == StreamKind::Video) {
        o.inW = frame ? frame->width : par->width;
        o.inH = frame ? frame->height : par->height;
        o.inFmt = frame ? frame->format : par->format;
        o.inSar = frame ? frame->sample_aspect_ratio : par->sample_aspect_ratio;
        if (o.inFmt < 0)
            o.inFmt = AV_PIX_FMT_YUV420P;
        return configureVideoGraph(o);
    }
    o.inFmt = frame ? frame->format : par->format;
    o.inRate = frame ? frame->sample_rate : par->sample_rate;
    av_channel_layout_uninit(&o.inLayout);
    av_channel_layout_copy(&o.inLayout, frame ? &frame->ch_layout : &par->ch_layout);
    if (o.inLayout.nb_channels <= 0)
        av_channel_layout_default(&o.inLayout, 2);
    else if (o.inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&o.inLayout, o.inLayout.nb_channels);
    if (o.inFmt < 0)
        o.inFmt = AV_SAMPLE_FMT_FLTP;
    if (o.inRate <= 0)
        o.inRate = 44100;
    return configureAudioGraph(o);
}

namespace {

int linkNew(AVFilterGraph* g, AVFilterContext** last, int* pad, const char* filter,
            const std::string& name, const std::string& args) {
    AVFilterContext* f = nullptr;
    int ret = avfilter_graph_create_filter(&f, avfilter_get_by_name(filter), name.c_str(),
                                           args.empty() ? nullptr : args.c_str(), nullptr, g);
    if (ret < 0)
        return ret;
    ret = avfilter_link(*last, *pad, f, 0);
    if (ret < 0)
        return ret;
    *last = f;
    *pad = 0;
    return 0;
}

int insertTrim(AVFilterGraph* g, AVFilterContext** last, int* pad, bool audio, int64_t startUs,
               int64_t durUs, const std::string& name) {
    if (startUs == kNoTime && durUs == kNoTime)
        return 0;
    AVFilterContext* f = avfilter_graph_alloc_filter(
        g, avfilter_get_by_name(audio ? "atrim" : "trim"), name.c_str());
    if (!f)
        return AVERROR(ENOMEM);
    int ret = 0;
    if (durUs != kNoTime)
        ret = av_opt_set_int(f, "durationi", durUs, AV_OPT_SEARCH_CHILDREN);
    if (ret >= 0 && startUs != kNoTime)
        ret = av_opt_set_int(f, "starti", startUs, AV_OPT_SEARCH_CHILDREN);
    if (ret >= 0)
        ret = avfilter_init_str(f, nullptr);
    if (ret >= 0)
        ret = avfilter_link(*last, *pad, f, 0);
    if (ret < 0)
        return ret;
    *last = f;
    *pad = 0;
    return 0;
}

std::string swsArgs(const OptionList& scaler) {
    std::string flags = "bicubic";
    std::string extra;
    for (const auto& [k, v] : scaler) {
        if (k == "flags" || k == "sws_flags")
            flags = v;
        else
            extra += ":" + k + "=" + v;
    }
    return "flags=" + flags + extra;
}

// The instance name of the buffer source that feeds the still picture `index` of a graph.
std::string pictureSourceName(size_t index) {
    return "buffer@mcpicture" + std::to_string(index);
}

} // namespace

// The still pictures that plain movie sources of the user's graph `text` read (watermarks) are
// read here, once per task, and each movie source in `text` is replaced by a buffer source that
// feeds its picture (feedPictures). False when reading failed (with the error set) or the stop
// came (error left empty); a file that is no still picture stays with its movie source.
bool Transcoder::Impl::readPictures(OutStream& o, std::string& text) {
    if (text.find("@mcpicture") != std::string::npos)
        return true; // the names the replacement would use are taken: leave the text alone
    const std::vector<MovieSourceText> movies = PlainMovieSources(text);
    bool same = o.pictures.size() == movies.size();
    for (size_t i = 0; same && i < movies.size(); ++i)
        same = o.pictures[i].fileName == movies[i].fileName;
    if (!same) {
        for (OutStream::Picture& p : o.pictures)
            av_frame_free(&p.frame);
        o.pictures.assign(movies.size(), OutStream::Picture());
        for (size_t i = 0; i < movies.size(); ++i)
            o.pictures[i].fileName = movies[i].fileName;
    }
    const std::function<bool()> stop = [this] { return stopping(); };
    for (OutStream::Picture& p : o.pictures) {
        if (p.read)
            continue;
        std::string err;
        const PictureStep step = ReadStillPicture(p.fileName, stop, &p.frame, err);
        if (step == PictureStep::Stopped)
            return false;
        if (step == PictureStep::Failed)
            return fail("Error in the video filter graph '" + text + "': " + err);
        p.read = true;
    }
    // from the last source to the first, so that the offsets before stay valid
    for (size_t i = movies.size(); i-- > 0;) {
        const AVFrame* f = o.pictures[i].frame;
        if (!f)
            continue;
        const AVRational sar = f->sample_aspect_ratio;
        const std::string source =
            pictureSourceName(i) + "=video_size=" + std::to_string(f->width) + "x" +
            std::to_string(f->height) + ":pix_fmt=" + std::to_string(f->format) + ":time_base=1/" +
            std::to_string(AV_TIME_BASE) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
            std::to_string(sar.den);
        text.replace(movies[i].begin, movies[i].end - movies[i].begin, source);
    }
    return true;
}

// A still picture larger than the frame the graph works on (the larger of its input and output
// frames) is shrunk to fit, once; `shrunk` tells that the graph must be set up again for the new
// size. False when the stop came (error left empty) or shrinking failed.
bool Transcoder::Impl::fitPictures(OutStream& o, bool& shrunk) {
    shrunk = false;
    const int maxW = std::max(o.inW, av_buffersink_get_w(o.bufSink));
    const int maxH = std::max(o.inH, av_buffersink_get_h(o.bufSink));
    const std::function<bool()> stop = [this] { return stopping(); };
    for (OutStream::Picture& p : o.pictures) {
        if (!p.frame || (p.frame->width <= maxW && p.frame->height <= maxH))
            continue;
        const int w = p.frame->width, h = p.frame->height;
        std::string err;
        const PictureStep step = ShrinkPicture(&p.frame, maxW, maxH, stop, err);
        if (step == PictureStep::Stopped)
            return false;
        if (step != PictureStep::Done)
            return fail("Error in the video filter graph '" + out.filterGraph + "': " + err);
        note(6, p.fileName + ": the watermark picture of " + std::to_string(w) + "x" +
                    std::to_string(h) + " is larger than the frame; shrunk to " +
                    std::to_string(p.frame->width) + "x" + std::to_string(p.frame->height) + ".");
        shrunk = true;
    }
    return true;
}

// Hands every still picture to its buffer source in the configured graph: the one frame, then
// the end (as a movie source of a picture gives it; overlay keeps showing the last picture).
bool Transcoder::Impl::feedPictures(OutStream& o) {
    for (OutStream::Picture& p : o.pictures) {
        if (!p.source || !p.frame)
            continue;
        int ret = av_buffersrc_add_frame_flags(p.source, p.frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (ret >= 0)
            ret = av_buffersrc_close(p.source, 1, 0);
        if (ret < 0)
            return fail("Cannot hand the watermark picture " + p.fileName +
                        " to the filter graph: " + AvErrorText(ret));
    }
    return true;
}

// The user's graph (-vf or -af): checked by the filter-graph guard and the check of the files
// its filters open, parsed, required to have exactly one input and one output, and linked after
// *last / *pad, which then name its output. `what` is "video" or "audio"; `linkFailure` begins
// the message when the link fails. With `withPictures`, its still pictures come through
// readPictures; false with no error set when the stop came while they were read.
bool Transcoder::Impl::insertUserGraph(AVFilterGraph* graph, const std::string& text,
                                       const char* what, const std::string& linkFailure,
                                       AVFilterContext** last, int* pad, OutStream* withPictures) {
    std::string guarded, why;
    if (!GuardFilterGraph(text, guarded, why))
        return fail(std::string("Error in the ") + what + " filter graph '" + text + "': " + why);
    // Filters open their files as the graph is built, with plain blocking opens that no stop
    // reaches: a FIFO there would hold the task for ever. Only regular files get that far.
    if (!CheckFilterFiles(text, false, why))
        return fail(std::string("Error in the ") + what + " filter graph '" + text + "': " + why);
    if (withPictures) {
        std::string built = text;
        if (!readPictures(*withPictures, built))
            return false;
        if (built != text && !GuardFilterGraph(built, guarded, why))
            return fail(std::string("Error in the ") + what + " filter graph '" + text +
                        "': " + why);
    }
    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    auto freeEnds = [&] {
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
    };
    int ret = avfilter_graph_parse2(graph, guarded.c_str(), &inputs, &outputs);
    if (ret < 0) {
        freeEnds();
        return fail(std::string("Error in the ") + what + " filter graph '" + text +
                    "': " + AvErrorText(ret));
    }
    int nIn = 0, nOut = 0;
    for (AVFilterInOut* p = inputs; p; p = p->next)
        ++nIn;
    for (AVFilterInOut* p = outputs; p; p = p->next)
        ++nOut;
    if (nIn != 1 || nOut != 1) {
        freeEnds();
        return fail(std::string("The ") + what + " filter graph '" + text +
                    "' was expected to have exactly 1 input and 1 output. However, it had " +
                    std::to_string(nIn) + " input(s) and " + std::to_string(nOut) + " output(s).");
    }
    ret = avfilter_link(*last, *pad, inputs->filter_ctx, inputs->pad_idx);
    if (ret >= 0) {
        *last = outputs->filter_ctx;
        *pad = outputs->pad_idx;
    }
    freeEnds();
    if (withPictures) {
        for (size_t i = 0; i < withPictures->pictures.size(); ++i) {
            OutStream::Picture& p = withPictures->pictures[i];
            p.source =
                p.frame ? avfilter_graph_get_filter(graph, pictureSourceName(i).c_str()) : nullptr;
        }
    }
    if (ret < 0)
        return fail(linkFailure + AvErrorText(ret));
    return true;
}

// The common end of both graphs: the output trim (-ss, -t of the output) after `last`/`pad`,
// then the buffer sink, and the whole graph configured.
bool Transcoder::Impl::finishGraph(OutStream& o, AVFilterContext* last, int pad) {
    const bool audio = o.kind == StreamKind::Audio;
    int ret = insertTrim(o.graph, &last, &pad, audio, out.startUs, out.durationUs, "trim_out");
    if (ret < 0)
        return fail("Cannot insert the output trim filter: " + AvErrorText(ret));
    ret = avfilter_link(last, pad, o.bufSink, 0);
    if (ret < 0)
        return fail(std::string("Cannot connect the ") + kindWord(o.kind) +
                    " buffer sink: " + AvErrorText(ret));
    ret = avfilter_graph_config(o.graph, nullptr);
    if (ret < 0)
        return fail(std::string("Error configuring the ") + kindWord(o.kind) +
                    " filter graph: " + AvErrorText(ret));
    return true;
}

bool Transcoder::Impl::configureVideoGraph(OutStream& o) {
    avfilter_graph_free(&o.graph);
    o.graphEof = false;
    o.graph = avfilter_graph_alloc();
    if (!o.graph)
        return fail("Out of memory");
    const std::string sws = swsArgs(out.scalerOptions);
    o.graph->scale_sws_opts = av_strdup(sws.c_str());
    if (out.filterThreads > 0)
        av_opt_set_int(o.graph, "threads", out.filterThreads, 0);

    AVStream* st = o.src->st;
    AVRational sar = o.inSar.den ? o.inSar : AVRational{0, 1};
    char args[512];
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
             o.inW, o.inH, o.inFmt, st->time_base.num, st->time_base.den, sar.num, sar.den);
    std::string a = args;
    if (o.src->guessedRate.num && o.src->guessedRate.den)
        a += ":frame_rate=" + std::to_string(o.src->guessedRate.num) + "/" +
             std::to_string(o.src->guessedRate.den);
    int ret = avfilter_graph_create_filter(&o.bufSrc, avfilter_get_by_name("buffer"), "in",
                                           a.c_str(), nullptr, o.graph);
    if (ret < 0)
        return fail("Cannot create the video buffer source: " + AvErrorText(ret));
    ret = avfilter_graph_create_filter(&o.bufSink, avfilter_get_by_name("buffersink"), "out",
                                       nullptr, nullptr, o.graph);
    if (ret < 0)
        return fail("Cannot create the video buffer sink: " + AvErrorText(ret));

    AVFilterContext* last = o.bufSrc;
    int pad = 0;
    // turn the picture as the file says it is to be shown
    {
        const double theta = in.autorotate ? StreamRotation(st) : 0;
        if (std::fabs(theta - 90) < 1.0)
            ret = linkNew(o.graph, &last, &pad, "transpose", "rotate", "clock");
        else if (std::fabs(theta - 180) < 1.0) {
            ret = linkNew(o.graph, &last, &pad, "hflip", "rotate_h", "");
            if (ret >= 0)
                ret = linkNew(o.graph, &last, &pad, "vflip", "rotate_v", "");
        } else if (std::fabs(theta - 270) < 1.0)
            ret = linkNew(o.graph, &last, &pad, "transpose", "rotate", "cclock");
        if (ret < 0)
            return fail("Cannot insert the rotation filter: " + AvErrorText(ret));
    }
    ret =
        insertTrim(o.graph, &last, &pad, false,
                   in.seekUs != kNoTime && in.accurateSeek ? 0 : kNoTime, in.durationUs, "trim_in");
    if (ret < 0)
        return fail("Cannot insert the input trim filter: " + AvErrorText(ret));

    // A stop while the graph is set up (its pictures are read) leaves the stream without one.
    auto abandon = [&o] {
        avfilter_graph_free(&o.graph);
        o.bufSrc = o.bufSink = nullptr;
        return true;
    };
    if (!out.filterGraph.empty() &&
        !insertUserGraph(o.graph, out.filterGraph, "video",
                         "Cannot connect the video filter graph: ", &last, &pad, &o))
        return error.empty() && stopping() ? abandon() : false;

    int w = out.width, h = out.height;
    if (o.fixedW > 0) { // reconfiguration: keep the size the encoder was opened with
        w = o.fixedW;
        h = o.fixedH;
    } else if (o.adaptW > 0) {
        w = o.adaptW;
        h = o.adaptH;
    }
    if (w > 0 || h > 0) {
        std::string sargs = std::to_string(w) + ":" + std::to_string(h) + ":" + sws;
        ret = linkNew(o.graph, &last, &pad, "scale", "scaler_out", sargs);
        if (ret < 0)
            return fail("Cannot insert the scaler: " + AvErrorText(ret));
    }

    // pixel formats: the one asked for (or the nearest the encoder takes), else all the encoder
    // takes
    std::string fmts;
    if (o.fixedFmt >= 0) {
        fmts = av_get_pix_fmt_name(AVPixelFormat(o.fixedFmt));
    } else if (!out.pixelFormat.empty()) {
        AVPixelFormat want = av_get_pix_fmt(out.pixelFormat.c_str());
        if (want == AV_PIX_FMT_NONE)
            return fail("Unknown pixel format requested: " + out.pixelFormat + ".");
        if (o.codec->pix_fmts) {
            bool found = false;
            for (const AVPixelFormat* p = o.codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                found = found || *p == want;
            if (!found) {
                AVPixelFormat best =
                    avcodec_find_best_pix_fmt_of_list(o.codec->pix_fmts, want, 0, nullptr);
                note(4, std::string("Incompatible pixel format '") + av_get_pix_fmt_name(want) +
                            "' for codec '" + o.codec->name + "', auto-selecting format '" +
                            av_get_pix_fmt_name(best) + "'");
                want = best;
            }
        }
        fmts = av_get_pix_fmt_name(want);
    } else if (o.codec->pix_fmts) {
        for (const AVPixelFormat* p = o.codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
            if (!fmts.empty())
                fmts += "|";
            fmts += av_get_pix_fmt_name(*p);
        }
    }
    if (!fmts.empty()) {
        ret = linkNew(o.graph, &last, &pad, "format", "format_out", fmts);
        if (ret < 0)
            return fail("Cannot insert the format filter: " + AvErrorText(ret));
    }
    if (!finishGraph(o, last, pad))
        return false;
    bool shrunk = false;
    if (!fitPictures(o, shrunk))
        return error.empty() && stopping() ? abandon() : false;
    if (shrunk)
        return configureVideoGraph(o);

    // Encoders that need particular frame sizes: adapt with the least change and say so.
    if (o.fixedW == 0 && o.adaptW == 0) {
        const int sw = av_buffersink_get_w(o.bufSink), sh = av_buffersink_get_h(o.bufSink);
        const char* fmt = av_get_pix_fmt_name(AVPixelFormat(av_buffersink_get_format(o.bufSink)));
        const SizeMultiple m = EncoderSizeMultiple(o.codec->name, fmt ? fmt : "");
        const int mw = m.width, mh = m.height;
        const int nw = NearestMultiple(sw, mw), nh = NearestMultiple(sh, mh);
        if (nw != sw || nh != sh) {
            note(4, std::string("The ") + o.codec->name +
                        " encoder needs a frame size in multiples of " + std::to_string(mw) + "x" +
                        std::to_string(mh) + ": scaling " + std::to_string(sw) + "x" +
                        std::to_string(sh) + " to " + std::to_string(nw) + "x" +
                        std::to_string(nh) + ".");
            o.adaptW = nw;
            o.adaptH = nh;
            return configureVideoGraph(o);
        }
    }
    return feedPictures(o);
}

bool Transcoder::Impl::configureAudioGraph(OutStream& o) {
    avfilter_graph_free(&o.graph);
    o.graphEof = false;
    o.graph = avfilter_graph_alloc();
    if (!o.graph)
        return fail("Out of memory");
    std::string swr;
    for (const auto& [k, v] : out.resamplerOptions)
        swr += (swr.empty() ? "" : ":") + k + "=" + v;
    if (!swr.empty())
        av_opt_set(o.graph, "aresample_swr_opts", swr.c_str(), 0);
    if (out.filterThreads > 0)
        av_opt_set_int(o.graph, "threads", out.filterThreads, 0);

    char layout[128] = {0};
    av_channel_layout_describe(&o.inLayout, layout, sizeof layout);
    std::string a = "time_base=1/" + std::to_string(o.inRate) +
                    ":sample_rate=" + std::to_string(o.inRate) +
                    ":sample_fmt=" + av_get_sample_fmt_name(AVSampleFormat(o.inFmt));
    if (o.inLayout.order != AV_CHANNEL_ORDER_UNSPEC)
        a += std::string(":channel_layout=") + layout;
    else
        a += ":channels=" + std::to_string(o.inLayout.nb_channels);
    int ret = avfilter_graph_create_filter(&o.bufSrc, avfilter_get_by_name("abuffer"), "in",
                                           a.c_str(), nullptr, o.graph);
    if (ret < 0)
        return fail("Cannot create the audio buffer source: " + AvErrorText(ret));
    ret = avfilter_graph_create_filter(&o.bufSink, avfilter_get_by_name("abuffersink"), "out",
                                       nullptr, nullptr, o.graph);
    if (ret < 0)
        return fail("Cannot create the audio buffer sink: " + AvErrorText(ret));
    av_opt_set_int(o.bufSink, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);

    AVFilterContext* last = o.bufSrc;
    int pad = 0;
    if (out.volume != 256) {
        char v[64];
        snprintf(v, sizeof v, "%f", out.volume / 256.0);
        ret = linkNew(o.graph, &last, &pad, "volume", "vol", v);
        if (ret < 0)
            return fail("Cannot insert the volume filter: " + AvErrorText(ret));
    }
    ret =
        insertTrim(o.graph, &last, &pad, true,
                   in.seekUs != kNoTime && in.accurateSeek ? 0 : kNoTime, in.durationUs, "trim_in");
    if (ret < 0)
        return fail("Cannot insert the input trim filter: " + AvErrorText(ret));

    if (!out.audioFilterGraph.empty() &&
        !insertUserGraph(o.graph, out.audioFilterGraph, "audio",
                         "Error in the audio filter graph '" + out.audioFilterGraph + "': ", &last,
                         &pad))
        return false;

    // what the encoder takes, narrowed by -sample_fmt, -ar and -ac
    std::string fmts, rates, layouts;
    if (!out.sampleFormat.empty()) {
        AVSampleFormat f = av_get_sample_fmt(out.sampleFormat.c_str());
        if (f == AV_SAMPLE_FMT_NONE)
            return fail("Invalid sample format '" + out.sampleFormat + "'");
        fmts = av_get_sample_fmt_name(f);
    } else if (o.codec->sample_fmts) {
        for (const AVSampleFormat* p = o.codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            fmts += (fmts.empty() ? "" : "|") + std::string(av_get_sample_fmt_name(*p));
    }
    if (out.sampleRate > 0)
        rates = std::to_string(out.sampleRate);
    else if (o.codec->supported_samplerates) {
        for (const int* p = o.codec->supported_samplerates; *p; ++p)
            rates += (rates.empty() ? "" : "|") + std::to_string(*p);
    }
    if (!out.channelLayout.empty()) {
        layouts = out.channelLayout;
    } else if (out.channels > 0) {
        AVChannelLayout l{};
        av_channel_layout_default(&l, out.channels);
        char buf[128] = {0};
        av_channel_layout_describe(&l, buf, sizeof buf);
        layouts = buf;
        av_channel_layout_uninit(&l);
    } else if (o.codec->ch_layouts) {
        for (const AVChannelLayout* p = o.codec->ch_layouts; p->nb_channels; ++p) {
            char buf[128] = {0};
            av_channel_layout_describe(p, buf, sizeof buf);
            layouts += (layouts.empty() ? "" : "|") + std::string(buf);
        }
    }
    if (!fmts.empty() || !rates.empty() || !layouts.empty()) {
        std::string f;
        if (!fmts.empty())
            f += "sample_fmts=" + fmts;
        if (!rates.empty())
            f += (f.empty() ? "" : ":") + std::string("sample_rates=") + rates;
        if (!layouts.empty())
            f += (f.empty() ? "" : ":") + std::string("channel_layouts=") + layouts;
        ret = linkNew(o.graph, &last, &pad, "aformat", "format_out", f);
        if (ret < 0)
            return fail("Cannot insert the audio format filter: " + AvErrorText(ret));
    }
    if (!finishGraph(o, last, pad))
        return false;
    if (o.encReady && !(o.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
        o.enc->frame_size > 0)
        av_buffersink_set_frame_size(o.bufSink, o.enc->frame_size);
    return true;
}

bool Transcoder::Impl::reapFilters(OutStream& o, bool flush) {
    if (!o.graph)
        return true;
    for (;;) {
        if (stopping())
            break; // a graph may go on giving frames (loop, repeat): the task ends here
        int ret = av_buffersink_get_frame_flags(o.bufSink, filtered,
                                                flush ? 0 : AV_BUFFERSINK_FLAG_NO_REQUEST);
        if (ret < 0) {
            if (ret == AVERROR_EOF) {
                if (o.kind == StreamKind::Video && !o.finished && !doVideoOut(o, nullptr, 0))
                    return false;
                o.finished = true;
            } else if (ret != AVERROR(EAGAIN)) {
                note(4, "Error in av_buffersink_get_frame_flags(): " + AvErrorText(ret));
            }
            break;
        }
        if (o.finished) {
            av_frame_unref(filtered);
            continue;
        }
        if (!o.encReady && !initEncoder(o)) {
            av_frame_unref(filtered);
            return false;
        }
        // the frame's time in the encoder's time base, as a fraction for the frame-rate sync
        double floatPts = AV_NOPTS_VALUE;
        if (filtered->pts != AV_NOPTS_VALUE) {
            const int64_t start = out.startUs == kNoTime ? 0 : out.startUs;
            const AVRational ftb = av_buffersink_get_time_base(o.bufSink);
            AVRational tb = o.enc->time_base;
            const int extra = av_clip(29 - av_log2(tb.den), 0, 16);
            tb.den <<= extra;
            floatPts = double(av_rescale_q(filtered->pts, ftb, tb) -
                              av_rescale_q(start, AV_TIME_BASE_Q, tb));
            floatPts /= double(1 << extra);
            floatPts += (floatPts > 0 ? 1 : floatPts < 0 ? -1 : 0) * 1.0 / (1 << 17);
            filtered->pts = av_rescale_q(filtered->pts, ftb, o.enc->time_base) -
                            av_rescale_q(start, AV_TIME_BASE_Q, o.enc->time_base);
        }
        bool ok;
        if (o.kind == StreamKind::Video) {
            if (hooks.videoOutput && !o.hookStopped &&
                !runVideoHook(hooks.videoOutput, filtered, o.enc->time_base, o.hookPicture,
                              o.hookFrame, o.hookStopped)) {
                av_frame_unref(filtered);
                return false;
            }
            ok = doVideoOut(o, filtered, floatPts);
        } else {
            ok = doAudioOut(o, filtered);
        }
        av_frame_unref(filtered);
        if (!ok)
            return false;
    }
    return true;
}

// The end of the input: every graph is closed and gives what it still holds. A stream that never
// delivered a frame is set up from the stream parameters, so the output still gets the stream
// and a valid header.
bool Transcoder::Impl::flushFilters() {
    for (auto& o : ost) {
        if (o->kind == StreamKind::Subtitle)
            continue;
        if (!o->graph && stopping())
            continue; // stopped before this stream's first frame: no graph is set up for it
        if (!o->graph && !configureGraph(*o, nullptr))
            return false;
        if (!o->graph)
            continue; // the stop came while the graph was set up
        if (!o->encReady && !initEncoder(*o))
            return false;
        if (!o->graphEof) {
            o->graphEof = true;
            const int ret =
                av_buffersrc_add_frame_flags(o->bufSrc, nullptr, AV_BUFFERSRC_FLAG_PUSH);
            if (ret < 0 && ret != AVERROR_EOF)
                return fail("Error while closing the filter graph: " + AvErrorText(ret));
        }
        if (!reapFilters(*o, true))
            return false;
        if (o->kind == StreamKind::Video && !o->finished && !doVideoOut(*o, nullptr, 0))
            return false;
    }
    return true;
}

} // namespace mc::engine
