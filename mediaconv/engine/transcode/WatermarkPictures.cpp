// The watermark pictures of the filter stage: read once per task, shrunk to the frame, and
// handed to their buffer sources each time a graph is set up.

#include "FilterGraphs.h"
#include "WatermarkPictures.h"

#include "FFError.h"
#include "FilterGraphGuard.h"
#include "StillPicture.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <algorithm>
#include <functional>

namespace mc::engine {

std::string pictureSourceName(size_t index) {
    return "buffer@mcpicture" + std::to_string(index);
}

// The still pictures that plain movie sources of the user's graph `text` read (watermarks) are
// read here, once per task, and each movie source in `text` is replaced by a buffer source that
// feeds its picture (feedPictures). False when reading failed (with the error set) or the stop
// came (error left empty); a file that is no still picture stays with its movie source.
bool FilterGraphs::readPictures(StreamGraph& g, std::string& text) {
    if (text.find("@mcpicture") != std::string::npos)
        return true; // the names the replacement would use are taken: leave the text alone
    const std::vector<MovieSourceText> movies = PlainMovieSources(text);
    bool same = g.pictures.size() == movies.size();
    for (size_t i = 0; same && i < movies.size(); ++i)
        same = g.pictures[i].fileName == movies[i].fileName;
    if (!same) {
        for (StreamGraph::Picture& p : g.pictures)
            av_frame_free(&p.frame);
        g.pictures.assign(movies.size(), StreamGraph::Picture());
        for (size_t i = 0; i < movies.size(); ++i)
            g.pictures[i].fileName = movies[i].fileName;
    }
    const std::function<bool()> stop = [this] { return m_ctx.stopping(); };
    for (StreamGraph::Picture& p : g.pictures) {
        if (p.read)
            continue;
        std::string err;
        const PictureStep step = ReadStillPicture(p.fileName, stop, &p.frame, err);
        if (step == PictureStep::Stopped)
            return false;
        if (step == PictureStep::Failed)
            return m_ctx.fail("Error in the video filter graph '" + text + "': " + err);
        p.read = true;
    }
    // from the last source to the first, so that the offsets before stay valid
    for (size_t i = movies.size(); i-- > 0;) {
        const AVFrame* f = g.pictures[i].frame;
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
bool FilterGraphs::fitPictures(StreamGraph& g, bool& shrunk) {
    shrunk = false;
    const int maxW = std::max(g.inW, av_buffersink_get_w(g.bufSink));
    const int maxH = std::max(g.inH, av_buffersink_get_h(g.bufSink));
    const std::function<bool()> stop = [this] { return m_ctx.stopping(); };
    for (StreamGraph::Picture& p : g.pictures) {
        if (!p.frame || (p.frame->width <= maxW && p.frame->height <= maxH))
            continue;
        const int w = p.frame->width, h = p.frame->height;
        std::string err;
        const PictureStep step = ShrinkPicture(&p.frame, maxW, maxH, stop, err);
        if (step == PictureStep::Stopped)
            return false;
        if (step != PictureStep::Done)
            return m_ctx.fail("Error in the video filter graph '" + m_ctx.out.filterGraph +
                              "': " + err);
        m_ctx.note(6, p.fileName + ": the watermark picture of " + std::to_string(w) + "x" +
                          std::to_string(h) + " is larger than the frame; shrunk to " +
                          std::to_string(p.frame->width) + "x" + std::to_string(p.frame->height) +
                          ".");
        shrunk = true;
    }
    return true;
}

// Hands every still picture to its buffer source in the configured graph: the one frame, then
// the end (as a movie source of a picture gives it; overlay keeps showing the last picture).
bool FilterGraphs::feedPictures(StreamGraph& g) {
    for (StreamGraph::Picture& p : g.pictures) {
        if (!p.source || !p.frame)
            continue;
        int ret = av_buffersrc_add_frame_flags(p.source, p.frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (ret >= 0)
            ret = av_buffersrc_close(p.source, 1, 0);
        if (ret < 0)
            return m_ctx.fail("Cannot hand the watermark picture " + p.fileName +
                              " to the filter graph: " + AvErrorText(ret));
    }
    return true;
}

} // namespace mc::engine
