#pragma once
// SubtitleOverlay: a picture subtitle track (PGS, DVD, DVB) burned into the video. Its decoded
// subtitles become pictures the size of the video frame, fed to an overlay at the start of the
// video graph through a buffer source of their own: before each video frame goes in, the
// picture shown at that frame's time (a transparent one between subtitles), so the overlay
// never waits for the subtitle track. The crop, pad, scale and turns after it apply to the
// subtitles as to the picture.
//
// Task thread only.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
}

#include <cstdint>
#include <vector>

namespace mc::engine {

class SubtitleOverlay {
public:
    SubtitleOverlay() = default;
    ~SubtitleOverlay();
    SubtitleOverlay(const SubtitleOverlay&) = delete;
    SubtitleOverlay& operator=(const SubtitleOverlay&) = delete;

    /// Takes one decoded subtitle; its rectangles lie on a canvas of `canvasW` x `canvasH` (0:
    /// unknown, then the video frame's size once known). A subtitle without rectangles ends the
    /// one before.
    void add(const AVSubtitle& sub, int canvasW, int canvasH);
    /// Puts the overlay after `*last` (pad `*pad`) in `graph`, for video frames of `w` x `h`
    /// whose times are in `timeBase`. An AVERROR on failure.
    int insert(AVFilterGraph* graph, AVFilterContext** last, int* pad, int w, int h,
               AVRational timeBase);
    /// Before the video frame of time `pts` (in the time base given to insert) goes in: feeds
    /// the subtitle picture shown then, and lets go of the subtitles that have ended. An
    /// AVERROR on failure.
    int feed(int64_t pts);
    /// The video has ended: so does the subtitle source.
    void close();

private:
    struct Shown {
        int64_t start, end;        // AV_TIME_BASE
        AVFrame* canvas = nullptr; // RGB32, the subtitle's own canvas
        AVFrame* fitted = nullptr; // the same at the video frame's size, made when first shown
    };
    static AVFrame* draw(const AVSubtitle& sub, int canvasW, int canvasH);
    AVFrame* fit(Shown& s);
    std::vector<Shown> m_shown; // by start
    AVFrame* m_blank = nullptr;
    AVFilterContext* m_source = nullptr;
    AVRational m_timeBase{1, 1};
    int m_w = 0, m_h = 0;
    int64_t m_lastPts = INT64_MIN;
};

} // namespace mc::engine
