#include "RemovableDrives.h"

#include "AmvTexts.h"
#include "MountTableText.h"

#include <QSet>

namespace amv {

bool isOpticalDiscFileSystem(const QString& fsType) {
    return mc::IsOpticalDiscFileSystem(fsType.toStdString());
}

QList<RemovableDrive> listRemovableDrives(const mc::MountTable& table) {
    QList<RemovableDrive> drives;
    QSet<QString> seen;
    for (const mc::MountEntry& entry : table.Mounts()) {
        // A disc in an optical drive is never the player, whatever the drive reports.
        if (mc::IsOpticalDiscFileSystem(entry.fsType))
            continue;
        const QString mountPoint = QString::fromStdString(entry.mountPoint);
        if (seen.contains(mountPoint) || !table.IsRemovable(entry))
            continue;
        seen.insert(mountPoint);
        QString name = QString::fromStdString(table.Label(entry));
        if (name.isEmpty())
            name = Translated(kUnlabelledDrive);
        drives.append({QStringLiteral("%1(%2)").arg(name, mountPoint), mountPoint});
    }
    return drives;
}

} // namespace amv
