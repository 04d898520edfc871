#pragma once
// The mounted file systems, as far as the option dialog needs them: it refuses to write output
// onto an optical disc. Tests feed their own table; the program reads the system's.

#include <string>
#include <vector>

namespace mc {

/// One mounted file system.
struct MountEntry {
    std::string device;     ///< e.g. "/dev/sr0"
    std::string mountPoint; ///< absolute folder, e.g. "/media/cdrom"
    std::string fsType;     ///< e.g. "iso9660"
};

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

/// Parses the text of /proc/self/mounts (fields separated by blanks, octal escapes such as \040
/// for blanks inside a field).
std::vector<MountEntry> ParseMountsText(const std::string& text);

} // namespace mc
