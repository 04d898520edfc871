#include "CliMode.h"

namespace mc::cli {

namespace {
std::vector<Mode>& Registry() {
    static std::vector<Mode> modes;
    return modes;
}
} // namespace

bool RegisterMode(const Mode& mode) {
    Registry().push_back(mode);
    return true;
}

const std::vector<Mode>& Modes() {
    return Registry();
}

} // namespace mc::cli
