#include "SystemMountTable.h"

#include "MountTableText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mc {

namespace {

// Undoes the "\xHH" escapes that udev writes in the names of /dev/disk/by-label links.
QString unescapeUdevName(const QString& name) {
    const QByteArray raw = name.toUtf8();
    QByteArray out;
    for (int i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            bool ok = false;
            const int value = raw.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(raw[i]);
    }
    return QString::fromUtf8(out);
}

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

} // namespace

SystemMountTable::SystemMountTable(QString mountsFile, QString sysRoot, QString devRoot)
    : m_mountsFile(std::move(mountsFile)), m_sysRoot(std::move(sysRoot)),
      m_devRoot(std::move(devRoot)) {}

std::vector<MountEntry> SystemMountTable::Mounts() const {
    return ReadMountTable(QFile::encodeName(m_mountsFile).toStdString());
}

QString SystemMountTable::deviceNode(const std::string& text) const {
    static const QString devPrefix = QStringLiteral("/dev/");
    const QString device = QString::fromStdString(text);
    if (!device.startsWith(devPrefix))
        return {};
    // Links such as /dev/disk/by-uuid/... or /dev/mapper/... lead to the real node.
    const QString node =
        QFileInfo(m_devRoot + QLatin1Char('/') + device.mid(devPrefix.size())).canonicalFilePath();
    return node;
}

QString SystemMountTable::diskPath(const MountEntry& entry) const {
    const QString node = deviceNode(entry.device);
    if (node.isEmpty())
        return {};
    const QString name = QFileInfo(node).fileName();
    // /sys/class/block/<name> links to the device's place in the device tree; a partition sits
    // in the folder of its disk.
    QString devicePath =
        QFileInfo(m_sysRoot + QStringLiteral("/class/block/") + name).canonicalFilePath();
    if (devicePath.isEmpty())
        return {};
    if (QFileInfo::exists(devicePath + QStringLiteral("/partition")))
        devicePath = QFileInfo(devicePath).absolutePath();
    return devicePath;
}

std::string SystemMountTable::DiskOf(const MountEntry& entry) const {
    const QString path = diskPath(entry);
    return path.isEmpty() ? entry.device : path.toStdString();
}

bool SystemMountTable::IsRemovable(const MountEntry& entry) const {
    const QString devicePath = diskPath(entry);
    if (devicePath.isEmpty())
        return false;
    // CD, DVD and Blu-ray drives report removable media too, but a player is never one: the
    // kernel's SCSI CD-ROM driver names them sr*, and their device type is 5 (a CD/DVD device).
    if (QFileInfo(devicePath).fileName().startsWith(QStringLiteral("sr")) ||
        readSmallFile(devicePath + QStringLiteral("/device/type")) == "5")
        return false;
    if (readSmallFile(devicePath + QStringLiteral("/removable")) == "1")
        return true;
    // The card of an SD reader on the MMC bus says its disk is fixed, yet it comes and goes. The
    // built-in eMMC storage on the same bus is no card: its type is MMC.
    if (QFileInfo(devicePath).fileName().startsWith(QStringLiteral("mmcblk")) &&
        readSmallFile(devicePath + QStringLiteral("/device/type")) == "SD")
        return true;
    // A USB disk often reports itself as fixed; its place in the device tree shows the bus.
    return devicePath.contains(QStringLiteral("/usb"));
}

std::string SystemMountTable::Label(const MountEntry& entry) const {
    const QString node = deviceNode(entry.device);
    if (node.isEmpty())
        return {};
    const QDir labels(m_devRoot + QStringLiteral("/disk/by-label"));
    const QFileInfoList links =
        labels.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : links) {
        if (link.canonicalFilePath() == node)
            return unescapeUdevName(link.fileName()).toStdString();
    }
    return {};
}

} // namespace mc
