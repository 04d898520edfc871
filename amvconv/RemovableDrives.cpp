#include "RemovableDrives.h"

#include "AmvTexts.h"

#include <QSet>

namespace amv {

QList<RemovableDrive> listRemovableDrives(const MountTable& table) {
    QList<RemovableDrive> drives;
    QSet<QString> seen;
    for (const MountEntry& entry : table.entries()) {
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
