#pragma once
// The system's mount table, read from /proc/self/mounts each time it is asked.

#include "MountTable.h"

namespace mc {

class ProcMountTable : public MountTable {
public:
    std::vector<MountEntry> Mounts() const override;
};

} // namespace mc
