// Filter stage: one graph per output stream, set up again when the decoded frames change size,
// format or layout. The video graph: buffer source, rotation (autorotate), input trim, the user's
// -vf graph, scale (-s, or the size the encoder needs), format, output trim, buffer sink. The
// audio graph: buffer source, volume (-vol), input trim, the user's -af graph, aformat (what the
// encoder takes, narrowed by -sample_fmt, -ar, -ac), output trim, buffer sink. Both insert the
// user's graph with insertUserGraph.

#include "FilterGraphs.h"

#include "Decoders.h"
#include "Encoders.h"
#include "TranscodeHelpers.h"
#include "WatermarkPictures.h"

#include "EncoderFrameSize.h"
#include "FFError.h"
#include "FilterGraphGuard.h"
#include "MediaFacts.h"
#include "StillPicture.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <functional>

#include <cstring>

namespace mc::engine {

StreamGraph::~StreamGraph() {
    avfilter_graph_free(&graph);
    for (Picture& p : pictures)
        av_frame_free(&p.frame);
    av_channel_layout_uninit(&inLayout);
}

FilterGraphs::~FilterGraphs() {
    av_frame_free(&m_filtered);
    av_buffer_unref(&m_hwDevice);
}

bool FilterGraphs::attachHardwareDevice(AVFilterGraph* graph) {
    for (unsigned i = 0; i < graph->nb_filters; ++i) {
        AVFilterContext* f = graph->filters[i];
        if (std::strcmp(f->filter->name, "hwupload") != 0 || f->hw_device_ctx)
            continue;
        if (m_ctx.out.vaapiDevice.empty())
            return m_ctx.fail("The hwupload filter needs a device: give -vaapi_device");
        if (!m_hwDevice) {
            const int ret = av_hwdevice_ctx_create(&m_hwDevice, AV_HWDEVICE_TYPE_VAAPI,
                                                   m_ctx.out.vaapiDevice.c_str(), nullptr, 0);
            if (ret < 0)
                return m_ctx.fail("Cannot open the VAAPI device " + m_ctx.out.vaapiDevice + ": " +
                                  AvErrorText(ret));
        }
        f->hw_device_ctx = av_buffer_ref(m_hwDevice);
        if (!f->hw_device_ctx)
            return m_ctx.fail("Out of memory for the VAAPI device");
    }
    return true;
}

void FilterGraphs::attach() {
    m_graphs.clear();
    for (size_t i = 0; i < m_ctx.outputs.size(); ++i)
        m_graphs.push_back(std::make_unique<StreamGraph>());
    if (!m_filtered)
        m_filtered = av_frame_alloc();
}

// The encoder of `output` is opened once, from what its graph gives; from then on the video
// graph keeps the size and format the encoder was opened with, and an audio graph gives frames
// of the encoder's frame size.
bool FilterGraphs::openEncoder(int output) {
    if (m_encoders.ready(output))
        return true;
    const OutStream& r = m_ctx.outputs[size_t(output)];
    StreamGraph& g = *m_graphs[size_t(output)];
    SinkFormat f;
    f.frameRate = av_buffersink_get_frame_rate(g.bufSink);
    f.timeBase = av_buffersink_get_time_base(g.bufSink);
    f.width = av_buffersink_get_w(g.bufSink);
    f.height = av_buffersink_get_h(g.bufSink);
    f.sampleAspect = av_buffersink_get_sample_aspect_ratio(g.bufSink);
    f.format = av_buffersink_get_format(g.bufSink);
    f.hwFrames = av_buffersink_get_hw_frames_ctx(g.bufSink);
    f.sampleRate = av_buffersink_get_sample_rate(g.bufSink);
    if (r.kind == StreamKind::Audio && av_buffersink_get_ch_layout(g.bufSink, &f.layout) < 0)
        return m_ctx.fail("Cannot read the channel layout of the audio filter graph");
    if (r.kind == StreamKind::Video) {
        g.fixedW = f.width;
        g.fixedH = f.height;
        g.fixedFmt = f.format;
    }
    if (!m_encoders.open(output, &f))
        return false;
    if (const int size = m_encoders.fixedFrameSize(output); size > 0)
        av_buffersink_set_frame_size(g.bufSink, unsigned(size));
    return true;
}

bool FilterGraphs::endVideo(int output) {
    OutStream& r = m_ctx.outputs[size_t(output)];
    if (r.kind != StreamKind::Video || r.finished)
        return true;
    const StreamGraph& g = *m_graphs[size_t(output)];
    return m_encoders.endVideo(output, av_buffersink_get_frame_rate(g.bufSink));
}

bool FilterGraphs::send(int output, AVFrame* frame) {
    OutStream& r = m_ctx.outputs[size_t(output)];
    StreamGraph& g = *m_graphs[size_t(output)];
    if (r.finished)
        return true;
    bool needConfig = !g.graph;
    if (!needConfig) {
        if (r.kind == StreamKind::Video)
            needConfig =
                frame->width != g.inW || frame->height != g.inH || frame->format != g.inFmt;
        else
            needConfig = frame->format != g.inFmt || frame->sample_rate != g.inRate ||
                         av_channel_layout_compare(&frame->ch_layout, &g.inLayout) != 0;
    }
    if (needConfig) {
        if (m_ctx.stopping())
            return true; // the task is ending: no new graph for this frame
        if (g.graph && !reap(output, false))
            return false;
        if (!configure(output, frame))
            return false;
        if (!g.graph)
            return true; // the stop came while the graph was set up
        if (!openEncoder(output))
            return false;
    }
    if (g.graphEof)
        return true;
    if (output == m_burnOutput) {
        const int fed = m_burn.feed(frame->pts);
        if (fed < 0)
            return m_ctx.fail("Error while drawing the subtitles: " + AvErrorText(fed));
    }
    int ret = av_buffersrc_add_frame_flags(g.bufSrc, frame,
                                           AV_BUFFERSRC_FLAG_PUSH | AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret == AVERROR_EOF) {
        g.graphEof = true;
        return reap(output, true);
    }
    if (ret < 0)
        return m_ctx.fail(std::string("Error while filtering ") + kindWord(r.kind) + ": " +
                          AvErrorText(ret));
    return reap(output, false) && pollEnd(output);
}

bool FilterGraphs::pollEnd(int output) {
    OutStream& r = m_ctx.outputs[size_t(output)];
    StreamGraph& g = *m_graphs[size_t(output)];
    if (r.finished || g.graphEof || !g.graph)
        return true;
    // A graph can end by itself (a trim past its end) while its input goes on. The buffer sink
    // learns that only when it asks for a frame, so ask as the ffmpeg program does: the stream
    // then ends here instead of at the end of the input.
    const int ret = avfilter_graph_request_oldest(g.graph);
    if (ret >= 0)
        return reap(output, false);
    if (ret == AVERROR(EAGAIN))
        return true;
    if (ret != AVERROR_EOF)
        return m_ctx.fail(std::string("Error while filtering ") + kindWord(r.kind) + ": " +
                          AvErrorText(ret));
    g.graphEof = true;
    if (!reap(output, true) || !endVideo(output))
        return false;
    r.finished = true;
    return true;
}

bool FilterGraphs::configure(int output, const AVFrame* frame) {
    OutStream& r = m_ctx.outputs[size_t(output)];
    StreamGraph& g = *m_graphs[size_t(output)];
    const AVCodecParameters* par = m_decoders.input(r.input).st->codecpar;
    if (r.kind == StreamKind::Video) {
        g.inW = frame ? frame->width : par->width;
        g.inH = frame ? frame->height : par->height;
        g.inFmt = frame ? frame->format : par->format;
        g.inSar = frame ? frame->sample_aspect_ratio : par->sample_aspect_ratio;
        if (g.inFmt < 0)
            g.inFmt = AV_PIX_FMT_YUV420P;
        return configureVideo(output);
    }
    g.inFmt = frame ? frame->format : par->format;
    g.inRate = frame ? frame->sample_rate : par->sample_rate;
    av_channel_layout_uninit(&g.inLayout);
    av_channel_layout_copy(&g.inLayout, frame ? &frame->ch_layout : &par->ch_layout);
    if (g.inLayout.nb_channels <= 0)
        av_channel_layout_default(&g.inLayout, 2);
    else if (g.inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&g.inLayout, g.inLayout.nb_channels);
    if (g.inFmt < 0)
        g.inFmt = AV_SAMPLE_FMT_FLTP;
    if (g.inRate <= 0)
        g.inRate = 44100;
    return configureAudio(output);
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

// The two ends of a stream's graph: the buffer source fed with `args` and the buffer sink, of
// "video" or "audio". Empty, or the reason they cannot be made.
std::string createEnds(AVFilterGraph* graph, bool video, const std::string& args,
                       AVFilterContext** source, AVFilterContext** sink) {
    const std::string kind = video ? "video" : "audio";
    int ret =
        avfilter_graph_create_filter(source, avfilter_get_by_name(video ? "buffer" : "abuffer"),
                                     "in", args.c_str(), nullptr, graph);
    if (ret < 0)
        return "Cannot create the " + kind + " buffer source: " + AvErrorText(ret);
    ret = avfilter_graph_create_filter(sink,
                                       avfilter_get_by_name(video ? "buffersink" : "abuffersink"),
                                       "out", nullptr, nullptr, graph);
    if (ret < 0)
        return "Cannot create the " + kind + " buffer sink: " + AvErrorText(ret);
    return {};
}

} // namespace

// The user's graph (-vf or -af): checked by the filter-graph guard and the check of the files
// its filters open, parsed, required to have exactly one input and one output, and linked after
// *last / *pad, which then name its output. `what` is "video" or "audio"; `linkFailure` begins
// the message when the link fails. With `withPictures`, its still pictures come through
// readPictures; false with no error set when the stop came while they were read.
bool FilterGraphs::insertUserGraph(AVFilterGraph* graph, const std::string& text, const char* what,
                                   const std::string& linkFailure, AVFilterContext** last, int* pad,
                                   StreamGraph* withPictures) {
    std::string guarded, why;
    if (!GuardFilterGraph(text, guarded, why))
        return m_ctx.fail(std::string("Error in the ") + what + " filter graph '" + text +
                          "': " + why);
    // Filters open their files as the graph is built, with plain blocking opens that no stop
    // reaches: a FIFO there would hold the task for ever. Only regular files get that far.
    if (!CheckFilterFiles(text, false, why))
        return m_ctx.fail(std::string("Error in the ") + what + " filter graph '" + text +
                          "': " + why);
    if (withPictures) {
        std::string built = text;
        if (!readPictures(*withPictures, built))
            return false;
        if (built != text && !GuardFilterGraph(built, guarded, why))
            return m_ctx.fail(std::string("Error in the ") + what + " filter graph '" + text +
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
        return m_ctx.fail(std::string("Error in the ") + what + " filter graph '" + text +
                          "': " + AvErrorText(ret));
    }
    int nIn = 0, nOut = 0;
    for (AVFilterInOut* p = inputs; p; p = p->next)
        ++nIn;
    for (AVFilterInOut* p = outputs; p; p = p->next)
        ++nOut;
    if (nIn != 1 || nOut != 1) {
        freeEnds();
        return m_ctx.fail(std::string("The ") + what + " filter graph '" + text +
                          "' was expected to have exactly 1 input and 1 output. However, it had " +
                          std::to_string(nIn) + " input(s) and " + std::to_string(nOut) +
                          " output(s).");
    }
    if (!attachHardwareDevice(graph)) {
        freeEnds();
        return false;
    }
    ret = avfilter_link(*last, *pad, inputs->filter_ctx, inputs->pad_idx);
    if (ret >= 0) {
        *last = outputs->filter_ctx;
        *pad = outputs->pad_idx;
    }
    freeEnds();
    if (withPictures) {
        for (size_t i = 0; i < withPictures->pictures.size(); ++i) {
            StreamGraph::Picture& p = withPictures->pictures[i];
            p.source =
                p.frame ? avfilter_graph_get_filter(graph, pictureSourceName(i).c_str()) : nullptr;
        }
    }
    if (ret < 0)
        return m_ctx.fail(linkFailure + AvErrorText(ret));
    return true;
}

// The common end of both graphs: the output trim (-ss, -t of the output) after `last`/`pad`,
// then the buffer sink, and the whole graph configured.
bool FilterGraphs::finishGraph(int output, AVFilterContext* last, int pad) {
    OutStream& r = m_ctx.outputs[size_t(output)];
    StreamGraph& g = *m_graphs[size_t(output)];
    const bool audio = r.kind == StreamKind::Audio;
    int ret = insertTrim(g.graph, &last, &pad, audio, m_ctx.out.startUs, m_ctx.out.durationUs,
                         "trim_out");
    if (ret < 0)
        return m_ctx.fail("Cannot insert the output trim filter: " + AvErrorText(ret));
    ret = avfilter_link(last, pad, g.bufSink, 0);
    if (ret < 0)
        return m_ctx.fail(std::string("Cannot connect the ") + kindWord(r.kind) +
                          " buffer sink: " + AvErrorText(ret));
    ret = avfilter_graph_config(g.graph, nullptr);
    if (ret < 0)
        return m_ctx.fail(std::string("Error configuring the ") + kindWord(r.kind) +
                          " filter graph: " + AvErrorText(ret));
    return true;
}

bool FilterGraphs::configureVideo(int output) {
    StreamGraph& g = *m_graphs[size_t(output)];
    const InStream& src = m_decoders.input(m_ctx.outputs[size_t(output)].input);
    const AVCodec* codec = m_encoders.codec(output);
    avfilter_graph_free(&g.graph);
    g.graphEof = false;
    g.graph = avfilter_graph_alloc();
    if (!g.graph)
        return m_ctx.fail("Out of memory");
    const std::string sws = swsArgs(m_ctx.out.scalerOptions);
    g.graph->scale_sws_opts = av_strdup(sws.c_str());
    if (m_ctx.out.filterThreads > 0)
        av_opt_set_int(g.graph, "threads", m_ctx.out.filterThreads, 0);

    AVStream* st = src.st;
    AVRational sar = g.inSar.den ? g.inSar : AVRational{0, 1};
    char args[512];
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
             g.inW, g.inH, g.inFmt, st->time_base.num, st->time_base.den, sar.num, sar.den);
    std::string a = args;
    if (src.guessedRate.num && src.guessedRate.den)
        a += ":frame_rate=" + std::to_string(src.guessedRate.num) + "/" +
             std::to_string(src.guessedRate.den);
    const std::string ends = createEnds(g.graph, true, a, &g.bufSrc, &g.bufSink);
    if (!ends.empty())
        return m_ctx.fail(ends);
    int ret = 0;

    AVFilterContext* last = g.bufSrc;
    int pad = 0;
    // the picture subtitles, on the picture as stored (the turn, crop, pad and size after them
    // apply to both)
    if (m_ctx.out.burnSubtitleStream >= 0 && (m_burnOutput < 0 || m_burnOutput == output)) {
        m_burnOutput = output;
        ret = m_burn.insert(g.graph, &last, &pad, g.inW, g.inH, st->time_base);
        if (ret < 0)
            return m_ctx.fail("Cannot insert the subtitle overlay: " + AvErrorText(ret));
    }
    // turn the picture as the file says it is to be shown
    {
        const double theta = m_ctx.in.autorotate ? StreamRotation(st) : 0;
        if (std::fabs(theta - 90) < 1.0)
            ret = linkNew(g.graph, &last, &pad, "transpose", "rotate", "clock");
        else if (std::fabs(theta - 180) < 1.0) {
            ret = linkNew(g.graph, &last, &pad, "hflip", "rotate_h", "");
            if (ret >= 0)
                ret = linkNew(g.graph, &last, &pad, "vflip", "rotate_v", "");
        } else if (std::fabs(theta - 270) < 1.0)
            ret = linkNew(g.graph, &last, &pad, "transpose", "rotate", "cclock");
        if (ret < 0)
            return m_ctx.fail("Cannot insert the rotation filter: " + AvErrorText(ret));
    }
    ret = insertTrim(g.graph, &last, &pad, false,
                     m_ctx.in.seekUs != kNoTime && m_ctx.in.accurateSeek ? 0 : kNoTime,
                     m_ctx.in.durationUs, "trim_in");
    if (ret < 0)
        return m_ctx.fail("Cannot insert the input trim filter: " + AvErrorText(ret));

    // A stop while the graph is set up (its pictures are read) leaves the stream without one.
    auto abandon = [&g] {
        avfilter_graph_free(&g.graph);
        g.bufSrc = g.bufSink = nullptr;
        return true;
    };
    if (!m_ctx.out.filterGraph.empty() &&
        !insertUserGraph(g.graph, m_ctx.out.filterGraph, "video",
                         "Cannot connect the video filter graph: ", &last, &pad, &g))
        return m_ctx.error.empty() && m_ctx.stopping() ? abandon() : false;

    int w = m_ctx.out.width, h = m_ctx.out.height;
    if (g.fixedW > 0) { // reconfiguration: keep the size the encoder was opened with
        w = g.fixedW;
        h = g.fixedH;
    } else if (g.adaptW > 0) {
        w = g.adaptW;
        h = g.adaptH;
    }
    if (w > 0 || h > 0) {
        std::string sargs = std::to_string(w) + ":" + std::to_string(h) + ":" + sws;
        ret = linkNew(g.graph, &last, &pad, "scale", "scaler_out", sargs);
        if (ret < 0)
            return m_ctx.fail("Cannot insert the scaler: " + AvErrorText(ret));
    }

    // pixel formats: the one asked for (or the nearest the encoder takes), else all the encoder
    // takes
    std::string fmts;
    if (g.fixedFmt >= 0) {
        fmts = av_get_pix_fmt_name(AVPixelFormat(g.fixedFmt));
    } else if (!m_ctx.out.pixelFormat.empty()) {
        AVPixelFormat want = av_get_pix_fmt(m_ctx.out.pixelFormat.c_str());
        if (want == AV_PIX_FMT_NONE)
            return m_ctx.fail("Unknown pixel format requested: " + m_ctx.out.pixelFormat + ".");
        if (codec->pix_fmts) {
            bool found = false;
            for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                found = found || *p == want;
            if (!found) {
                AVPixelFormat best =
                    avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, want, 0, nullptr);
                m_ctx.note(4, std::string("Incompatible pixel format '") +
                                  av_get_pix_fmt_name(want) + "' for codec '" + codec->name +
                                  "', auto-selecting format '" + av_get_pix_fmt_name(best) + "'");
                want = best;
            }
        }
        fmts = av_get_pix_fmt_name(want);
    } else if (codec->pix_fmts) {
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
            if (!fmts.empty())
                fmts += "|";
            fmts += av_get_pix_fmt_name(*p);
        }
    }
    if (!fmts.empty()) {
        ret = linkNew(g.graph, &last, &pad, "format", "format_out", fmts);
        if (ret < 0)
            return m_ctx.fail("Cannot insert the format filter: " + AvErrorText(ret));
    }
    if (!finishGraph(output, last, pad))
        return false;
    bool shrunk = false;
    if (!fitPictures(g, shrunk))
        return m_ctx.error.empty() && m_ctx.stopping() ? abandon() : false;
    if (shrunk)
        return configureVideo(output);

    // Encoders that need particular frame sizes: adapt with the least change and say so.
    if (g.fixedW == 0 && g.adaptW == 0) {
        const int sw = av_buffersink_get_w(g.bufSink), sh = av_buffersink_get_h(g.bufSink);
        const char* fmt = av_get_pix_fmt_name(AVPixelFormat(av_buffersink_get_format(g.bufSink)));
        const SizeMultiple m = EncoderSizeMultiple(codec->name, fmt ? fmt : "");
        const int mw = m.width, mh = m.height;
        const int nw = NearestMultiple(sw, mw), nh = NearestMultiple(sh, mh);
        if (nw != sw || nh != sh) {
            m_ctx.note(4, std::string("The ") + codec->name +
                              " encoder needs a frame size in multiples of " + std::to_string(mw) +
                              "x" + std::to_string(mh) + ": scaling " + std::to_string(sw) + "x" +
                              std::to_string(sh) + " to " + std::to_string(nw) + "x" +
                              std::to_string(nh) + ".");
            g.adaptW = nw;
            g.adaptH = nh;
            return configureVideo(output);
        }
    }
    return feedPictures(g);
}

bool FilterGraphs::configureAudio(int output) {
    StreamGraph& g = *m_graphs[size_t(output)];
    const AVCodec* codec = m_encoders.codec(output);
    avfilter_graph_free(&g.graph);
    g.graphEof = false;
    g.graph = avfilter_graph_alloc();
    if (!g.graph)
        return m_ctx.fail("Out of memory");
    std::string swr;
    for (const auto& [k, v] : m_ctx.out.resamplerOptions)
        swr += (swr.empty() ? "" : ":") + k + "=" + v;
    if (!swr.empty())
        av_opt_set(g.graph, "aresample_swr_opts", swr.c_str(), 0);
    if (m_ctx.out.filterThreads > 0)
        av_opt_set_int(g.graph, "threads", m_ctx.out.filterThreads, 0);

    char layout[128] = {0};
    av_channel_layout_describe(&g.inLayout, layout, sizeof layout);
    std::string a = "time_base=1/" + std::to_string(g.inRate) +
                    ":sample_rate=" + std::to_string(g.inRate) +
                    ":sample_fmt=" + av_get_sample_fmt_name(AVSampleFormat(g.inFmt));
    if (g.inLayout.order != AV_CHANNEL_ORDER_UNSPEC)
        a += std::string(":channel_layout=") + layout;
    else
        a += ":channels=" + std::to_string(g.inLayout.nb_channels);
    const std::string ends = createEnds(g.graph, false, a, &g.bufSrc, &g.bufSink);
    if (!ends.empty())
        return m_ctx.fail(ends);
    int ret = 0;
    av_opt_set_int(g.bufSink, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);

    AVFilterContext* last = g.bufSrc;
    int pad = 0;
    if (m_ctx.out.volume != 256) {
        char v[64];
        snprintf(v, sizeof v, "%f", m_ctx.out.volume / 256.0);
        ret = linkNew(g.graph, &last, &pad, "volume", "vol", v);
        if (ret < 0)
            return m_ctx.fail("Cannot insert the volume filter: " + AvErrorText(ret));
    }
    ret = insertTrim(g.graph, &last, &pad, true,
                     m_ctx.in.seekUs != kNoTime && m_ctx.in.accurateSeek ? 0 : kNoTime,
                     m_ctx.in.durationUs, "trim_in");
    if (ret < 0)
        return m_ctx.fail("Cannot insert the input trim filter: " + AvErrorText(ret));

    if (!m_ctx.out.audioFilterGraph.empty() &&
        !insertUserGraph(
            g.graph, m_ctx.out.audioFilterGraph, "audio",
            "Error in the audio filter graph '" + m_ctx.out.audioFilterGraph + "': ", &last, &pad))
        return false;
    // the engine's own filter of this source stream (its loudness normalisation)
    const int input = m_ctx.outputs[size_t(output)].input;
    for (const auto& [stream, graph] : m_ctx.out.audioFiltersOfInput)
        if (stream == input &&
            !insertUserGraph(g.graph, graph, "audio",
                             "Error in the audio filter '" + graph + "': ", &last, &pad))
            return false;

    // what the encoder takes, narrowed by -sample_fmt, -ar and -ac
    std::string fmts, rates, layouts;
    if (!m_ctx.out.sampleFormat.empty()) {
        AVSampleFormat f = av_get_sample_fmt(m_ctx.out.sampleFormat.c_str());
        if (f == AV_SAMPLE_FMT_NONE)
            return m_ctx.fail("Invalid sample format '" + m_ctx.out.sampleFormat + "'");
        fmts = av_get_sample_fmt_name(f);
    } else if (codec->sample_fmts) {
        for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            fmts += (fmts.empty() ? "" : "|") + std::string(av_get_sample_fmt_name(*p));
    }
    if (m_ctx.out.sampleRate > 0)
        rates = std::to_string(m_ctx.out.sampleRate);
    else if (codec->supported_samplerates) {
        for (const int* p = codec->supported_samplerates; *p; ++p)
            rates += (rates.empty() ? "" : "|") + std::to_string(*p);
    }
    if (!m_ctx.out.channelLayout.empty()) {
        layouts = m_ctx.out.channelLayout;
    } else if (m_ctx.out.channels > 0) {
        AVChannelLayout l{};
        av_channel_layout_default(&l, m_ctx.out.channels);
        char buf[128] = {0};
        av_channel_layout_describe(&l, buf, sizeof buf);
        layouts = buf;
        av_channel_layout_uninit(&l);
    } else if (codec->ch_layouts) {
        for (const AVChannelLayout* p = codec->ch_layouts; p->nb_channels; ++p) {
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
        ret = linkNew(g.graph, &last, &pad, "aformat", "format_out", f);
        if (ret < 0)
            return m_ctx.fail("Cannot insert the audio format filter: " + AvErrorText(ret));
    }
    if (!finishGraph(output, last, pad))
        return false;
    if (const int size = m_encoders.fixedFrameSize(output); size > 0)
        av_buffersink_set_frame_size(g.bufSink, unsigned(size));
    return true;
}

bool FilterGraphs::reap(int output, bool flush) {
    OutStream& r = m_ctx.outputs[size_t(output)];
    StreamGraph& g = *m_graphs[size_t(output)];
    if (!g.graph)
        return true;
    for (;;) {
        if (m_ctx.stopping())
            break; // a graph may go on giving frames (loop, repeat): the task ends here
        int ret = av_buffersink_get_frame_flags(g.bufSink, m_filtered,
                                                flush ? 0 : AV_BUFFERSINK_FLAG_NO_REQUEST);
        if (ret < 0) {
            if (ret == AVERROR_EOF) {
                if (!endVideo(output))
                    return false;
                r.finished = true;
            } else if (ret != AVERROR(EAGAIN)) {
                m_ctx.note(4, "Error in av_buffersink_get_frame_flags(): " + AvErrorText(ret));
            }
            break;
        }
        if (r.finished) {
            av_frame_unref(m_filtered);
            continue;
        }
        if (!openEncoder(output)) {
            av_frame_unref(m_filtered);
            return false;
        }
        // the frame's time in the encoder's time base, as a fraction for the frame-rate sync
        double floatPts = AV_NOPTS_VALUE;
        if (m_filtered->pts != AV_NOPTS_VALUE) {
            const int64_t start = m_ctx.out.startUs == kNoTime ? 0 : m_ctx.out.startUs;
            const AVRational ftb = av_buffersink_get_time_base(g.bufSink);
            AVRational tb = m_encoders.timeBase(output);
            const int extra = av_clip(29 - av_log2(tb.den), 0, 16);
            tb.den <<= extra;
            floatPts = double(av_rescale_q(m_filtered->pts, ftb, tb) -
                              av_rescale_q(start, AV_TIME_BASE_Q, tb));
            floatPts /= double(1 << extra);
            floatPts += (floatPts > 0 ? 1 : floatPts < 0 ? -1 : 0) * 1.0 / (1 << 17);
            m_filtered->pts = av_rescale_q(m_filtered->pts, ftb, m_encoders.timeBase(output)) -
                              av_rescale_q(start, AV_TIME_BASE_Q, m_encoders.timeBase(output));
        }
        const bool ok = r.kind == StreamKind::Video
                            ? m_encoders.video(output, m_filtered, floatPts,
                                               av_buffersink_get_frame_rate(g.bufSink))
                            : m_encoders.audio(output, m_filtered);
        av_frame_unref(m_filtered);
        if (!ok)
            return false;
    }
    return true;
}

// The end of the input: every graph is closed and gives what it still holds. A stream that never
// delivered a frame is set up from the stream parameters, so the output still gets the stream
// and a valid header.
bool FilterGraphs::flush() {
    for (size_t i = 0; i < m_graphs.size(); ++i) {
        const int output = int(i);
        const StreamGraph& g = *m_graphs[i];
        if (m_ctx.outputs[i].kind == StreamKind::Subtitle || m_ctx.outputs[i].copied)
            continue;
        if (!g.graph && m_ctx.stopping())
            continue; // stopped before this stream's first frame: no graph is set up for it
        if (!g.graph && !configure(output, nullptr))
            return false;
        if (!g.graph)
            continue; // the stop came while the graph was set up
        if (!openEncoder(output))
            return false;
        if (!g.graphEof) {
            m_graphs[i]->graphEof = true;
            if (output == m_burnOutput)
                m_burn.close();
            const int ret = av_buffersrc_add_frame_flags(g.bufSrc, nullptr, AV_BUFFERSRC_FLAG_PUSH);
            if (ret < 0 && ret != AVERROR_EOF)
                return m_ctx.fail("Error while closing the filter graph: " + AvErrorText(ret));
        }
        if (!reap(output, true) || !endVideo(output))
            return false;
    }
    return true;
}

} // namespace mc::engine
