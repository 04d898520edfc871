/*
 * Walks a file packet by packet to gather the times of one video stream's key frames, and searches
 * such a list for a starting point. The scan narrows the demuxer to that stream under a guard that
 * restores the settings on every return, and renews the read deadline before each packet. What it
 * appends ends up sorted and without duplicates, and the binary search of the lookup depends on
 * that order.
 */
#include "KeyFrameScan.h"

#include "FFError.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <memory>

namespace mc::engine {

namespace {

// A read that takes longer than this is given up (a file on a stalled network disk).
constexpr auto kReadTimeLimit = std::chrono::seconds(20);

// Puts the streams' discard settings back when the scan ends, however it ends.
class DiscardGuard {
public:
    explicit DiscardGuard(AVFormatContext* fmt) : m_fmt(fmt) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            m_saved.push_back(fmt->streams[i]->discard);
    }
    ~DiscardGuard() {
        // Some demuxers add streams while reading; the second bound keeps to those whose setting
        // was saved.
        for (unsigned i = 0; i < m_fmt->nb_streams && i < m_saved.size(); ++i)
            m_fmt->streams[i]->discard = m_saved[i];
    }
    DiscardGuard(const DiscardGuard&) = delete;
    DiscardGuard& operator=(const DiscardGuard&) = delete;

private:
    AVFormatContext* m_fmt;
    std::vector<AVDiscard> m_saved;
};

} // namespace

bool ScanKeyFramePackets(AVFormatContext* fmt, int stream,
                         std::chrono::steady_clock::time_point* deadline,
                         const std::function<bool()>& stop, std::vector<int64_t>& times,
                         std::string& error) {
    error.clear();
    if (!fmt || stream < 0 || unsigned(stream) >= fmt->nb_streams ||
        fmt->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        error = "No video stream to find key frames in";
        return false;
    }
    const DiscardGuard guard(fmt);
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVRational timeBase = fmt->streams[stream]->time_base;

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    if (!packet) {
        error = "Out of memory";
        return false;
    }
    // Entries already in the list are the caller's: sorting and removal of duplicates begin here.
    const size_t first = times.size();
    bool ok = true;
    for (;;) {
        // Asked before the deadline is renewed, so time spent in the callback is not taken from
        // the read's limit.
        if (stop && stop()) {
            ok = false;
            break;
        }
        *deadline = std::chrono::steady_clock::now() + kReadTimeLimit;
        const int ret = av_read_frame(fmt, packet.get());
        if (ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            error = "Reading the key frames failed: " + AvErrorText(ret);
            ok = false;
            break;
        }
        // A packet the demuxer marks as discarded (before the start of an MP4 edit list) is
        // never shown, and no copy starts from it.
        if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_KEY) &&
            !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (t != AV_NOPTS_VALUE)
                times.push_back(av_rescale_q(t, timeBase, AV_TIME_BASE_Q));
        }
        // The one packet is reused, so its data must be released before the next read.
        av_packet_unref(packet.get());
    }
    *deadline = std::chrono::steady_clock::time_point::max();
    // Packets come in decode order, so presentation times may not ascend. A stopped or failed scan
    // passes here too.
    std::sort(times.begin() + std::ptrdiff_t(first), times.end());
    times.erase(std::unique(times.begin() + std::ptrdiff_t(first), times.end()), times.end());
    return ok;
}

int64_t KeyFrameAtOrBefore(const std::vector<int64_t>& keyFrames, int64_t time) {
    // With keys 0, 2000000 and 4000000, time 2000000 finds 4000000 here and steps back to 2000000.
    const auto after = std::upper_bound(keyFrames.begin(), keyFrames.end(), time);
    return after == keyFrames.begin() ? time : *(after - 1);
}

} // namespace mc::engine
