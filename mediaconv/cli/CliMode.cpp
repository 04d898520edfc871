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

const char* ExitStatusHelp() {
    return "Exit status:\n"
           "  0  every conversion finished cleanly\n"
           "  1  a conversion failed or was stopped\n"
           "  2  bad arguments, an unreadable source or a refused option\n"
           "  3  every conversion finished, but a source was damaged or ended early\n"
           "     (its output holds what could be read; the reason is printed)\n";
}

} // namespace mc::cli
