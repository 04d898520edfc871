// Helper, not a test: shows the window with a finished batch (three converted clips and one
// file that is not a video) and saves a picture of it, to look at the window as a user sees it.
//   amvconv_screenshot shot.png [seconds to keep the window open]
#include "AmvTexts.h"
#include "ConverterLocator.h"
#include "TForm1.h"
#include "TestSupport.h"
#include "UiLanguage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Offers a folder of the temporary directory as a stick labelled AMVPLAYER, so the copy part needs
// no hardware. DiskOf is left to the base class.
class ShotDrives : public mc::MountTable {
public:
    explicit ShotDrives(const QString& mountPoint) : m_mountPoint(mountPoint.toStdString()) {}
    std::vector<mc::MountEntry> Mounts() const override {
        return {{"/dev/sdb1", m_mountPoint, "vfat"}};
    }
    bool IsRemovable(const mc::MountEntry&) const override { return true; }
    std::string Label(const mc::MountEntry&) const override { return "AMVPLAYER"; }

private:
    std::string m_mountPoint;
};

} // namespace

// Exits with 2 when no picture name is given, and with 1 when a clip cannot be made, the batch
// does not end or the main picture cannot be saved. The extra pictures do not affect the result.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // In the language of the locale, as the program shows itself (LANG=en_US.UTF-8: English).
    mc::i18n::InstallTranslations(QStringLiteral("amvconv"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: amvconv_screenshot shot.png [seconds]\n");
        return 2;
    }
    QTemporaryDir dir;
    QStringList files;
    for (const char* name : {"旅行 第1集.mp4", "生日聚会.mp4", "猫咪 (2).mp4"}) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        if (!amvtest::makeClip(path))
            return 1;
        files.append(path);
    }
    // Goes in at index 2, between the second and third clip, so the failed row appears in the
    // middle of the list; files[2] then names this text file.
    files.insert(2, dir.filePath(QStringLiteral("说明.txt")));
    mc::test::writeFile(files[2], "not a video\n");

    AmvConfig config;
    config.ffmpegPath = amv::findConverter({}, qEnvironmentVariable("PATH"));
    QDir(dir.path()).mkdir(QStringLiteral("AMVPLAYER"));
    const QString drive = dir.filePath(QStringLiteral("AMVPLAYER"));
    // Has the name the second clip gets after conversion, which makes the copy stop and ask before
    // replacing it.
    mc::test::writeFile(drive + QStringLiteral("/生日聚会.mp4.amv"), "old");
    config.mounts = std::make_shared<ShotDrives>(drive);
    // Cuts the four characters of ".png": "shot.png" gives "shot", and from that
    // "shot-sizebox.png". The argument needs a suffix of that length.
    const QString base = QString::fromLocal8Bit(argv[1]).chopped(4);
    TForm1 form(config);
    form.show();
    form.WMDropFiles(files);

    auto* list = form.findChild<QTableWidget*>(QStringLiteral("lstVideo"));
    bool boxSaved = false;
    // The condition also does work: on each poll it answers the size boxes that are showing, as no
    // user is there to click them.
    const bool done = amvtest::waitFor([&] {
        for (QMessageBox* box : form.findChildren<QMessageBox*>(QStringLiteral("sizeBox")))
            if (box->isVisible()) {
                // Only one size box is saved; after a failed save the next box gets another try.
                if (!boxSaved)
                    boxSaved = box->grab().save(base + QStringLiteral("-sizebox.png"));
                box->button(QMessageBox::Ok)->click();
            }
        for (int row = 0; row < list->rowCount(); ++row) {
            const QString status = list->item(row, 2)->text();
            if (status != amv::kStatusDone && status != amv::kStatusFailed)
                return false;
        }
        return RunningCount == 0;
    });
    list->selectRow(1);
    // Lets the new selection be painted before the window is grabbed.
    QApplication::processEvents();
    if (!done || !form.grab().save(QString::fromLocal8Bit(argv[1])))
        return 1;

    // The copy to the player, stopped at its replace question.
    form.findChild<QAbstractButton*>(QStringLiteral("btnCopy"))->click();
    QMessageBox* replace = nullptr;
    amvtest::waitFor([&] {
        replace = form.findChild<QMessageBox*>(QStringLiteral("replaceBox"));
        return replace && replace->isVisible();
    });
    QWidget* progress = form.findChild<QWidget*>(QStringLiteral("copyProgress"));
    if (replace && progress) {
        QApplication::processEvents();
        progress->grab().save(base + QStringLiteral("-progress.png"));
        replace->grab().save(base + QStringLiteral("-replace.png"));
        replace->button(QMessageBox::Yes)->click();
        // The copy has to end before the temporary folder with its files is removed on return.
        amvtest::waitFor([&] { return form.copyJob() == nullptr; });
    }
    if (argc > 2) {
        // Text that is not a number gives 0 and ends the program at once. _Exit skips the
        // destructors and the window's closing question.
        QTimer::singleShot(QString::fromLatin1(argv[2]).toInt() * 1000, &app,
                           [] { std::_Exit(0); });
        return app.exec();
    }
    return 0;
}
