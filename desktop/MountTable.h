#pragma once
// The mounted file systems as both programs ask about them: mediaconv refuses to write output
// onto an optical disc, amvconv lists the removable drives a player can be on. The programs read
// the system's table (SystemMountTable); tests feed tables of their own.

#include "MountTableText.h"

#include <string>
#include <vector>

namespace mc {

/// Source of the mount table.
class MountTable {
public:
    virtual ~MountTable() = default;
    /// The file systems mounted at this moment, in mount order.
    virtual std::vector<MountEntry> Mounts() const = 0;
    /// Whether the block device of a mounted file system can be removed (a removable medium or
    /// a USB-attached disk). A table that cannot tell says false.
    virtual bool IsRemovable(const MountEntry&) const { return false; }
    /// The file system's label; empty when it has none or it is unknown.
    virtual std::string Label(const MountEntry&) const { return {}; }
    /// The disk a mounted file system lives on: the same text for every partition of one disk.
    /// A table that cannot tell names the entry's device.
    virtual std::string DiskOf(const MountEntry& entry) const { return entry.device; }
};

/// True when the entry is an optical drive: a device /dev/sr<n> (also reached through a link
/// such as /dev/cdrom) or the file system iso9660 or udf.
bool IsOpticalMount(const MountEntry& entry);

/// True when `path` (a file or a folder, which need not exist) lies on an optical drive of
/// `table`: the mount with the longest mount point that contains the absolute, normalised path
/// decides. An empty path lies nowhere.
bool IsOnOpticalDrive(const std::string& path, const MountTable& table);

} // namespace mc
