#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace amv {

// Whether a source has a sound track, as ffprobe answers.
enum class AudioPresence {
    HasAudio, // at least one audio stream
    NoAudio,  // ffprobe read the file and found no audio stream
    Unknown   // no ffprobe, or it could not read the file: convert as if there were sound
};

// The ffprobe program beside the ffmpeg program at ffmpegPath (same folder), or an empty string
// when there is no executable file of that name there.
QString findProbeBeside(const QString& ffmpegPath);

// The argument list that makes ffprobe print one line for every audio stream of sourcePath and
// nothing else. The path is one element, read as a file name, never as an option.
QStringList audioProbeArguments(const QString& sourcePath);

// The answer of ffprobe run with audioProbeArguments: a normal exit with code 0 and at least one
// non-empty line is HasAudio, with no such line NoAudio; any other end is Unknown.
AudioPresence audioPresenceFrom(bool normalExit, int exitCode, const QByteArray& output);

// Runs ffprobePath on sourcePath and reads its answer. Waits at most timeoutMs, and gives up at
// once when cancelled() turns true (checked before the start, every 100 ms and at the end);
// both end as Unknown. An empty ffprobePath, or a cancel already set, is Unknown at once,
// without starting ffprobe.
AudioPresence probeAudio(const QString& ffprobePath, const QString& sourcePath,
                         const std::function<bool()>& cancelled, int timeoutMs = 30000);

} // namespace amv
