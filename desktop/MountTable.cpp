#include "MountTable.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace mc {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool isSrDevice(const std::string& device) {
    if (!startsWith(device, "/dev/sr") || device.size() == 7)
        return false;
    for (size_t i = 7; i < device.size(); ++i)
        if (device[i] < '0' || device[i] > '9')
            return false;
    return true;
}

// True when `folder` is `path` itself or one of its parent folders (whole path components).
bool containsPath(const fs::path& folder, const fs::path& path) {
    auto f = folder.begin(), p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // trailing separator of "/media/cd/"
        if (p == path.end() || *f != *p)
            return false;
    }
    return true;
}

} // namespace

bool IsOpticalMount(const MountEntry& entry) {
    if (IsOpticalDiscFileSystem(entry.fsType))
        return true;
    if (isSrDevice(entry.device))
        return true;
    std::error_code ec;
    if (startsWith(entry.device, "/dev/")) {
        const fs::path real = fs::canonical(entry.device, ec);
        if (!ec && isSrDevice(real.string()))
            return true;
    }
    return false;
}

bool IsOnOpticalDrive(const std::string& path, const MountTable& table) {
    if (path.empty())
        return false;
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(path), ec);
    if (ec)
        return false;
    // Links lead elsewhere; resolve what exists of the path, keep the rest as written.
    const fs::path resolved = fs::weakly_canonical(full, ec);
    full = (ec ? full : resolved).lexically_normal();

    const MountEntry* best = nullptr;
    size_t bestLength = 0;
    std::vector<MountEntry> mounts = table.Mounts();
    for (const MountEntry& m : mounts) {
        const fs::path point = fs::path(m.mountPoint).lexically_normal();
        if (!point.is_absolute() || !containsPath(point, full))
            continue;
        const size_t length = point.string().size();
        // Later entries of the same mount point hide earlier ones (mounted over them).
        if (!best || length >= bestLength) {
            best = &m;
            bestLength = length;
        }
    }
    return best && IsOpticalMount(*best);
}

} // namespace mc
