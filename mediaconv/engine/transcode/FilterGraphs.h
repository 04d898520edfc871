#pragma once
// FilterGraphs: the filter stage of a run (see Pipeline.h). One graph per audio or video output
// stream, set up from the first decoded frame and again when the frames change size, format or
// layout; it opens the stream's encoder from what the graph gives (Encoders::open) and hands each
// filtered frame on (Encoders::video, Encoders::audio).
//
// Task thread only.

#include "RunContext.h"
#include "SubtitleOverlay.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>
#include <vector>

namespace mc::engine {

class Decoders;
class Encoders;

/// The graph of one output stream and what it was set up with.
struct StreamGraph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* bufSrc = nullptr;
    AVFilterContext* bufSink = nullptr;
    bool graphEof = false;
    // The still pictures of the user's graph (watermarks), in the order of its plain movie
    // sources: read once by the task (StillPicture.h), fed to each new graph through a buffer
    // source of their own. `frame` is null for a file left to the movie source.
    struct Picture {
        std::string fileName;
        bool read = false;
        AVFrame* frame = nullptr;
        AVFilterContext* source = nullptr; // in the current graph
    };
    std::vector<Picture> pictures;
    // the parameters the graph was configured with
    int inW = 0, inH = 0, inFmt = -1, inRate = 0;
    AVRational inSar{0, 1};
    AVChannelLayout inLayout{};
    // after the encoder is open the output keeps its size and format (as the ffmpeg program
    // does when the input changes mid-stream)
    int fixedW = 0, fixedH = 0, fixedFmt = -1;
    int adaptW = 0, adaptH = 0; // size adaptation the encoder needs

    StreamGraph() = default;
    StreamGraph(const StreamGraph&) = delete;
    StreamGraph& operator=(const StreamGraph&) = delete;
    ~StreamGraph();
};

class FilterGraphs {
public:
    FilterGraphs(RunContext& ctx, const Decoders& decoders, Encoders& encoders)
        : m_ctx(ctx), m_decoders(decoders), m_encoders(encoders) {}
    ~FilterGraphs();
    FilterGraphs(const FilterGraphs&) = delete;
    FilterGraphs& operator=(const FilterGraphs&) = delete;

    /// Makes room for a graph per output stream (ctx.outputs as it is now); call once, after
    /// the output streams are made.
    void attach();
    /// Filters one decoded frame of output stream `output` (the caller keeps the frame), setting
    /// the graph up (and the encoder open) first when needed. True when the frame was taken,
    /// also when the stream has finished or a stop leaves it without a graph; false with
    /// ctx.error set when a graph or a later stage failed.
    bool send(int output, AVFrame* frame);
    /// The end of the input: every graph is closed and gives what it still holds; a stream that
    /// never had a frame is set up from its stream parameters so that the output gets it.
    /// False with ctx.error set.
    bool flush();
    /// One decoded subtitle of the picture subtitle track drawn onto the video
    /// (ctx.out.burnSubtitleStream), on a canvas of `canvasW` x `canvasH` (0: unknown).
    void burnSubtitle(const AVSubtitle& sub, int canvasW, int canvasH) {
        m_burn.add(sub, canvasW, canvasH);
    }

private:
    bool configure(int output, const AVFrame* frame);
    bool configureVideo(int output);
    bool configureAudio(int output);
    bool finishGraph(int output, AVFilterContext* last, int pad);
    bool insertUserGraph(AVFilterGraph* graph, const std::string& text, const char* what,
                         const std::string& linkFailure, AVFilterContext** last, int* pad,
                         StreamGraph* withPictures = nullptr);
    // WatermarkPictures.cpp
    bool readPictures(StreamGraph& g, std::string& text);
    bool fitPictures(StreamGraph& g, bool& shrunk);
    bool feedPictures(StreamGraph& g);
    bool openEncoder(int output);
    bool reap(int output, bool flush);
    bool pollEnd(int output);
    bool endVideo(int output);
    // Gives the "hwupload" filters of `graph` the device of -vaapi_device.
    bool attachHardwareDevice(AVFilterGraph* graph);

    SubtitleOverlay m_burn; // the picture subtitles drawn onto the first video output
    int m_burnOutput = -1;
    RunContext& m_ctx;
    const Decoders& m_decoders;
    Encoders& m_encoders;
    std::vector<std::unique_ptr<StreamGraph>> m_graphs;
    AVFrame* m_filtered = nullptr;
    AVBufferRef* m_hwDevice = nullptr; // -vaapi_device, opened for the first hwupload filter
};

} // namespace mc::engine
