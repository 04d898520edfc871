/*
 * Checks which mounts end up in the list of drives, from two sides. The first tests hand
 * listRemovableDrives a mount table held in memory, so the selection rules are tried without
 * touching a file system. The later ones write a small tree of mounts, sysfs and dev entries into
 * a temporary folder and give its paths to SystemMountTable, which then answers the same questions
 * from files. Expected lists are compared in order, since the drives have to come out in mount
 * order. Each tree is complete before its table object is built, and goes away with its
 * QTemporaryDir.
 */
#include "AmvTexts.h"
#include "RemovableDrives.h"
#include "SystemMountTable.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cctype>
#include <iterator>

#include <gtest/gtest.h>

using namespace amv;

namespace amv {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// RemovableDrive. Without it a failed list comparison would show the bytes of the objects instead
// of their texts.
void PrintTo(const RemovableDrive& drive, std::ostream* os) {
    *os << drive.text.toStdString() << " -> " << drive.mountPoint.toStdString();
}
} // namespace amv

namespace {

// A mount table given as data: entry, removable, label.
class TableOfMounts : public mc::MountTable {
public:
    // Kept an aggregate so that a test can write {{device, mountPoint, fsType}, removable, label};
    // reordering the fields would break the tables below.
    struct Row {
        mc::MountEntry entry;
        bool removable;
        std::string label;
    };
    explicit TableOfMounts(QList<Row> rows) : m_rows(std::move(rows)) {}
    // Returns the entries in row order and keeps repeated rows, so a test can present the same
    // mount twice.
    std::vector<mc::MountEntry> Mounts() const override {
        std::vector<mc::MountEntry> result;
        for (const Row& row : m_rows)
            result.push_back(row.entry);
        return result;
    }
    bool IsRemovable(const mc::MountEntry& entry) const override { return find(entry).removable; }
    std::string Label(const mc::MountEntry& entry) const override { return find(entry).label; }
    // "/dev/sdc1" lives on "/dev/sdc"
    std::string DiskOf(const mc::MountEntry& entry) const override {
        // Cuts the trailing digits: "/dev/sdd3" gives "/dev/sdd", the same disk as "/dev/sdd2". A
        // name without them, such as "//server/share", stays whole. "/dev/sr0" and "/dev/sr1" both
        // become "/dev/sr", which is enough here because no row mounts such a device on a system
        // folder.
        std::string disk = entry.device;
        // The empty check comes first because back() needs at least one character, and the cast
        // keeps isdigit defined for bytes above 127.
        while (!disk.empty() && std::isdigit(static_cast<unsigned char>(disk.back())))
            disk.pop_back();
        return disk;
    }

private:
    // Device and mount point must both match, since one device can be mounted in several places.
    // Of two equal rows the first answers for both.
    const Row& find(const mc::MountEntry& entry) const {
        for (const Row& row : m_rows)
            if (row.entry.device == entry.device && row.entry.mountPoint == entry.mountPoint)
                return row;
        // Static because the function returns a reference that has to outlive the call. An unknown
        // entry thus reads as not removable and without a label.
        static const Row none{};
        return none;
    }
    QList<Row> m_rows;
};

} // namespace

TEST(RemovableDrives, RemovableOnlyInMountOrderWithLabelOrFallback) {
    // Only sdc1 and sdb1 should pass. sda1, sr0 and the network share are not removable, sr1 and
    // sr2 are but hold the disc file systems udf and iso9660, and the second sdc1 row repeats a
    // mount already listed.
    const TableOfMounts table({
        {{"/dev/sda1", "/", "ext4"}, false, "root"},
        {{"/dev/sdc1", "/media/u/MYSTICK", "vfat"}, true, "MYSTICK"},
        {{"/dev/sr0", "/media/u/CDROM", "iso9660"}, false, "CDROM"},
        {{"//server/share", "/mnt/share", "cifs"}, false, ""},
        {{"/dev/sdb1", "/media/u/sdb1", "vfat"}, true, ""},
        {{"/dev/sdc1", "/media/u/MYSTICK", "vfat"}, true, "MYSTICK"}, // mounted twice
        // Discs, even when their drive says removable.
        {{"/dev/sr1", "/media/u/DVD", "udf"}, true, "DVD"},
        {{"/dev/sr2", "/media/u/CD", "iso9660"}, true, ""},
    });
    // sdc1 comes before sdb1 because the mounts do, not the device names. The empty label of sdb1
    // is replaced by kUnlabelledDrive in front of the mount point.
    const QList<RemovableDrive> expected = {
        {"MYSTICK(/media/u/MYSTICK)", "/media/u/MYSTICK"},
        {kUnlabelledDrive + "(/media/u/sdb1)", "/media/u/sdb1"},
    };
    EXPECT_EQ(listRemovableDrives(table), expected);
    EXPECT_TRUE(listRemovableDrives(TableOfMounts({})).isEmpty());
}

// Every row says removable, so only the disk decides. sdd holds "/" and sde holds "/home/", which
// takes DATA and MUSIC out with them. VAR stands before the "/var" row of the same disk, so the
// system disks have to be known before the first row is judged.
TEST(RemovableDrives, NoFileSystemOfADiskThatHoldsTheSystem) {
    // The system installed on USB disks: none of their partitions is a player.
    const TableOfMounts table({
        {{"/dev/sdd2", "/", "ext4"}, true, "root"},
        {{"/dev/sdd1", "/boot/efi", "vfat"}, true, "EFI"},
        {{"/dev/sdd3", "/media/u/DATA", "vfat"}, true, "DATA"},
        {{"/dev/sde1", "/home/", "ext4"}, true, "HOME"},
        {{"/dev/sde2", "/media/u/MUSIC", "vfat"}, true, "MUSIC"},
        {{"/dev/sdh1", "/media/u/VAR", "vfat"}, true, "VAR"},
        {{"/dev/sdh2", "/var", "ext4"}, true, "var"}, // mounted after its sibling
        {{"/dev/sdf1", "/media/u/PLAYER", "vfat"}, true, "PLAYER"},
        {{"/dev/sdg1", "/home/u/stick", "vfat"}, true, "STICK"},
    });
    // STICK stays although it is mounted below /home: its mount point is not itself a system one,
    // and nothing else of sdg is mounted.
    const QList<RemovableDrive> expected = {
        {"PLAYER(/media/u/PLAYER)", "/media/u/PLAYER"},
        {"STICK(/home/u/stick)", "/home/u/stick"},
    };
    EXPECT_EQ(listRemovableDrives(table), expected);
}

TEST(RemovableDrives, SystemMountPoints) {
    // The comparison is with whole paths, except that a closing slash does not matter: "/home/"
    // counts like "/home".
    for (const char* path : {"/", "/boot", "/boot/efi", "/home", "/home/", "/usr", "/var"})
        EXPECT_TRUE(isSystemMountPoint(path)) << path;
    // A folder below a system mount point is not one itself, and neither is the empty path.
    for (const char* path : {"/media/u/STICK", "/home/u/stick", "/mnt", "/run/media/u/X", ""})
        EXPECT_FALSE(isSystemMountPoint(path)) << path;
}

TEST(SystemMountTable, ParsesEscapedFieldsAndSkipsShortLines) {
    // The doubled backslashes put a literal \040 and \134 into the text, octal for 32 (blank) and
    // 92 (backslash). Of the five lines the empty one and "broken-line" lack the fields of a mount
    // and are dropped, which leaves three. The last line has no line end and still counts.
    const std::vector<mc::MountEntry> entries =
        mc::ParseMountsText("/dev/sdb1 /media/u/MY\\040STICK vfat rw,nosuid 0 0\n"
                            "\n"
                            "broken-line\n"
                            "proc /proc proc rw 0 0\n"
                            "/dev/sdc1 /media/u/back\\134slash exfat rw 0 0");
    // ASSERT rather than EXPECT, because the lines below index the vector.
    ASSERT_EQ(entries.size(), 3u);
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
    // An ASSERT inside a lambda leaves only the lambda. The failure is recorded, but the test body
    // runs on.
    auto mk = [&](const QString& path) { ASSERT_TRUE(dir.mkpath(path)); };
    auto file = [&](const QString& path, const QByteArray& data) {
        ASSERT_TRUE(mc::test::writeFile(r + "/" + path, data));
    };
    // The target is passed as an absolute path while the name is relative to the root, so callers
    // put r in front of the target only.
    auto link = [&](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, r + "/" + name)) << qPrintable(name);
    };

    // The removable file of sdb holds "0" just like that of sda; the usb1 folder in its path is
    // the tree's only sign that it hangs on USB.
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
    // For sdb this makes .../block/sdb/removable and .../block/sdb/sdb1/partition. The flag
    // belongs to the disk, so a partition has to be traced to its parent folder before the flag
    // can be read.
    for (const auto& d : disks) {
        const QString disk = QString::fromLatin1(d.deviceFolder);
        const QString part = disk + "/" + d.name + "1";
        mk(part);
        file(disk + "/removable", QByteArray(d.removable) + "\n");
        file(part + "/partition", "1\n");
        // The link leads from the partition's name into the device tree, where the folder above it
        // is the disk.
        link(r + "/" + part, "sys/class/block/" + QString::fromLatin1(d.name) + "1");
        // An empty file is enough for a device node here: it gives the links under dev/disk
        // something to resolve to.
        file(QStringLiteral("dev/%1").arg(d.name) + "1", {});
    }
    // Label links write a blank as \x20, in hex, while the mounts file writes it as \040, in
    // octal. Both must come out as "MY STICK".
    link(r + "/dev/sdb1", "dev/disk/by-label/MY\\x20STICK");
    link(r + "/dev/sda1", "dev/disk/by-label/system");
    // sdc1 has a by-uuid link but none by label, so it is expected under the fallback text.
    link(r + "/dev/sdc1", "dev/disk/by-uuid/1234-ABCD");
    // The sdz9 line names a device that exists nowhere in the tree. It counts among the five
    // mounts but must not be listed.
    file("mounts", "/dev/sda1 / ext4 rw 0 0\n"
                   "tmpfs /run tmpfs rw 0 0\n"
                   "/dev/sdb1 /media/u/MY\\040STICK vfat rw 0 0\n"
                   "/dev/disk/by-uuid/1234-ABCD /media/u/1234-ABCD vfat rw 0 0\n"
                   "/dev/sdz9 /media/u/gone vfat rw 0 0\n");

    const mc::SystemMountTable table(r + "/mounts", r + "/sys", r + "/dev");
    ASSERT_EQ(table.Mounts().size(), 5u);
    const QList<RemovableDrive> expected = {
        {"MY STICK(/media/u/MY STICK)", "/media/u/MY STICK"},
        {kUnlabelledDrive + "(/media/u/1234-ABCD)", "/media/u/1234-ABCD"},
    };
    EXPECT_EQ(listRemovableDrives(table), expected);
    // A label is found for the fixed disk too, so Label does not depend on whether a mount is
    // removable.
    EXPECT_EQ(table.Label(table.Mounts()[0]), "system");
    EXPECT_FALSE(table.IsRemovable(table.Mounts()[0]));
}

// Optical drives as sysfs shows them: the sr* disk of the SCSI CD-ROM driver with removable 1 and
// a SCSI device whose type is 5, on a SATA port or on USB. None is ever listed, whatever file
// system its disc holds; a USB stick beside them (type 0) is.
TEST(SystemMountTable, OpticalDrivesAreNeverListed) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    const QString r = root.path();
    auto mk = [&](const QString& path) { ASSERT_TRUE(dir.mkpath(path)); };
    auto file = [&](const QString& path, const QByteArray& data) {
        ASSERT_TRUE(mc::test::writeFile(r + "/" + path, data));
    };
    auto link = [&](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, r + "/" + name)) << qPrintable(name);
    };

    // The last field is compared twice: with IsRemovable for each mount, and through the expected
    // list at the end.
    const struct {
        const char* name;   // the block device
        const char* scsi;   // the SCSI device folder in the fake device tree
        const char* type;   // its device type
        bool partitioned;   // the file system is on partition 1
        const char* fsType; // of the mounted file system
        bool listed;
    } rows[] = {
        {"sr0", "sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "5", false,
         "iso9660", false},
        {"sr1", "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host8/target8:0:0/8:0:0:0",
         "5", false, "udf", false},
        // A DVD-RAM formatted like a stick, in a drive the driver did not name sr*.
        {"sdd", "sys/devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host9/target9:0:0/9:0:0:0",
         "5", false, "vfat", false},
        // A drive of the CD-ROM driver whose type cannot be read.
        {"sr3", "sys/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0", "", false,
         "vfat", false},
        {"sde", "sys/devices/pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0/host10/target10:0:0/10:0:0:0",
         "0", true, "vfat", true},
    };
    mk("sys/class/block");
    mk("dev/disk/by-label");
    QByteArray mounts;
    for (const auto& d : rows) {
        const QString name = QString::fromLatin1(d.name);
        const QString scsi = QString::fromLatin1(d.scsi);
        const QString disk = scsi + "/block/" + name;
        mk(disk);
        // Every disk claims to be removable, the opticals included, so the flag alone cannot give
        // the right answer.
        file(disk + "/removable", "1\n");
        // The type file stands in the SCSI folder, two levels above the disk, and can also be
        // reached through the disk's "device" link made next. For sr3 it holds only a line end.
        file(scsi + "/type", QByteArray(d.type) + "\n");
        link(r + "/" + scsi, disk + "/device");
        // Starts with the whole disk, as a disc has no partitions: sr0 is mounted as /dev/sr0. For
        // sde both names move on to the partition, /dev/sde1 and .../block/sde/sde1.
        QString block = name, folder = disk;
        if (d.partitioned) {
            block = name + "1";
            folder = disk + "/" + block;
            mk(folder);
            file(folder + "/partition", "1\n");
        }
        link(r + "/" + folder, "sys/class/block/" + block);
        file("dev/" + block, {});
        mounts += "/dev/" + block.toLatin1() + " /media/u/" + block.toLatin1() + " " + d.fsType +
                  " ro 0 0\n";
    }
    file("mounts", mounts);

    const mc::SystemMountTable table(r + "/mounts", r + "/sys", r + "/dev");
    ASSERT_EQ(table.Mounts().size(), std::size(rows));
    // One mounts line was written per row, so the same index names the same device on both sides.
    for (int i = 0; i < int(std::size(rows)); ++i)
        EXPECT_EQ(table.IsRemovable(table.Mounts()[i]), rows[i].listed) << rows[i].name;
    const QList<RemovableDrive> expected = {
        {kUnlabelledDrive + "(/media/u/sde1)", "/media/u/sde1"},
    };
    EXPECT_EQ(listRemovableDrives(table), expected);
}

// A fake tree with a card in a built-in SD reader (its disk says fixed), the built-in eMMC storage
// on the same bus, a USB disk holding the system and a USB stick.
TEST(SystemMountTable, SdCardsAreListedAndSystemDisksAreNot) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    const QString r = root.path();
    auto mk = [&](const QString& path) { ASSERT_TRUE(dir.mkpath(path)); };
    auto file = [&](const QString& path, const QByteArray& data) {
        ASSERT_TRUE(mc::test::writeFile(r + "/" + path, data));
    };
    auto link = [&](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, r + "/" + name)) << qPrintable(name);
    };
    // Two rows below share this device, which makes sdf1 and sdf2 partitions of one disk.
    const QString usbDisk("sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host8/"
                          "target8:0:0/8:0:0:0");
    const QString usbStick("sys/devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host9/"
                           "target9:0:0/9:0:0:0");
    const QString sdCard("sys/devices/platform/soc/mmc_host/mmc0/mmc0:aaaa");
    const QString emmc("sys/devices/platform/soc/mmc_host/mmc1/mmc1:0001");
    // The first two rows sit on the same kind of bus and differ in their type, SD or MMC; only the
    // SD card is expected in the list.
    const struct {
        QString device;   // the disk's device folder in the fake device tree
        const char* type; // its device type
        const char* disk;
        const char* part; // the mounted partition
        const char* mountPoint;
        bool listed;
    } rows[] = {
        {sdCard, "SD", "mmcblk0", "mmcblk0p1", "/media/u/SDCARD", true},
        {emmc, "MMC", "mmcblk1", "mmcblk1p3", "/media/u/DATA", false},
        {usbDisk, "0", "sdf", "sdf1", "/", false},
        {usbDisk, "0", "sdf", "sdf2", "/media/u/sdf2", false},
        {usbStick, "0", "sdg", "sdg1", "/media/u/STICK", true},
    };
    mk("sys/class/block");
    mk("dev");
    QByteArray mounts;
    QList<RemovableDrive> expected;
    for (const auto& d : rows) {
        const QString disk = d.device + "/block/" + d.disk, part = QString::fromLatin1(d.part);
        mk(disk + "/" + part);
        file(disk + "/removable", "0\n");
        file(d.device + "/type", QByteArray(d.type) + "\n");
        // sdf comes up twice, and QFile::link fails when the name is already taken, so the link is
        // made only the first time.
        if (!QFileInfo::exists(r + "/" + disk + "/device"))
            link(r + "/" + d.device, disk + "/device");
        file(disk + "/" + part + "/partition", "1\n");
        link(r + "/" + disk + "/" + part, "sys/class/block/" + part);
        file("dev/" + part, {});
        mounts += "/dev/" + part.toLatin1() + " " + d.mountPoint + " vfat rw 0 0\n";
        // The expected list grows in the order in which the mounts are written, which is the order
        // it is compared in.
        if (d.listed)
            expected.append({kUnlabelledDrive + "(" + d.mountPoint + ")", d.mountPoint});
    }
    file("mounts", mounts);

    const mc::SystemMountTable table(r + "/mounts", r + "/sys", r + "/dev");
    ASSERT_EQ(table.Mounts().size(), std::size(rows));
    // Mounts 2 and 3 are sdf1 and sdf2. As sdf1 is mounted on "/", this shared disk is what keeps
    // sdf2 out of the list.
    EXPECT_EQ(table.DiskOf(table.Mounts()[2]), table.DiskOf(table.Mounts()[3]));
    // mmcblk0p1 and mmcblk1p3 belong to different disks, though the disk names themselves end in
    // digits.
    EXPECT_NE(table.DiskOf(table.Mounts()[0]), table.DiskOf(table.Mounts()[1]));
    EXPECT_EQ(listRemovableDrives(table), expected);
}

TEST(SystemMountTable, MissingMountTableListsNothing) {
    // A mounts file that cannot be read counts as an empty table, not as an error.
    const mc::SystemMountTable table("/nonexistent/mounts", "/nonexistent", "/nonexistent");
    EXPECT_TRUE(table.Mounts().empty());
    EXPECT_TRUE(listRemovableDrives(table).isEmpty());
}
