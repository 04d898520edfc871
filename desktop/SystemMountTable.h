#pragma once

#include "MountTable.h"

#include <QString>

namespace mc {

// The mount table of the running system: the mounts from mountsFile (/proc/self/mounts),
// removability from the block devices under sysRoot (/sys), labels from the links in
// devRoot/disk/by-label (/dev). The three roots are parameters so that the reading can be
// tried on a fake tree. Every call reads the files again.
class SystemMountTable : public MountTable {
public:
    explicit SystemMountTable(QString mountsFile = QStringLiteral("/proc/self/mounts"),
                              QString sysRoot = QStringLiteral("/sys"),
                              QString devRoot = QStringLiteral("/dev"));

    std::vector<MountEntry> Mounts() const override;
    // Removable: the disk's "removable" flag is 1, it sits on a USB bus, or it is a card of an
    // SD reader (mmcblk* whose device/type is SD); never an optical drive (a disk named sr*, or
    // whose device/type is 5).
    bool IsRemovable(const MountEntry& entry) const override;
    std::string Label(const MountEntry& entry) const override;
    // The disk's folder in the device tree below sysRoot; the device when it is no block device.
    std::string DiskOf(const MountEntry& entry) const override;

private:
    // The canonical path of the device node behind a device name of the mount table, or an
    // empty string when it is not a node below devRoot.
    QString deviceNode(const std::string& device) const;
    // The device-tree folder of the disk of a mounted file system (a partition's parent), or an
    // empty string when it is not a block device below sysRoot.
    QString diskPath(const MountEntry& entry) const;

    QString m_mountsFile;
    QString m_sysRoot;
    QString m_devRoot;
};

} // namespace mc
