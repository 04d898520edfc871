// The main window as a desktop sees it: the file types its menu entry claims are the ones its
// open dialog offers, and the batch-end notification names the installed icon, the menu entry
// and an action that opens the output folder.
#include "DesktopNotice.h"
#include "TfrmConverter.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

using namespace mc::app;

namespace {

// The value of `key` in the [Desktop Entry] group of the menu entry `id`.
QString desktopEntryValue(const QString& id, const QString& key) {
    QFile f(QStringLiteral(MC_SOURCE_DIR "/desktop/%1.desktop").arg(id));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(f.fileName());
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return QString();
}

// Every pattern of the open dialog's filter, lower case ("*.mp4").
QStringList dialogPatterns() {
    QStringList out;
    const QStringList parts = TfrmConverter::OpenDialogFilter().split(QLatin1Char('|'));
    for (int i = 1; i < parts.size(); i += 2)
        for (const QString& p : parts.at(i).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            out << p.toLower();
    return out;
}

} // namespace

TEST(DesktopEntry, EveryClaimedFileTypeIsOfferedByTheOpenDialog) {
    const QStringList types =
        desktopEntryValue(QLatin1String(kDesktopId), QStringLiteral("MimeType"))
            .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    ASSERT_GT(types.size(), 30);
    for (const char* wanted : {"video/webm", "audio/ogg", "audio/x-opus+ogg", "image/webp"})
        EXPECT_TRUE(types.contains(QLatin1String(wanted))) << wanted;
    const QStringList patterns = dialogPatterns();
    const QMimeDatabase db;
    for (const QString& type : types) {
        const QMimeType mime = db.mimeTypeForName(type);
        if (!mime.isValid() || mime.globPatterns().isEmpty())
            continue; // a type this machine's MIME database does not know
        bool offered = false;
        for (const QString& glob : mime.globPatterns())
            offered = offered || patterns.contains(glob.toLower());
        EXPECT_TRUE(offered) << type.toStdString() << " ("
                             << mime.globPatterns().join(' ').toStdString()
                             << ") is not in the open dialog's filter";
    }
}

TEST(DesktopEntry, WindowsAreLinkedToTheirMenuEntries) {
    // X11 docks match WM_CLASS (the program's name); Wayland ones the desktop file's id.
    EXPECT_EQ(desktopEntryValue(QStringLiteral("com.tovalo.mediaconv"), "StartupWMClass"),
              "mediaconv");
    EXPECT_EQ(desktopEntryValue(QStringLiteral("com.tovalo.amvconv"), "StartupWMClass"), "amvconv");
    // amvconv converts rather than opens: it must never become the player of a file type.
    EXPECT_EQ(desktopEntryValue(QStringLiteral("com.tovalo.amvconv"), "MimeType"), "");
    EXPECT_EQ(desktopEntryValue(QStringLiteral("com.tovalo.amvconv"), "NoDisplay"), "false");
}

TEST(DesktopNotice, NamesTheInstalledIconTheMenuEntryAndTheAction) {
    const QVariantList args = NoticeArguments("com.tovalo.mediaconv", "com.tovalo.mediaconv",
                                              "Done", "3 done", "open-folder", "Open folder");
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "mediaconv");
    EXPECT_EQ(args[1].toUInt(), 0u);
    EXPECT_EQ(args[2].toString(), "com.tovalo.mediaconv");
    EXPECT_EQ(args[3].toString(), "Done");
    EXPECT_EQ(args[4].toString(), "3 done");
    EXPECT_EQ(args[5].toStringList(), QStringList({"open-folder", "Open folder"}));
    EXPECT_EQ(args[6].toMap().value("desktop-entry").toString(), "com.tovalo.mediaconv");
    EXPECT_EQ(args[7].toInt(), -1);
    // The icon it names is the one the package installs.
    EXPECT_TRUE(QFile::exists(
        QStringLiteral(MC_SOURCE_DIR "/desktop/icons/%1.svg").arg(QLatin1String(kDesktopId))));
    EXPECT_TRUE(NoticeArguments("i", "d", "s", "b", "", "x")[5].toStringList().isEmpty());
}

TEST(DesktopNotice, RunsTheActionOnlyForItsOwnNotification) {
    DesktopNotice notice;
    int runs = 0;
    notice.ActionInvoked(7, "open-folder"); // nothing tracked yet
    notice.Track(7, [&runs]() { ++runs; });
    const struct {
        uint id;
        const char* key;
        int runsAfter;
    } rows[] = {{8, "open-folder", 0}, // another program's or an older notification
                {7, "default", 0},     // a click on the notification itself
                {7, "open-folder", 1},
                {7, "open-folder", 2}};
    for (const auto& r : rows) {
        notice.ActionInvoked(r.id, QLatin1String(r.key));
        EXPECT_EQ(runs, r.runsAfter) << r.id << " " << r.key;
    }
    notice.Track(9, [&runs]() { runs += 100; }); // a newer notification replaces it
    notice.ActionInvoked(7, "open-folder");
    EXPECT_EQ(runs, 2);
    notice.ActionInvoked(9, "open-folder");
    EXPECT_EQ(runs, 102);
}
