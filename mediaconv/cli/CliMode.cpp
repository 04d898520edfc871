/*
 * Holds the run modes that register themselves from static objects, sorted after each addition so
 * that link order does not decide which known mode comes first.
 */
#include "CliMode.h"

#include <algorithm>
#include <iostream>

namespace mc::cli {

namespace {
std::vector<Mode>& Registry() {
    // Created on the first call, so a static object in another file can register whatever the
    // initialisation order.
    static std::vector<Mode> modes;
    return modes;
}

// The order in which modes are chosen when several mode options are given.
int rank(const std::string& flag) {
    static const char* const order[] = {"--list-presets", "--print", "--output", "--presets"};
    for (int i = 0; i < 4; ++i)
        if (flag == order[i])
            return i;
    // An unlisted flag sorts last, in order of registration.
    return 4;
}
} // namespace

bool RegisterMode(const Mode& mode) {
    auto& modes = Registry();
    modes.push_back(mode);
    std::stable_sort(modes.begin(), modes.end(),
                     [](const Mode& a, const Mode& b) { return rank(a.flag) < rank(b.flag); });
    return true;
}

const std::vector<Mode>& Modes() {
    return Registry();
}

int Fail(const std::string& message) {
    std::cerr << "mediaconv-cli: " << message << "\n";
    return kExitFailure;
}

} // namespace mc::cli
