#include "RowTexts.h"

#include <QCoreApplication>

namespace mc::app {

namespace {
constexpr int64_t kMiB = 1048576;

QString sizeText(int64_t bytes, const QString& smallUnit) {
    if (bytes < kMiB)
        return QString::number(bytes / 1024) + smallUnit;
    return QString::number(bytes / kMiB) + QStringLiteral(" MB");
}
} // namespace

QString SourceDurationText(int64_t durationUs) {
    if (durationUs <= 0)
        return QStringLiteral("N/A");
    return QString::number(durationUs / 1000000);
}

QString SourceSizeText(int64_t bytes) {
    return sizeText(bytes, QCoreApplication::translate("mc::app::RowTexts", " kB"));
}

QString ProgressText(int64_t currentDurationUs, int64_t totalDurationUs) {
    if (totalDurationUs <= 0)
        return QStringLiteral("N/A");
    // 64-bit arithmetic as the encoder reports it; a current time past the total shows above 100.
    if (currentDurationUs < 0)
        currentDurationUs = 0;
    return QString::number(currentDurationUs * 100 / totalDurationUs) + QLatin1Char('%');
}

QString FpsText(int fps, const QString& previous) {
    return fps > 0 ? QString::number(fps) : previous;
}

QString OutputDurationText(int64_t currentDurationUs) {
    return QString::number(currentDurationUs / 1000000);
}

QString OutputSizeText(int64_t bytes) {
    // The design's unit in the program's own language; a translation may spell both columns
    // alike.
    return sizeText(bytes, QCoreApplication::translate("mc::app::RowTexts", " KB"));
}

} // namespace mc::app
