/*
 * Appends a log level to an x265 parameter list unless one of its colon-separated keys already
 * starts with log-level or loglevel.
 */
#include "X265Log.h"

namespace mc::engine {

std::string X265ParamsWithLogLevel(const std::string& params, int level) {
    // Keys stand at the start or after a ':'.
    for (size_t at = 0; at < params.size();) {
        if (params.compare(at, 9, "log-level") == 0 || params.compare(at, 8, "loglevel") == 0)
            return params;
        const size_t colon = params.find(':', at);
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    const char* name = level <= 0   ? "none"
                       : level <= 3 ? "error"
                       : level <= 5 ? "warning"
                       : level == 6 ? "info"
                                    : "debug";
    // An empty list gets no separator; "pass=1" at level 4 becomes "pass=1:log-level=warning".
    return params + (params.empty() ? "" : ":") + "log-level=" + name;
}

} // namespace mc::engine
