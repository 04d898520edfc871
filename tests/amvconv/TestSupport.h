#pragma once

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

// Helpers of the amvconv tests: media made with the ffmpeg program, probing results with
// ffprobe, fake converters, and waiting on the event loop.
namespace amvtest {

// Runs a program with arguments, returns its exit code (-1 when it could not run) and, when
// output is given, its standard output.
int runProgram(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

// Writes a 1 s test clip (176x144, 10 fps, MPEG-4 video and, withAudio, AAC audio) to path.
bool makeClip(const QString& path, bool withAudio = true);

// The "key=value" lines ffprobe gives for the entries of every stream of a file, such as
// "codec_name=amv". Empty when ffprobe fails.
QStringList probeStreams(const QString& path);

// Writes an executable shell script to path that stands in for the ffmpeg program: it appends
// "start <source>" and "end <source>" to logPath, writes "converted" to its last argument after
// delaySeconds, and fails (exit 1) for a source whose name contains "bad".
// With outputFirst, the output file is written before the delay.
bool writeFakeConverter(const QString& path, const QString& logPath, double delaySeconds,
                        bool outputFirst = false);

// Processes events until condition holds or timeoutMs passed; returns the condition.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

QByteArray readAll(const QString& path);
bool writeFile(const QString& path, const QByteArray& data);

} // namespace amvtest
