// Files a program is started with, and where an installed program keeps its own files.

#include "LaunchFiles.h"
#include "ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using mc::desktop::LaunchFiles;

TEST(LaunchFiles, PathsAndAddressesAsAFileManagerPassesThem) {
    // Relative paths are resolved against the folder /home/u given below and tidied, so sub/../c
    // d.avi becomes /home/u/c d.avi. Behind "--" nothing is interpreted any more: file:x.mp4 is
    // then a plain file name and not an address.
    const struct {
        const char* name;
        QStringList arguments;
        QStringList files;
    } rows[] = {
        {"nothing", {}, {}},
        {"absolute and relative paths",
         {"/v/a.mp4", "b.mkv", "sub/../c d.avi"},
         {"/v/a.mp4", "/home/u/b.mkv", "/home/u/c d.avi"}},
        {"file addresses", {"file:///v/a%20b.mp4", "FILE:///v/c.mp4"}, {"/v/a b.mp4", "/v/c.mp4"}},
        {"remote addresses are left out",
         {"https://example.org/v.mp4", "smb://h/v.mp4", "/v/x.mp4"},
         {"/v/x.mp4"}},
        {"options are left out", {"-style", "--bogus", "/v/x.mp4"}, {"/v/x.mp4"}},
        {"after -- every argument is a file",
         {"--", "-a.mp4", "file:x.mp4"},
         {"/home/u/-a.mp4", "/home/u/file:x.mp4"}},
        {"empty arguments are left out", {"", "/v/x.mp4"}, {"/v/x.mp4"}},
    };
    // Joining the lists gives one readable text in a failure message. It works as long as no path
    // in the table contains the separator.
    for (const auto& r : rows)
        EXPECT_EQ(LaunchFiles(r.arguments, "/home/u").join('|').toStdString(),
                  r.files.join('|').toStdString())
            << r.name;
}

TEST(ProgramDataFolder, InstalledProgramsKeepTheirFilesInTheUsersFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString userData = root.filePath("home/.local/share");
    // Has to be set before the first call that asks for the folder, and keeps the test away from
    // the real data folder of the user who runs it.
    qputenv("XDG_DATA_HOME", userData.toUtf8());
    // The last part is the application name that main sets.
    const QString appData = QDir::cleanPath(userData + "/mediaconv");

    // A portable copy (or the build folder): next to the program while it is writable.
    const QString portable = root.filePath("portable");
    ASSERT_TRUE(QDir().mkpath(portable));
    // An installed layout: bin beside share/applications with the menu entry.
    const QString prefix = root.filePath("prefix");
    ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
    ASSERT_TRUE(QDir().mkpath(prefix + "/share/applications"));
    // An empty file will do: it is its place beside bin that marks the layout as installed.
    QFile entry(prefix + "/share/applications/com.tovalo.mediaconv.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();

    // The prefix/bin folder is writable and still gives the user's folder, so being installed
    // counts before being writable.
    const struct {
        const char* name;
        QString exeFolder;
        QString expected;
    } rows[] = {
        {"portable copy", portable, portable},
        {"installed beside its menu entry", prefix + "/bin", appData},
        {"system folder of programs", "/usr/bin", appData},
        {"missing folder", root.filePath("gone"), appData},
    };
    for (const auto& r : rows)
        EXPECT_EQ(mc::app::ProgramDataFolderFor(r.exeFolder).toStdString(),
                  r.expected.toStdString())
            << r.name;
    // The test never creates this folder itself, so it exists only if the lookup made it.
    EXPECT_TRUE(QDir(appData).exists());

    // A folder the user cannot write (root writes everywhere, so only for other users).
    if (geteuid() != 0) {
        const QString readOnly = root.filePath("readonly");
        ASSERT_TRUE(QDir().mkpath(readOnly));
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(mc::app::ProgramDataFolderFor(readOnly).toStdString(), appData.toStdString());
        // Gives the write permission back before the temporary folder is cleaned up.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The expected data folder ends in this name, so it must be set before the tests run.
    QCoreApplication::setApplicationName("mediaconv");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
