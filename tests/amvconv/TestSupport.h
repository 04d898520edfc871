#pragma once

#include "QtTestSupport.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Readable values in failure messages of the tests.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& data, std::ostream* os) {
    *os << '"' << data.toStdString() << '"';
}

// Helpers of the amvconv tests: their source clip, fake converters, and waiting on the event
// loop. Files, clips, programs and probes otherwise come from the shared test support
// (TestMedia.h, RunProgram.h, QtTestSupport.h).
namespace amvtest {

// Writes the clip these tests convert to path: 1 s, 176x144 at 10 fps (testsrc), MPEG-4 video
// and, withAudio, AAC audio at 22050 Hz.
bool makeClip(const QString& path, bool withAudio = true);

// Writes an executable shell script to path that stands in for the ffmpeg program: it appends
// "start <source>" and "end <source>" to logPath, writes "converted" to its last argument after
// delaySeconds, and fails (exit 1) for a source whose name contains "bad".
// With outputFirst, the output file is written before the delay.
bool writeFakeConverter(const QString& path, const QString& logPath, double delaySeconds,
                        bool outputFirst = false);

// Processes events until condition holds or timeoutMs passed; returns the condition.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

} // namespace amvtest
