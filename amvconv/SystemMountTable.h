#pragma once

#include "MountTable.h"

namespace amv {

// The mount table of the running system: the mounts from mountsFile (/proc/self/mounts),
// removability from the block devices under sysRoot (/sys), labels from the links in
// devRoot/disk/by-label (/dev). The three roots are parameters so that the reading can be
// tried on a fake tree.
class SystemMountTable : public MountTable {
public:
    explicit SystemMountTable(QString mountsFile = QStringLiteral("/proc/self/mounts"),
                              QString sysRoot = QStringLiteral("/sys"),
                              QString devRoot = QStringLiteral("/dev"));

    QList<MountEntry> entries() const override;
    // Removable: the disk's "removable" flag is 1, or it sits on a USB bus; never an optical
    // drive (a disk named sr*, or whose device/type is 5).
    bool isRemovable(const MountEntry& entry) const override;
    QString label(const MountEntry& entry) const override;

    // Parses the text of a mount table (fstab format; blanks in fields written as octal
    // escapes such as "\040"). Lines with fewer than three fields are skipped.
    static QList<MountEntry> parseMounts(const QByteArray& text);

private:
    // The canonical path of the device node behind a device name of the mount table, or an
    // empty string when it is not a node below devRoot.
    QString deviceNode(const QString& device) const;

    QString m_mountsFile;
    QString m_sysRoot;
    QString m_devRoot;
};

} // namespace amv
