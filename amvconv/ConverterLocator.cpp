/*
 * Looks for ffmpeg first beside the program and then along the PATH value, so a copy in the
 * program's folder wins over an installed one.
 */
#include "ConverterLocator.h"

#include <QDir>
#include <QFileInfo>

namespace amv {

namespace {

bool isExecutableFile(const QString& path) {
    // Both tests are needed: a folder named ffmpeg usually has its execute bit set too, and
    // isFile() rules it out.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString findConverter(const QString& programDir, const QString& pathVariable) {
    const QString name = QStringLiteral("ffmpeg");
    if (!programDir.isEmpty()) {
        const QString beside = QDir(programDir).absoluteFilePath(name);
        if (isExecutableFile(beside))
            return beside;
    }
    for (const QString& folder : pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // A relative PATH entry would depend on the current folder; only absolute ones count.
        if (QDir::isRelativePath(folder))
            continue;
        const QString candidate = QDir(folder).absoluteFilePath(name);
        if (isExecutableFile(candidate))
            return QDir::cleanPath(candidate);
    }
    return {};
}

} // namespace amv
