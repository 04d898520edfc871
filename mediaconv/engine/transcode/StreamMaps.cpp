/*
 * Builds the list of input streams that an output takes. Without maps it is what chooseStreams
 * picks; with maps, each map in turn is held against every input stream, and the matches are
 * appended in that order unless their kind is left out or they are listed already. A map that
 * matches nothing fails the call unless it is optional, and mapText spells it out for the message.
 */
#include "StreamMaps.h"

#include "TranscodeHelpers.h"

#include <algorithm>

namespace mc::engine {

namespace {

// The -1 for other types must be ruled out before the result indexes a per-kind array.
int kindOf(const AVStream* st) {
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        return int(StreamKind::Video);
    case AVMEDIA_TYPE_AUDIO:
        return int(StreamKind::Audio);
    case AVMEDIA_TYPE_SUBTITLE:
        return int(StreamKind::Subtitle);
    default:
        return -1;
    }
}

} // namespace

std::string mapText(const StreamMap& m) {
    std::string t = "0";
    if (m.kind >= 0) {
        // The kind is the index into "vas": kind 1 with ordinal 1, optional, gives "0:a:1?".
        t += std::string(":") + "vas"[m.kind];
        if (m.ordinal >= 0)
            t += ":" + std::to_string(m.ordinal);
    } else if (m.index >= 0) {
        t += ":" + std::to_string(m.index);
    }
    return m.optional ? t + "?" : t;
}

bool mappedStreams(const AVFormatContext* ic, const InputSpec& in, const AVOutputFormat* ofmt,
                   const OutputSpec& out, std::vector<MappedStream>& streams, std::string& err) {
    streams.clear();
    if (out.maps.empty()) {
        const StreamChoice choice = chooseStreams(ic, in, ofmt, out);
        for (int k = 0; k < 3; ++k)
            if (choice.index[k] >= 0)
                streams.push_back({StreamKind(k), choice.index[k]});
        return true;
    }
    auto taken = [&](int index) {
        return std::any_of(streams.begin(), streams.end(),
                           [index](const MappedStream& s) { return s.index == index; });
    };
    for (const StreamMap& m : out.maps) {
        bool matched = false;
        int ordinal = 0; // place among the streams of the map's kind
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const int kind = kindOf(ic->streams[i]);
            if (m.kind >= 0 && kind != m.kind)
                continue;
            // Only streams of the map's kind get here, so ordinal counts those alone: for "0:a:1"
            // the first audio stream compares 1 with 0, the second 1 with 1.
            const bool chosen = m.kind >= 0 ? (m.ordinal < 0 || m.ordinal == ordinal++)
                                            : (m.index < 0 || m.index == int(i));
            if (!chosen)
                continue;
            // Set before the skips below, so a map whose streams are all disabled or already taken
            // is no error.
            matched = true;
            if (kind < 0 || out.streams[kind].disabled || in.streamDisabled[kind] || taken(int(i)))
                continue;
            streams.push_back({StreamKind(kind), int(i)});
        }
        if (!matched && !m.optional) {
            err = "Stream map '" + mapText(m) + "' matches no streams.";
            return false;
        }
    }
    return true;
}

} // namespace mc::engine
