/*
 * Answers each request by reading the kernel's mount list for this process.
 */
#include "ProcMountTable.h"

namespace mc {

std::vector<MountEntry> ProcMountTable::Mounts() const {
    return ReadMountTable("/proc/self/mounts");
}

} // namespace mc
