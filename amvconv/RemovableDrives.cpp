#include "RemovableDrives.h"

#include "AmvTexts.h"
#include "MountTableText.h"

#include <QSet>

namespace amv {

bool isOpticalDiscFileSystem(const QString& fsType) {
    return mc::IsOpticalDiscFileSystem(fsType.toStdString());
}

QList<RemovableDrive> listRemovableDrives(const MountTable& table) {
    QList<RemovableDrive> drives;
    QSet<QString> seen;
    for (const MountEntry& entry : table.entries()) {
        // A disc in an optical drive is never the player, whatever the drive reports.
        if (isOpticalDiscFileSystem(entry.fsType))
            continue;
        if (seen.contains(entry.mountPoint) || !table.isRemovable(entry))
            continue;
        seen.insert(entry.mountPoint);
        QString name = table.label(entry);
        if (name.isEmpty())
            name = Translated(kUnlabelledDrive);
        drives.append({QStringLiteral("%1(%2)").arg(name, entry.mountPoint), entry.mountPoint});
    }
    return drives;
}

} // namespace amv
