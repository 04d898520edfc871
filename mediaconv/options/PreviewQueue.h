#pragma once
// What the clip cutter asks its preview decoder for, and the rule that keeps the preview up with
// the hand: steps queue up, a jump drops what waits before it. Plain C++, no Qt, no threads of
// its own; the preview decoder guards it with its lock.

#include <cstdint>
#include <deque>
#include <optional>

namespace mc {

/// One wish of the clip cutter.
struct PreviewRequest {
    enum class Kind {
        Next,     ///< `steps` frames after the one shown
        Previous, ///< `steps` frames before the one shown
        Exact,    ///< the first frame at or after `target` (the first frame for 0 or less)
        Shown     ///< the frame shown at `target`: the last frame at or before it
    };
    Kind kind = Kind::Exact;
    int64_t target = 0; ///< decoder time in microseconds (Exact and Shown)
    int serial = 0;     ///< numbers the wishes in the order they were made
    int steps = 1;      ///< frames to step (Next and Previous); 0 keeps the frame shown

    /// Whether the wish names a place of its own (not one relative to the frame shown).
    bool Absolute() const { return kind == Kind::Exact || kind == Kind::Shown; }
};

/// How the cutter asks for the frame of track bar `position` when the frame shown was fetched for
/// `lastPosition`: a single step forward or back is decoded as such while nothing else is on its
/// way (`busy` false); every other move, and every move while frames are still coming, asks for
/// the exact frame of the position's time, which does not depend on what the decoder shows.
PreviewRequest::Kind RequestKindFor(int position, int lastPosition, bool busy);

/// The wishes waiting for the decoder. Steps are kept in order and steps in a row add up (three
/// quick presses of an arrow key are three frames); a wish for a place of its own makes every
/// wish before it moot, so it replaces them all.
class PreviewQueue {
public:
    /// Queues `request`; returns how many waiting wishes it replaced or was merged into (they
    /// will not be answered on their own).
    int Push(const PreviewRequest& request) {
        if (request.Absolute()) {
            const int dropped = int(m_waiting.size());
            m_waiting.clear();
            m_waiting.push_back(request);
            return dropped;
        }
        if (!m_waiting.empty() && !m_waiting.back().Absolute()) {
            PreviewRequest& last = m_waiting.back();
            const int sum = signedSteps(last) + signedSteps(request);
            last = request;
            last.kind = sum < 0 ? PreviewRequest::Kind::Previous : PreviewRequest::Kind::Next;
            last.steps = sum < 0 ? -sum : sum;
            return 1;
        }
        m_waiting.push_back(request);
        return 0;
    }
    /// The oldest waiting request, taken out of the queue; nothing when none waits.
    std::optional<PreviewRequest> Take() {
        if (m_waiting.empty())
            return std::nullopt;
        PreviewRequest r = m_waiting.front();
        m_waiting.pop_front();
        return r;
    }
    /// Whether a request waits.
    bool HasWaiting() const { return !m_waiting.empty(); }
    /// Whether a request for a place of its own waits (the one being decoded is then moot).
    bool AbsoluteWaits() const {
        for (const PreviewRequest& r : m_waiting)
            if (r.Absolute())
                return true;
        return false;
    }
    void Clear() { m_waiting.clear(); }

private:
    static int signedSteps(const PreviewRequest& r) {
        return r.kind == PreviewRequest::Kind::Previous ? -r.steps : r.steps;
    }
    std::deque<PreviewRequest> m_waiting;
};

} // namespace mc
