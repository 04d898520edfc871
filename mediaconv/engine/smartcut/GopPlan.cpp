#include "GopPlan.h"

#include <algorithm>

namespace mc::engine::smartcut {

GopEnd PlanGopEnd(const std::vector<int64_t>& pts, int64_t end) {
    GopEnd plan;
    size_t last = 0; // one past the last packet (decode order) of a frame before the end
    bool any = false;
    int64_t first = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (pts[i] < end) {
            first = any ? std::min(first, pts[i]) : pts[i];
            any = true;
            last = i + 1;
        }
    }
    if (!any)
        return plan;
    // Decode order puts every reference before the pictures that use it, so a prefix is
    // decodable on its own; it fits when it shows nothing at or after the end.
    const bool clean =
        std::all_of(pts.begin(), pts.begin() + long(last), [end](int64_t p) { return p < end; });
    if (clean) {
        plan.kind = last == pts.size() ? GopEnd::CopyAll : GopEnd::CopyPrefix;
        plan.count = last;
        return plan;
    }
    plan.kind = GopEnd::Reencode;
    plan.from = first;
    return plan;
}

bool IsLeading(const std::vector<int64_t>& pts, size_t index) {
    return index > 0 && index < pts.size() && pts[index] < pts[0];
}

} // namespace mc::engine::smartcut
