#include "ProcMountTable.h"

#include <fstream>
#include <sstream>

namespace mc {

std::vector<MountEntry> ProcMountTable::Mounts() const {
    std::ifstream in("/proc/self/mounts");
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountsText(text.str());
}

} // namespace mc
