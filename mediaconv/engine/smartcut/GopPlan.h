#pragma once
// What the smart cut does with one group of pictures (the packets from one key frame up to the
// next, in decode order) at the end of the cut range. Pure decisions on presentation times.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mc::engine::smartcut {

/// How the last group that reaches the end of the range `end` gets into the output.
struct GopEnd {
    enum Kind {
        CopyAll,    ///< every frame lies before the end: copy the packets, the range goes on
        CopyPrefix, ///< the first `count` packets hold exactly the frames before the end
        Reencode,   ///< frames before the end need packets at or after it: decode and encode
                    ///< the frames from `from` up to the end
        Nothing,    ///< no frame of the group lies before the end
    };
    Kind kind = Nothing;
    size_t count = 0;
    int64_t from = 0;
};

/// The decision for a group whose kept packets have the presentation times `pts` (decode
/// order), for frames before `end`.
GopEnd PlanGopEnd(const std::vector<int64_t>& pts, int64_t end);

/// Leading pictures: the packets after the key frame (the first packet) in decode order that
/// are shown before it. They refer to the group before, so a copy that starts at this key frame
/// cannot show them.
bool IsLeading(const std::vector<int64_t>& pts, size_t index);

} // namespace mc::engine::smartcut
