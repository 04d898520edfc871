#pragma once
// The kernel's mount table (/proc/self/mounts) as both programs read it: mediaconv to refuse
// optical discs as output folders, amvconv to find the player's drive. Plain C++.

#include <string>
#include <vector>

namespace mc {

/// One mounted file system.
struct MountEntry {
    std::string device;     ///< e.g. "/dev/sr0"
    std::string mountPoint; ///< absolute folder, e.g. "/media/cdrom"
    std::string fsType;     ///< e.g. "iso9660"
};

/// Parses the text of a mount table (fstab format: fields separated by blanks, octal escapes
/// such as \040 for blanks inside a field), in the table's order. Lines with fewer than three
/// fields are skipped.
std::vector<MountEntry> ParseMountsText(const std::string& text);

/// The entries of the mount table file `path`; none when it cannot be read.
std::vector<MountEntry> ReadMountTable(const std::string& path = "/proc/self/mounts");

/// True for the file systems of CDs, DVDs and Blu-ray discs (iso9660, udf).
bool IsOpticalDiscFileSystem(const std::string& fsType);

} // namespace mc
