// Helper, not a test: shows the main window with the real engine, adds three generated clips,
// runs them and saves what the window looks like before, during and after the batch.
//   mc_app_screenshots <folder>         (writes before.png, added.png, enlarged.png, during.png,
//                                        after.png)
//   mc_app_screenshots <folder> queue   (twelve files, three at once: see queueRun)
#include "ProgramComponents.h"
#include "ProgramStyle.h"
#include "TestMedia.h"
#include "TfrmConverter.h"
#include "UiLanguage.h"
#include "WindowTestUtil.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace mc::app;
using namespace mc::app::test;

static void shoot(QWidget* w, const QString& path) {
    QApplication::processEvents();
    w->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

static Components realComponents(const QTemporaryDir& dir) {
    QDir().mkpath(dir.filePath("out"));
    Components c = ProgramComponents(dir.path() + "/", dir.filePath("LibAV"));
    c.ProgramSettingsFile = dir.filePath("mediaconv.ini");
    return c;
}

// A user's first batch: twelve files, one of them cut short and one deleted before Start, at most
// three at once. Writes queue-running.png, queue-paused.png, queue-finished.png, queue-log.png.
static int queueRun(const QString& outDir) {
    QTemporaryDir dir;
    QStringList files;
    for (int i = 1; i <= 12; ++i) {
        const QString name =
            dir.filePath(QStringLiteral("clip%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
        mc::test::makeClip(
            name.toStdString(), 320, 240, "25", 10.0, true,
            {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags", "+faststart"});
        files << name;
    }
    // clip05 as a download that stopped half way.
    {
        QFile f(files[4]);
        f.open(QIODevice::ReadWrite);
        f.resize(f.size() / 2);
    }
    TfrmConverter w(realComponents(dir));
    w.NotifyDesktop = [](const QString& s, const QString& b) {
        std::printf("notification: %s: %s\n", qPrintable(s), qPrintable(b));
        return true;
    };
    w.show();
    // The failed job (its file is gone) shows the program's warning box: note it and close it,
    // as a user would, so that the batch goes on.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            shoot(box, outDir + "/queue-warning.png");
            box->close();
        }
    });
    boxCloser.start(300);
    for (const QString& f : files)
        w.AddFiles(f);
    QFile::remove(files[8]); // clip09 deleted before Start
    w.edtTasksCount->setText("3");
    w.btnStartClick();
    waitFor([] { return false; }, 4000);
    shoot(&w, outDir + "/queue-running.png");
    w.btnPauseClick();
    waitFor([] { return false; }, 1500);
    shoot(&w, outDir + "/queue-paused.png");
    w.btnResumeClick();
    waitFor([&] { return w.btnClear->isEnabled(); }, 600000);
    shoot(&w, outDir + "/queue-finished.png");
    w.mnuShowLog->trigger();
    w.resize(w.width(), w.height() + 260);
    waitFor([] { return false; }, 500);
    shoot(&w, outDir + "/queue-log.png");
    std::printf("status bar: %s\n", qPrintable(w.statusBar()->currentMessage()));
    w.close();
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // In the language of the locale, as the program shows itself (LANG=en_US.UTF-8: English).
    mc::i18n::InstallTranslations(QStringLiteral("mediaconv"));
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // Light or dark as the desktop asks (GTK_THEME=Adwaita:dark asks for dark).
    mc::app::ApplyProgramStyle(app, mc::app::DesktopColorScheme());
    if (argc > 2 && QLatin1String(argv[2]) == QLatin1String("queue"))
        return queueRun(outDir);

    QTemporaryDir dir;
    const QStringList names = {"假期 旅行 2024.mkv", "Interview \"final\".mkv", "demo.mkv"};
    const int seconds[] = {30, 20, 12};
    for (int i = 0; i < 3; ++i) {
        mc::test::makeClip(dir.filePath(names[i]).toStdString(), 320, 240, "25", seconds[i], true,
                           {"-c:v", "mpeg4", "-c:a", "mp2"}, "testsrc");
    }
    QDir().mkpath(dir.filePath("out"));
    // The program's own components and dialog with its default preset.
    TfrmConverter w(ProgramComponents(dir.path() + "/", dir.filePath("LibAV")));
    w.show();
    waitFor([] { return false; }, 300);
    shoot(&w, outDir + "/before.png");

    for (const QString& n : names)
        w.AddFiles(dir.filePath(n));
    w.AddFiles(dir.filePath("missing.mkv"));
    shoot(&w, outDir + "/added.png");
    // Enlarged: the list takes the space, the rows below it stay at the bottom.
    const QSize normal = w.size();
    w.resize(normal + QSize(300, 200));
    shoot(&w, outDir + "/enlarged.png");
    w.resize(normal);

    // The option dialog as the settings button opens it, then closed with "关闭".
    QTimer::singleShot(800, [&] {
        if (QWidget* dlg = QApplication::activeModalWidget()) {
            shoot(dlg, outDir + "/settings.png");
            static_cast<QDialog*>(dlg)->reject();
        }
    });
    w.btnSettingClick();

    w.btnStartClick();
    waitFor(
        [&] {
            return w.lvFiles->item(0, 4) && w.lvFiles->item(0, 4)->text() != "" &&
                   w.lvFiles->item(0, 4)->text() != "0%";
        },
        20000);
    waitFor([] { return false; }, 1500);
    w.lvFiles->selectRow(1);
    shoot(&w, outDir + "/during.png");
    waitFor([&] { return w.btnClear->isEnabled(); }, 120000);
    shoot(&w, outDir + "/after.png");
    w.close();
    return 0;
}
