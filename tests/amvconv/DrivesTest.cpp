#include "AmvTexts.h"
#include "RemovableDrives.h"
#include "SystemMountTable.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace amv;

namespace amv {
void PrintTo(const RemovableDrive& drive, std::ostream* os) {
    *os << drive.text.toStdString() << " -> " << drive.mountPoint.toStdString();
}
} // namespace amv

namespace {

// A mount table given as data: entry, removable, label.
class TableOfMounts : public MountTable {
public:
    struct Row {
        MountEntry entry;
        bool removable;
        QString label;
    };
    explicit TableOfMounts(QList<Row> rows) : m_rows(std::move(rows)) {}
    QList<MountEntry> entries() const override {
        QList<MountEntry> result;
        for (const Row& row : m_rows)
            result.append(row.entry);
        return result;
    }
    bool isRemovable(const MountEntry& entry) const override { return find(entry).removable; }
    QString label(const MountEntry& entry) const override { return find(entry).label; }

private:
    const Row& find(const MountEntry& entry) const {
        for (const Row& row : m_rows)
            if (row.entry.device == entry.device && row.entry.mountPoint == entry.mountPoint)
                return row;
        static const Row none{};
        return none;
    }
    QList<Row> m_rows;
};

} // namespace

TEST(RemovableDrives, RemovableOnlyInMountOrderWithLabelOrFallback) {
    const TableOfMounts table({
        {{"/dev/sda1", "/", "ext4"}, false, "root"},
        {{"/dev/sdc1", "/media/u/MYSTICK", "vfat"}, true, "MYSTICK"},
        {{"/dev/sr0", "/media/u/CDROM", "iso9660"}, false, "CDROM"},
        {{"//server/share", "/mnt/share", "cifs"}, false, ""},
        {{"/dev/sdb1", "/media/u/sdb1", "vfat"}, true, ""},
        {{"/dev/sdc1", "/media/u/MYSTICK", "vfat"}, true, "MYSTICK"}, // mounted twice
    });
    const QList<RemovableDrive> expected = {
        {"MYSTICK(/media/u/MYSTICK)", "/media/u/MYSTICK"},
        {kUnlabelledDrive + "(/media/u/sdb1)", "/media/u/sdb1"},
    };
    EXPECT_EQ(listRemovableDrives(table), expected);
    EXPECT_TRUE(listRemovableDrives(TableOfMounts({})).isEmpty());
}

TEST(SystemMountTable, ParsesEscapedFieldsAndSkipsShortLines) {
    const QList<MountEntry> entries =
        SystemMountTable::parseMounts("/dev/sdb1 /media/u/MY\\040STICK vfat rw,nosuid 0 0\n"
                                      "\n"
                                      "broken-line\n"
                                      "proc /proc proc rw 0 0\n"
                                      "/dev/sdc1 /media/u/back\\134slash exfat rw 0 0");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].device, "/dev/sdb1");
    EXPECT_EQ(entries[0].mountPoint, "/media/u/MY STICK");
    EXPECT_EQ(entries[0].fsType, "vfat");
    EXPECT_EQ(entries[1].mountPoint, "/proc");
    EXPECT_EQ(entries[2].mountPoint, "/media/u/back\\slash");
}

// A fake /proc/self/mounts, /sys and /dev: a fixed SATA disk, a USB stick that reports itself
// as fixed, a card reader medium flagged removable (mounted through a by-uuid link), and a
// pseudo file system.
TEST(SystemMountTable, FindsRemovableAndUsbDisksWithTheirLabels) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    const QString r = root.path();
    auto mk = [&](const QString& path) { ASSERT_TRUE(dir.mkpath(path)); };
    auto file = [&](const QString& path, const QByteArray& data) {
        ASSERT_TRUE(amvtest::writeFile(r + "/" + path, data));
    };
    auto link = [&](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, r + "/" + name)) << qPrintable(name);
    };

    const struct {
        const char* name;
        const char* deviceFolder; // the disk's place in the fake device tree
        const char* removable;
    } disks[] = {
        {"sda", "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/block/sda", "0"},
        {"sdb", "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/host6/block/sdb", "0"},
        {"sdc", "sys/devices/platform/reader/host7/block/sdc", "1"},
    };
    mk("sys/class/block");
    mk("dev/disk/by-label");
    mk("dev/disk/by-uuid");
    for (const auto& d : disks) {
        const QString disk = QString::fromLatin1(d.deviceFolder);
        const QString part = disk + "/" + d.name + "1";
        mk(part);
        file(disk + "/removable", QByteArray(d.removable) + "\n");
        file(part + "/partition", "1\n");
        link(r + "/" + part, "sys/class/block/" + QString::fromLatin1(d.name) + "1");
        file(QStringLiteral("dev/%1").arg(d.name) + "1", {});
    }
    link(r + "/dev/sdb1", "dev/disk/by-label/MY\\x20STICK");
    link(r + "/dev/sda1", "dev/disk/by-label/system");
    link(r + "/dev/sdc1", "dev/disk/by-uuid/1234-ABCD");
    file("mounts", "/dev/sda1 / ext4 rw 0 0\n"
                   "tmpfs /run tmpfs rw 0 0\n"
                   "/dev/sdb1 /media/u/MY\\040STICK vfat rw 0 0\n"
                   "/dev/disk/by-uuid/1234-ABCD /media/u/1234-ABCD vfat rw 0 0\n"
                   "/dev/sdz9 /media/u/gone vfat rw 0 0\n");

    const SystemMountTable table(r + "/mounts", r + "/sys", r + "/dev");
    ASSERT_EQ(table.entries().size(), 5);
    const QList<RemovableDrive> expected = {
        {"MY STICK(/media/u/MY STICK)", "/media/u/MY STICK"},
        {kUnlabelledDrive + "(/media/u/1234-ABCD)", "/media/u/1234-ABCD"},
    };
    EXPECT_EQ(listRemovableDrives(table), expected);
    EXPECT_EQ(table.label(table.entries()[0]), "system");
    EXPECT_FALSE(table.isRemovable(table.entries()[0]));
}

TEST(SystemMountTable, MissingMountTableListsNothing) {
    const SystemMountTable table("/nonexistent/mounts", "/nonexistent", "/nonexistent");
    EXPECT_TRUE(table.entries().isEmpty());
    EXPECT_TRUE(listRemovableDrives(table).isEmpty());
}
