#pragma once
// The mounted file systems, as far as the option dialog needs them: it refuses to write output
// onto an optical disc. Tests feed their own table; the program reads the system's.

#include "MountTableText.h"

#include <string>
#include <vector>

namespace mc {

/// Source of the mount table.
class MountTable {
public:
    virtual ~MountTable() = default;
    /// The file systems mounted at this moment.
    virtual std::vector<MountEntry> Mounts() const = 0;
};

/// True when the entry is an optical drive: a device /dev/sr<n> (also reached through a link
/// such as /dev/cdrom) or the file system iso9660 or udf.
bool IsOpticalMount(const MountEntry& entry);

/// True when `path` (a file or a folder, which need not exist) lies on an optical drive of
/// `table`: the mount with the longest mount point that contains the absolute, normalised path
/// decides. An empty path lies nowhere.
bool IsOnOpticalDrive(const std::string& path, const MountTable& table);

} // namespace mc
