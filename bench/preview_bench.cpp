// Times the option dialog's frame preview on a given file: one-position moves of the track bar
// forward and back (next / previous frame) and jumps to arbitrary positions, each measured from
// the moment the bar moves until the frame is drawn into the preview.
//   mc_preview_bench <video file> [count]
// Prints the median and the worst time of each kind in milliseconds.

#include "options/TfrmOption.h"

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

struct Figures {
    double median, worst;
};

Figures summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return {median, ms.back()};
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
    auto* bar = dialog.findChild<QSlider*>("TrackBar1");
    if (!bar->isEnabled() || bar->maximum() < 4) {
        std::fprintf(stderr, "the file has too few frames to move through\n");
        return 1;
    }
    const int maximum = bar->maximum();
    using clock = std::chrono::steady_clock;
    auto timed = [&](int position) {
        const auto t0 = clock::now();
        bar->setValue(position);
        return std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    };

    std::mt19937 random(12345);
    std::vector<double> forward, back, jumps;
    // Steps start from a place inside a group of pictures, the way a user arrives there.
    const int start = maximum / 3;
    timed(start);
    for (int i = 0; i < count && bar->value() < maximum; ++i)
        forward.push_back(timed(bar->value() + 1));
    for (int i = 0; i < count && bar->value() > 0; ++i)
        back.push_back(timed(bar->value() - 1));
    std::uniform_int_distribution<int> anywhere(0, maximum);
    for (int i = 0; i < count; ++i) {
        int target = anywhere(random);
        if (std::abs(target - bar->value()) <= 1)
            target = (target + maximum / 2) % (maximum + 1);
        jumps.push_back(timed(target));
    }

    std::printf("file: %s, %d track bar positions, frame %dx%d\n", argv[1], maximum,
                dialog.PreviewBitmap().width(), dialog.PreviewBitmap().height());
    const struct {
        const char* name;
        std::vector<double>* ms;
    } rows[] = {{"next frame (one step right)", &forward},
                {"previous frame (one step left)", &back},
                {"jump to a position", &jumps}};
    for (const auto& r : rows) {
        const Figures f = summarise(*r.ms);
        std::printf("%-32s n=%3zu  median %7.2f ms  worst %7.2f ms\n", r.name, r.ms->size(),
                    f.median, f.worst);
    }
    return 0;
}
