#pragma once
// What the converter knows about each kind of output stream, in one table: its FFmpeg media
// type, the letter of its stream specifier and option prefix ("-c:v", "-vstrict"), the word used
// in messages, and the AVOption flag that marks codec options meant for it.

#include "TaskOptions.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/opt.h>
}

namespace mc::engine {

struct StreamKindTraits {
    StreamKind kind;
    AVMediaType mediaType;
    char letter;      ///< 'v', 'a', 's'
    const char* word; ///< "video", "audio", "subtitle"
    int optionFlag;   ///< AV_OPT_FLAG_VIDEO_PARAM ...
};

/// The three kinds in StreamKind order (the index is the StreamKind value).
inline constexpr StreamKindTraits kStreamKinds[3] = {
    {StreamKind::Video, AVMEDIA_TYPE_VIDEO, 'v', "video", AV_OPT_FLAG_VIDEO_PARAM},
    {StreamKind::Audio, AVMEDIA_TYPE_AUDIO, 'a', "audio", AV_OPT_FLAG_AUDIO_PARAM},
    {StreamKind::Subtitle, AVMEDIA_TYPE_SUBTITLE, 's', "subtitle", AV_OPT_FLAG_SUBTITLE_PARAM},
};

/// The row of `k`; `k` must be one of the three kinds.
inline const StreamKindTraits& TraitsOf(StreamKind k) {
    return kStreamKinds[static_cast<int>(k)];
}

/// The kind whose option prefix is `letter`, or null.
inline const StreamKindTraits* KindOfLetter(char letter) {
    for (const StreamKindTraits& t : kStreamKinds)
        if (t.letter == letter)
            return &t;
    return nullptr;
}

} // namespace mc::engine
