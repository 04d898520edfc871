/*
 * Condenses an opened FFmpeg context into plain values, leaving the defaults for whatever is
 * absent. Video and audio come from FFmpeg's ranking, subtitles from the first such stream, and
 * codecId is indexed in StreamKind order.
 */
#include "SourceFacts.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mc::engine {

SourceFacts ProbeSourceFacts(AVFormatContext* ic, const InputSpec* input) {
    SourceFacts facts;
    if (!ic)
        return facts;
    const bool videoOff = input && input->streamDisabled[0];
    const bool audioOff = input && input->streamDisabled[1];
    // Zero or negative durations become kNoTime, while a start time of zero or below is kept as a
    // real value.
    facts.durationUs = ic->duration > 0 ? ic->duration : kNoTime;
    facts.startUs = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : kNoTime;
    facts.formatName = ic->iformat ? ic->iformat->name : "";
    const int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The search returns a negative error code when there is no such stream, so v must be checked
    // before it indexes streams.
    if (v >= 0 && !videoOff) {
        facts.hasVideo = true;
        // The transcoder gives its output this rate, so a -target norm decided on it fits the
        // frames the output gets.
        const AVRational r = av_guess_frame_rate(ic, ic->streams[v], nullptr);
        facts.frameRateNum = r.num;
        facts.frameRateDen = r.den;
        facts.width = ic->streams[v]->codecpar->width;
        facts.height = ic->streams[v]->codecpar->height;
        facts.codecId[0] = ic->streams[v]->codecpar->codec_id;
    }
    // The second -1 names no related stream, so audio is ranked independently of the video chosen
    // above.
    const int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    facts.hasAudio = !audioOff && a >= 0;
    if (facts.hasAudio)
        facts.codecId[1] = ic->streams[a]->codecpar->codec_id;
    // Ends at the first subtitle stream, so later ones cannot overwrite its codec.
    for (unsigned i = 0; i < ic->nb_streams && !facts.hasSubtitle; ++i) {
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            facts.hasSubtitle = true;
            facts.codecId[2] = ic->streams[i]->codecpar->codec_id;
        }
    }
    return facts;
}

} // namespace mc::engine
