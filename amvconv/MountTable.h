#pragma once

#include <QList>
#include <QString>

namespace amv {

// One mounted file system, as the kernel's mount table lists it.
struct MountEntry {
    QString device;     // such as "/dev/sdb1"
    QString mountPoint; // such as "/media/user/MYSTICK"
    QString fsType;     // such as "vfat"
};

// What amvconv asks about mounted file systems. The system's table is SystemMountTable; tests
// pass a table of their own with a temporary folder as the drive.
class MountTable {
public:
    virtual ~MountTable() = default;

    // The mounted file systems in mount order.
    virtual QList<MountEntry> entries() const = 0;
    // Whether the block device of a mounted file system can be removed (a removable medium or
    // a USB-attached disk).
    virtual bool isRemovable(const MountEntry& entry) const = 0;
    // The file system's label, or an empty string when it has none or it is unknown.
    virtual QString label(const MountEntry& entry) const = 0;
};

} // namespace amv
