#pragma once
// Texts of the job list's cells. Pure functions, no widgets.

#include <QString>
#include <cstdint>

namespace mc::app {

/// "时长" of a new row: the probed duration in whole seconds, "N/A" when it is not above 0
/// (kNoTime included).
QString SourceDurationText(int64_t durationUs);

/// "原文件大小": below 1 MiB in units of 1024 with " kB", else in units of 1 MiB with " MB".
QString SourceSizeText(int64_t bytes);

/// "进度": CurrentDuration * 100 / TotalDuration with "%" (not capped), "N/A" without a total.
QString ProgressText(int64_t currentDurationUs, int64_t totalDurationUs);

/// "FPS": the value when above 0; otherwise the previous text stays.
QString FpsText(int fps, const QString& previous);

/// "新文件时长": whole seconds encoded so far.
QString OutputDurationText(int64_t currentDurationUs);

/// "新文件大小": below 1 MiB in units of 1024 with " KB", else in units of 1 MiB with " MB".
QString OutputSizeText(int64_t bytes);

} // namespace mc::app
