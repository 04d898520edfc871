#include "OutputCheck.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mc::engine {

namespace {

// How far before the end the packets are read when the container keeps no stream lengths.
constexpr int64_t kTailUs = 10 * 1000000LL;

struct InputCloser {
    AVFormatContext* ic = nullptr;
    ~InputCloser() { avformat_close_input(&ic); }
};

bool counts(const AVStream* st) {
    const AVMediaType type = st->codecpar->codec_type;
    return (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) &&
           !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// The duration of one frame of the stream in microseconds (video: from its frame rate; audio:
// from its frame size, else 40 ms).
int64_t frameUs(const AVStream* st) {
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        const AVRational r = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        return r.num > 0 ? av_rescale(1000000, r.den, r.num) : 40000;
    }
    if (st->codecpar->frame_size > 0 && st->codecpar->sample_rate > 0)
        return av_rescale(1000000, st->codecpar->frame_size, st->codecpar->sample_rate);
    return 40000;
}

// The end of every counted stream, in microseconds from the file's start (-1 unknown): from the
// stream's own duration where the container keeps one, else from its last packets.
std::vector<int64_t> streamEnds(AVFormatContext* ic) {
    const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    std::vector<int64_t> ends(ic->nb_streams, -1);
    bool missing = false;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (!counts(st))
            continue;
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            const int64_t first = st->start_time != AV_NOPTS_VALUE
                                      ? av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q)
                                      : start;
            ends[i] = first - start + av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
        } else {
            missing = true;
        }
    }
    // Lengths a container states from its own index are exact; estimated ones (from the last
    // times seen, or from the bit rate) are checked against the last packets.
    if (!missing && ic->duration_estimation_method == AVFMT_DURATION_FROM_STREAM)
        return ends;
    const std::vector<int64_t> stated = ends;
    std::fill(ends.begin(), ends.end(), -1);
    // Read the packets from a little before the end (from the start when the tail holds no
    // packet of some stream).
    for (int pass = 0; pass < 2; ++pass) {
        const int64_t from =
            pass == 0 && ic->duration > kTailUs ? start + ic->duration - kTailUs : start;
        if (avformat_seek_file(ic, -1, INT64_MIN, from, from, 0) < 0 && pass == 0)
            continue;
        std::vector<int64_t> found(ic->nb_streams, -1);
        AVPacket* pkt = av_packet_alloc();
        while (pkt && av_read_frame(ic, pkt) >= 0) {
            const unsigned i = unsigned(pkt->stream_index);
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (i < ic->nb_streams && ends[i] < 0 && ts != AV_NOPTS_VALUE) {
                const AVStream* st = ic->streams[i];
                const int64_t end = av_rescale_q(ts + std::max<int64_t>(0, pkt->duration),
                                                 st->time_base, AV_TIME_BASE_Q) -
                                    start;
                found[i] = std::max(found[i], end);
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        bool all = true;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            if (counts(ic->streams[i]) && ends[i] < 0) {
                if (found[i] >= 0 || pass == 1)
                    ends[i] = found[i];
                else
                    all = false;
            }
        }
        if (all)
            break;
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ends[i] = std::max(ends[i], stated[i]);
    return ends;
}

bool isShort(int64_t haveUs, int64_t expectedUs, int64_t oneFrameUs) {
    const int64_t missing = expectedUs - haveUs;
    return missing > oneFrameUs && missing * 100 > expectedUs;
}

} // namespace

std::string OutputShortfall(const std::string& path, int64_t expectedUs) {
    if (expectedUs <= 0)
        return {};
    InputCloser in;
    if (avformat_open_input(&in.ic, path.c_str(), nullptr, nullptr) < 0)
        return {};
    AVFormatContext* ic = in.ic;
    // Still pictures have no length to compare.
    if (ic->iformat->flags & AVFMT_NOTIMESTAMPS || !std::strncmp(ic->iformat->name, "image2", 6) ||
        std::strstr(ic->iformat->name, "_pipe"))
        return {};
    if (avformat_find_stream_info(ic, nullptr) < 0)
        return {};
    const std::vector<int64_t> ends = streamEnds(ic);
    int64_t longest = -1, oneFrame = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        if (!counts(ic->streams[i]) || ends[i] < 0)
            continue;
        if (ends[i] > longest) {
            longest = ends[i];
            oneFrame = frameUs(ic->streams[i]);
        }
    }
    char text[200];
    if (longest >= 0 && isShort(longest, expectedUs, oneFrame)) {
        std::snprintf(text, sizeof text, "The output is only %.1f s long, %.1f s were expected",
                      double(longest) / 1e6, double(expectedUs) / 1e6);
        return text;
    }
    // The frame count, where the container states one.
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (!counts(st) || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || st->nb_frames <= 1)
            continue;
        const AVRational r = st->avg_frame_rate;
        if (r.num <= 0 || r.den <= 0 || ends[i] < 0)
            continue;
        // Frames expected over the part of the expected length this stream spans.
        const int64_t spanUs = std::min(expectedUs, ends[i]);
        const int64_t expectedFrames = av_rescale(spanUs, r.num, int64_t(r.den) * 1000000);
        if (st->nb_frames < expectedFrames - 1 && st->nb_frames * 100 < expectedFrames * 99) {
            std::snprintf(text, sizeof text, "The output holds only %lld of %lld video frames",
                          static_cast<long long>(st->nb_frames),
                          static_cast<long long>(expectedFrames));
            return text;
        }
    }
    return {};
}

} // namespace mc::engine
