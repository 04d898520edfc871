#pragma once
// What the clip cutter asks its preview decoder for, and the rule that keeps the preview up with
// the hand: only the newest wish waits, older ones are dropped. Plain C++, no Qt, no threads of
// its own; the preview decoder guards it with its lock.

#include <cstdint>
#include <optional>

namespace mc {

/// One wish of the clip cutter.
struct PreviewRequest {
    enum class Kind {
        Next,     ///< the frame after the one shown
        Previous, ///< the frame before the one shown
        Exact     ///< the first frame at or after `target` (the first frame for 0 or less)
    };
    Kind kind = Kind::Exact;
    int64_t target = 0; ///< decoder time in microseconds (Exact only)
    int serial = 0;     ///< numbers the wishes in the order they were made
};

/// How the cutter asks for the frame of track bar `position` when the frame shown was fetched for
/// `lastPosition`: a single step forward or back is decoded as such while nothing else is on its
/// way (`busy` false); every other move, and every move while frames are still coming, asks for
/// the exact frame of the position's time, which does not depend on what the decoder shows.
PreviewRequest::Kind RequestKindFor(int position, int lastPosition, bool busy);

/// At most one waiting request: a new one replaces the one that waits.
class PreviewQueue {
public:
    /// Queues `request` in place of any waiting one.
    void Push(const PreviewRequest& request) { m_waiting = request; }
    /// The waiting request, taken out of the queue; nothing when none waits.
    std::optional<PreviewRequest> Take() {
        std::optional<PreviewRequest> r = m_waiting;
        m_waiting.reset();
        return r;
    }
    /// Whether a request waits (the one being decoded is then out of date).
    bool HasWaiting() const { return m_waiting.has_value(); }
    void Clear() { m_waiting.reset(); }

private:
    std::optional<PreviewRequest> m_waiting;
};

} // namespace mc
