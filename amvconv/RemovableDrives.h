#pragma once

#include "MountTable.h"

#include <QList>
#include <QString>

namespace amv {

// One entry of the drive list: the text shown and the mount point copies go to.
struct RemovableDrive {
    QString text;       // "label(mount point)", such as "MYSTICK(/media/user/MYSTICK)"
    QString mountPoint; // the folder the files are copied into

    bool operator==(const RemovableDrive& other) const {
        return text == other.text && mountPoint == other.mountPoint;
    }
};

// True for the file systems of CDs, DVDs and Blu-ray discs (iso9660, udf).
bool isOpticalDiscFileSystem(const QString& fsType);

// True for the mount points of the system itself: "/", "/boot", "/boot/efi", "/home", "/usr",
// "/var" and the like (not for folders below them, where a stick may be mounted).
bool isSystemMountPoint(const QString& mountPoint);

// The mounted file systems of table whose device is removable, in mount order, leaving out disc
// file systems (isOpticalDiscFileSystem) and every file system of a disk that holds a system
// mount point (isSystemMountPoint), also when that disk is attached by USB. A file system
// without a label is shown as "可移动磁盘(mount point)". A mount point listed twice appears once.
QList<RemovableDrive> listRemovableDrives(const mc::MountTable& table);

} // namespace amv
