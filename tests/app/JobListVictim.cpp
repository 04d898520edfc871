// Helper of the saved-list test (not a test): the main window with the real engine adds the
// files it is given one by one, starts the batch, and reports on standard output what it does
// ("added N", "started", "state ROW STATE" on every change of a row's state), so that the test
// can kill it at a chosen moment.
//   mc_joblist_victim DATA_FOLDER OUT_FOLDER FILE...
#include "FixedOptions.h"
#include "RealEngine.h"
#include "TfrmConverter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace mc::app;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4)
        return 2;
    const QString data = args[1] + "/";
    const QString out = args[2] + "/";
    const QStringList files = args.mid(3);
    // Each job takes as long as its clip plays, so that the test meets it running.
    std::string options = " -c:v mpeg4 -c:a mp2 -vf realtime";
    bool hooks = false;

    Components c;
    auto d = std::make_unique<RealDecoder>();
    mc::engine::FFDecoder* native = &d->Native();
    c.Encoder = std::make_unique<RealEncoder>();
    c.Decoder = std::move(d);
    c.Logger = std::make_unique<RealLogger>();
    c.MakeOptionDialog = [&](QWidget*) {
        return std::make_unique<mc::app::test::FixedOptions>(*native, out, &options, &hooks);
    };
    c.WorkingFolder = data;
    c.LibAVFolder = data + "LibAV";
    c.JobListFile = data + "joblist.json";
    c.ProgramSettingsFile = data + "mediaconv.ini";
    TfrmConverter w(std::move(c));
    w.ShowMessage = [](QMessageBox::Icon, const QString&, const QString& text) {
        std::printf("message %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    };
    w.NotifyDesktop = [](const QString&, const QString&) { return true; };
    w.show();
    w.edtTasksCount->setText("1");

    int next = 0;
    QTimer adder;
    QObject::connect(&adder, &QTimer::timeout, &w, [&]() {
        if (next < files.size()) {
            w.AddFiles(files[next++]);
            std::printf("added %d\n", w.lvFiles->rowCount());
        } else {
            adder.stop();
            w.btnStart->click();
            std::printf("started\n");
        }
        std::fflush(stdout);
    });
    adder.start(250);

    std::vector<int> states;
    QElapsedTimer clock;
    clock.start();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &w, [&]() {
        const int rows = w.Batch().Count();
        states.resize(size_t(rows), -1);
        for (int r = 0; r < rows; ++r) {
            const int s = int(w.Batch().State(r));
            if (s != states[size_t(r)]) {
                states[size_t(r)] = s;
                std::printf("state %d %d at %lld\n", r, s, static_cast<long long>(clock.elapsed()));
                std::fflush(stdout);
            }
        }
    });
    watcher.start(5);
    return app.exec();
}
