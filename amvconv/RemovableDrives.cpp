#include "RemovableDrives.h"

#include "AmvTexts.h"
#include "MountTableText.h"

#include <QSet>

#include <set>
#include <string>

namespace amv {

bool isOpticalDiscFileSystem(const QString& fsType) {
    return mc::IsOpticalDiscFileSystem(fsType.toStdString());
}

bool isSystemMountPoint(const QString& mountPoint) {
    static const QSet<QString> system = {
        QStringLiteral("/"),     QStringLiteral("/boot"), QStringLiteral("/boot/efi"),
        QStringLiteral("/home"), QStringLiteral("/usr"),  QStringLiteral("/var"),
        QStringLiteral("/opt"),  QStringLiteral("/srv"),  QStringLiteral("/tmp"),
        QStringLiteral("/root"), QStringLiteral("/snap"), QStringLiteral("/nix"),
    };
    QString p = mountPoint;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return system.contains(p);
}

QList<RemovableDrive> listRemovableDrives(const mc::MountTable& table) {
    QList<RemovableDrive> drives;
    QSet<QString> seen;
    const std::vector<mc::MountEntry> mounts = table.Mounts();
    // A disk that holds the system (an installation on a USB disk or an SD card) is never the
    // player, whatever else is mounted from it.
    std::set<std::string> systemDisks;
    for (const mc::MountEntry& entry : mounts)
        if (isSystemMountPoint(QString::fromStdString(entry.mountPoint)))
            systemDisks.insert(table.DiskOf(entry));
    for (const mc::MountEntry& entry : mounts) {
        if (systemDisks.count(table.DiskOf(entry)))
            continue;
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
