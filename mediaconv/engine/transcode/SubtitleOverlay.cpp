/*
 * Holds decoded picture subtitles as timed RGB32 frames and feeds one picture per video frame time
 * into an overlay filter. add draws a subtitle on its canvas and files it by start time; insert
 * puts the buffer source and the overlay into a graph; feed picks the picture for a time, has it
 * fitted to the video size and drops those that have ended. Until insert has made a source, feed
 * does nothing, while add already collects. Stored times are in microseconds, those given to feed
 * in insert's time base.
 */
#include "SubtitleOverlay.h"

extern "C" {
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <string>

namespace mc::engine {

namespace {

// The frame layout of the pictures: 32-bit words in the byte order of the machine, as the
// palette of a picture subtitle holds its colours.
constexpr AVPixelFormat kFormat = AV_PIX_FMT_RGB32;

AVFrame* clearFrame(int w, int h) {
    AVFrame* f = av_frame_alloc();
    if (!f)
        return nullptr;
    f->format = kFormat;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    // Row by row, as linesize may be wider than w * 4 bytes; a zero word has zero alpha, so the
    // frame starts fully transparent.
    for (int y = 0; y < h; ++y)
        std::memset(f->data[0] + y * f->linesize[0], 0, size_t(w) * 4);
    return f;
}

} // namespace

SubtitleOverlay::~SubtitleOverlay() {
    for (Shown& s : m_shown) {
        av_frame_free(&s.canvas);
        av_frame_free(&s.fitted);
    }
    av_frame_free(&m_blank);
}

// The caller owns the returned frame; null means that no size could be found or the allocation
// failed.
AVFrame* SubtitleOverlay::draw(const AVSubtitle& sub, int cw, int ch) {
    if (cw <= 0 || ch <= 0) {
        // no canvas size known: the one the rectangles span from the top left corner
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            // A rectangle at x 100 with width 200 makes the canvas at least 300 wide.
            cw = std::max(cw, sub.rects[i]->x + sub.rects[i]->w);
            ch = std::max(ch, sub.rects[i]->y + sub.rects[i]->h);
        }
    }
    AVFrame* canvas = cw > 0 && ch > 0 ? clearFrame(cw, ch) : nullptr;
    if (!canvas)
        return nullptr;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* r = sub.rects[i];
        if (r->type != SUBTITLE_BITMAP || !r->data[0] || !r->data[1])
            continue;
        const auto* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
        for (int y = 0; y < r->h; ++y) {
            const int cy = r->y + y;
            // Parts of a rectangle outside the canvas are clipped, here by row and below by
            // column.
            if (cy < 0 || cy >= ch)
                continue;
            auto* row = reinterpret_cast<uint32_t*>(canvas->data[0] + cy * canvas->linesize[0]);
            const uint8_t* src = r->data[0] + y * r->linesize[0];
            for (int x = 0; x < r->w; ++x) {
                const int cx = r->x + x;
                // An index beyond the palette's colours leaves the pixel as it was instead of
                // reading past the entries in use.
                if (cx >= 0 && cx < cw && src[x] < r->nb_colors)
                    row[cx] = palette[src[x]];
            }
        }
    }
    return canvas;
}

AVFrame* SubtitleOverlay::fit(Shown& s) {
    if (s.fitted && s.fitted->width == m_w && s.fitted->height == m_h)
        return s.fitted;
    av_frame_free(&s.fitted);
    // The clone shares the canvas's pixels but is a frame of its own, so both are freed
    // separately.
    if (s.canvas->width == m_w && s.canvas->height == m_h)
        return s.fitted = av_frame_clone(s.canvas);
    // a canvas of another size (a DVD's 720x576 on a scaled video) is drawn to the video's
    AVFrame* fitted = clearFrame(m_w, m_h);
    SwsContext* sws = fitted ? sws_getContext(s.canvas->width, s.canvas->height, kFormat, m_w, m_h,
                                              kFormat, SWS_BILINEAR, nullptr, nullptr, nullptr)
                             : nullptr;
    if (sws)
        sws_scale(sws, s.canvas->data, s.canvas->linesize, 0, s.canvas->height, fitted->data,
                  fitted->linesize);
    else
        av_frame_free(&fitted);
    sws_freeContext(sws);
    return s.fitted = fitted;
}

void SubtitleOverlay::add(const AVSubtitle& sub, int canvasW, int canvasH) {
    if (sub.pts == AV_NOPTS_VALUE)
        return;
    // Display times are milliseconds after pts: pts 10000000 with a start of 500 gives 10500000.
    const int64_t start = sub.pts + int64_t(sub.start_display_time) * 1000;
    // the subtitle before ends where this one begins
    for (Shown& s : m_shown)
        if (s.start < start && s.end > start)
            s.end = start;
    // Comes after the loop above, so that a subtitle without rectangles still ends the one before
    // it.
    if (sub.num_rects == 0)
        return;
    // Without a usable end time the picture stays until a later subtitle cuts it off.
    const bool timed =
        sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX;
    const int64_t end = timed ? sub.pts + int64_t(sub.end_display_time) * 1000 : INT64_MAX;
    AVFrame* canvas = draw(sub, canvasW > 0 ? canvasW : m_w, canvasH > 0 ? canvasH : m_h);
    if (!canvas)
        return;
    // Keeps the list sorted by start, which feed's early break relies on; an equal start goes
    // after those already there.
    const auto at = std::upper_bound(m_shown.begin(), m_shown.end(), start,
                                     [](int64_t t, const Shown& s) { return t < s.start; });
    m_shown.insert(at, Shown{start, end, canvas, nullptr});
}

int SubtitleOverlay::insert(AVFilterGraph* graph, AVFilterContext** last, int* pad, int w, int h,
                            AVRational timeBase) {
    // Only the blank is dropped here; fit notices the new size by itself and remakes the fitted
    // pictures.
    if (w != m_w || h != m_h)
        av_frame_free(&m_blank);
    m_w = w;
    m_h = h;
    if (!m_blank && !(m_blank = clearFrame(w, h)))
        return AVERROR(ENOMEM);
    m_timeBase = timeBase;
    const std::string args = "video_size=" + std::to_string(w) + "x" + std::to_string(h) +
                             ":pix_fmt=" + std::to_string(int(kFormat)) +
                             ":time_base=" + std::to_string(timeBase.num) + "/" +
                             std::to_string(timeBase.den) + ":pixel_aspect=1/1";
    int ret = avfilter_graph_create_filter(&m_source, avfilter_get_by_name("buffer"), "subtitles",
                                           args.c_str(), nullptr, graph);
    AVFilterContext* overlay = nullptr;
    // With eof_action=pass the video goes on unchanged once the subtitle source has ended.
    if (ret >= 0)
        ret = avfilter_graph_create_filter(&overlay, avfilter_get_by_name("overlay"),
                                           "burn_subtitles", "eof_action=pass:format=auto", nullptr,
                                           graph);
    if (ret >= 0)
        ret = avfilter_link(*last, unsigned(*pad), overlay, 0);
    if (ret >= 0)
        ret = avfilter_link(m_source, 0, overlay, 1);
    if (ret < 0)
        return ret;
    *last = overlay;
    *pad = 0;
    // The new source has had no frame yet, so times fed to an earlier graph must not hold it back.
    m_lastPts = INT64_MIN;
    return 0;
}

// Times that do not rise are skipped, so the source gets each time once and in order.
int SubtitleOverlay::feed(int64_t pts) {
    if (!m_source || pts == AV_NOPTS_VALUE || pts <= m_lastPts)
        return 0;
    // With a time base of 1/25, pts 50 becomes 2000000.
    const int64_t t = av_rescale_q(pts, m_timeBase, AV_TIME_BASE_Q);
    const AVFrame* shown = m_blank;
    for (Shown& s : m_shown) {
        if (s.start > t)
            break;
        // The end is exclusive, and the loop goes on after a match, so the latest start wins where
        // pictures overlap.
        if (t < s.end) {
            const AVFrame* fitted = fit(s);
            shown = fitted ? fitted : m_blank;
        }
    }
    // The time is set on a clone, since the blank and the fitted pictures serve many video frames.
    AVFrame* f = av_frame_clone(shown);
    if (!f)
        return AVERROR(ENOMEM);
    f->pts = pts;
    m_lastPts = pts;
    const int ret = av_buffersrc_add_frame_flags(m_source, f, AV_BUFFERSRC_FLAG_PUSH);
    av_frame_free(&f); // the graph holds its own reference
    // subtitles that have ended are not shown again: a film's thousand pictures are never
    // held at once
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        // Fed times only rise within a graph, so a picture that ended by t is not needed by its
        // later frames.
        if (it->end <= t) {
            av_frame_free(&it->canvas);
            av_frame_free(&it->fitted);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    // A graph that takes no more subtitle pictures does not fail the video.
    return ret == AVERROR_EOF ? 0 : ret;
}

// A null frame marks the end of the source; with m_source cleared, later calls of feed or close do
// nothing.
void SubtitleOverlay::close() {
    // the graph is closing: a source that no longer takes the end has nothing to lose
    if (m_source && av_buffersrc_add_frame_flags(m_source, nullptr, 0) < 0)
        m_source = nullptr;
    m_source = nullptr;
}

} // namespace mc::engine
