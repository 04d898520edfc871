#pragma once

#include <QString>

namespace amv {

// Finds the ffmpeg program amvconv runs: "ffmpeg" in programDir (the folder of amvconv's own
// executable) when it is an executable file there, otherwise the first executable "ffmpeg" in
// the folders of pathVariable (a PATH value, folders separated by ':'; empty entries are skipped,
// never taken as the current folder). Returns the absolute path, or an empty string when none
// is found. Writes nothing.
QString findConverter(const QString& programDir, const QString& pathVariable);

} // namespace amv
