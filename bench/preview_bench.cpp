// Times the option dialog's frame preview on a given file, the way a hand uses it: one-position
// moves of the track bar forward and back (next / previous frame), jumps to arbitrary positions,
// and the end of a one-second drag. For each it measures how long the dialog stops answering
// (the call that moves the bar), when a picture is on screen and when the exact frame is. "On
// screen" is the repaint of the preview widget that draws it, not the arrival of the picture.
//   mc_preview_bench <video file> [count]
// Prints medians and worst times in milliseconds. Works with a dialog that decodes on its own
// thread (it asks "PreviewBusy") and with one that decodes in the move itself.

#include "TfrmOption.h"

#include <QApplication>
#include <QEvent>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figures {
    double median, worst;
};

Figures summarise(std::vector<double> ms) {
    if (ms.empty())
        return {0, 0};
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return {median, ms.back()};
}

bool busy(mc::TfrmOption& dialog) {
    bool b = false;
    if (!QMetaObject::invokeMethod(&dialog, "PreviewBusy", Qt::DirectConnection,
                                   Q_RETURN_ARG(bool, b)))
        return false; // a dialog that decodes in the move itself is never busy afterwards
    return b;
}

// Notes each repaint of the preview widget: when, and which picture it drew.
class PaintClock : public QObject {
public:
    explicit PaintClock(mc::TfrmOption& dialog) : m_dialog(dialog) {}
    struct Paint {
        Clock::time_point at;
        qint64 picture;
    };
    std::vector<Paint> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            paints.push_back({Clock::now(), m_dialog.PreviewBitmap().cacheKey()});
        return QObject::eventFilter(watched, event);
    }

private:
    mc::TfrmOption& m_dialog;
};

PaintClock* paintClock = nullptr;

struct Timing {
    double blocked = 0; // the move itself (the dialog does not answer meanwhile)
    double picture = 0; // until a new picture is on screen
    double exact = 0;   // until the preview has caught up with the exact frame
};

// Moves the bar to `position` and follows the preview until it has caught up.
Timing moveAndWait(mc::TfrmOption& dialog, QSlider* bar, int position,
                   Clock::time_point since = Clock::time_point()) {
    Timing t;
    const qint64 before = dialog.PreviewBitmap().cacheKey();
    const auto t0 = Clock::now();
    if (since == Clock::time_point())
        since = t0;
    paintClock->paints.clear();
    bar->setValue(position);
    t.blocked = msSince(t0);
    while (busy(dialog)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    // The exact picture is on screen once the widget has been repainted with it.
    const qint64 exact = dialog.PreviewBitmap().cacheKey();
    const auto waitStart = Clock::now();
    auto paintedWith = [&](qint64 key) {
        for (const PaintClock::Paint& p : paintClock->paints)
            if (p.picture == key)
                return true;
        return false;
    };
    while (exact != before && !paintedWith(exact) && msSince(waitStart) < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    auto ms = [&](Clock::time_point at) {
        return std::chrono::duration<double, std::milli>(at - since).count();
    };
    t.exact = msSince(since);
    t.picture = t.exact;
    for (const PaintClock::Paint& p : paintClock->paints) {
        if (p.picture != before && t.picture == t.exact)
            t.picture = ms(p.at);
        if (p.picture == exact) {
            t.exact = ms(p.at);
            break;
        }
    }
    t.picture = std::min(t.picture, t.exact);
    return t;
}

void print(const char* name, const std::vector<double>& ms) {
    const Figures f = summarise(ms);
    std::printf("%-44s n=%3zu  median %8.2f ms  worst %8.2f ms\n", name, ms.size(), f.median,
                f.worst);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <video file> [count]\n", argv[0]);
        return 2;
    }
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 50;
    QTemporaryDir dir;
    mc::engine::FFDecoder decoder;
    if (!decoder.LoadFile(argv[1])) {
        std::fprintf(stderr, "%s\n", decoder.LastErrMsg().c_str());
        return 1;
    }
    mc::TfrmOption dialog(dir.filePath("setting.json"));
    dialog.SetDecoder(&decoder);
    // Shown, so that the preview is painted; its repaints are timed.
    dialog.show();
    PaintClock clock(dialog);
    paintClock = &clock;
    QWidget* image = dialog.findChild<QWidget*>("Image1");
    if (!image) {
        std::fprintf(stderr, "the dialog has no preview widget\n");
        return 1;
    }
    image->installEventFilter(&clock);
    QCoreApplication::processEvents();
    auto* bar = dialog.findChild<QSlider*>("TrackBar1");
    if (!bar->isEnabled() || bar->maximum() < 4) {
        std::fprintf(stderr, "the file has too few frames to move through\n");
        return 1;
    }
    const int maximum = bar->maximum();

    std::mt19937 random(12345);
    std::vector<double> forward, back, jumpBlocked, jumpPicture, jumpExact;
    // Steps start from a place inside a group of pictures, the way a user arrives there.
    moveAndWait(dialog, bar, maximum / 3);
    for (int i = 0; i < count && bar->value() < maximum; ++i)
        forward.push_back(moveAndWait(dialog, bar, bar->value() + 1).exact);
    for (int i = 0; i < count && bar->value() > 0; ++i)
        back.push_back(moveAndWait(dialog, bar, bar->value() - 1).exact);
    std::uniform_int_distribution<int> anywhere(0, maximum);
    for (int i = 0; i < count; ++i) {
        int target = anywhere(random);
        if (std::abs(target - bar->value()) <= 1)
            target = (target + maximum / 2) % (maximum + 1);
        const Timing t = moveAndWait(dialog, bar, target);
        jumpBlocked.push_back(t.blocked);
        jumpPicture.push_back(t.picture);
        jumpExact.push_back(t.exact);
    }

    // A one-second drag across a third of the bar, one move every 16 ms as a mouse delivers them;
    // then the time from the last move until a picture and until the exact frame.
    std::vector<double> dragStall, dragPicture, dragExact;
    const int drags = std::max(1, count / 10);
    for (int d = 0; d < drags; ++d) {
        const int from = anywhere(random) % (maximum * 2 / 3 + 1);
        const int to = std::min(maximum, from + maximum / 3);
        moveAndWait(dialog, bar, from);
        const auto dragStart = Clock::now();
        double worst = 0;
        // The hand moves on whatever the dialog does; a dialog that is late gets the position
        // the hand has reached (the window system merges the moves it could not deliver).
        for (double elapsed = msSince(dragStart); elapsed < 1000.0; elapsed = msSince(dragStart)) {
            const auto t0 = Clock::now();
            bar->setValue(from + int((to - from) * elapsed / 1000.0));
            QCoreApplication::processEvents();
            worst = std::max(worst, msSince(t0));
            QThread::msleep(16);
        }
        const auto end = dragStart + std::chrono::milliseconds(1000);
        const Timing t = moveAndWait(dialog, bar, to, end);
        dragStall.push_back(worst);
        dragPicture.push_back(t.picture);
        dragExact.push_back(t.exact);
    }

    std::printf("file: %s, %d track bar positions, frame %dx%d\n", argv[1], maximum,
                dialog.PreviewBitmap().width(), dialog.PreviewBitmap().height());
    print("next frame (one step right), exact frame", forward);
    print("previous frame (one step left), exact frame", back);
    print("jump: the move blocks the dialog", jumpBlocked);
    print("jump: a picture on screen", jumpPicture);
    print("jump: the exact frame", jumpExact);
    print("drag: longest stall while dragging", dragStall);
    print("drag end: a picture on screen", dragPicture);
    print("drag end: the exact frame", dragExact);
    return 0;
}
