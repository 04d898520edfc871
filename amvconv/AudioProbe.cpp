/*
 * Asks ffprobe whether a source has sound, so that the caller can decide about adding a silent
 * track. The argument list is built so that any text on standard output means an audio stream;
 * probeAudio collects that text while polling for cancel and timeout, then audioPresenceFrom
 * judges it together with the exit state.
 */
#include "AudioProbe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace amv {

QString findProbeBeside(const QString& ffmpegPath) {
    if (ffmpegPath.isEmpty())
        return {};
    const QFileInfo probe(QFileInfo(ffmpegPath).dir(), QStringLiteral("ffprobe"));
    return probe.isFile() && probe.isExecutable() ? probe.absoluteFilePath() : QString();
}

QStringList audioProbeArguments(const QString& sourcePath) {
    // csv=p=0 drops the section name, leaving bare indexes: audio in stream 1 prints "1", a silent
    // video prints nothing.
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-select_streams"),
            QStringLiteral("a"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=index"),
            QStringLiteral("-of"),
            QStringLiteral("csv=p=0"),
            QStringLiteral("-i"),
            sourcePath};
}

AudioPresence audioPresenceFrom(bool normalExit, int exitCode, const QByteArray& output) {
    if (!normalExit || exitCode != 0)
        return AudioPresence::Unknown;
    // Trimming makes a lone line break count as no stream.
    return output.trimmed().isEmpty() ? AudioPresence::NoAudio : AudioPresence::HasAudio;
}

AudioPresence probeAudio(const QString& ffprobePath, const QString& sourcePath,
                         const std::function<bool()>& cancelled, int timeoutMs) {
    // A cancel that came before the start, or while ffprobe ran, is an answer nobody waits for.
    if (ffprobePath.isEmpty() || cancelled())
        return AudioPresence::Unknown;
    QProcess process;
    process.setProgram(ffprobePath);
    process.setArguments(audioProbeArguments(sourcePath));
    process.setStandardInputFile(QProcess::nullDevice());
    // Merged channels would let an error message pass for a stream line.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(-1))
        return AudioPresence::Unknown;
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray output;
    while (!process.waitForFinished(100)) {
        output += process.readAllStandardOutput();
        process.readAllStandardError(); // only the lines on standard output count
        // waitForFinished also returns false for a process that has already ended, so the state
        // tells that apart from a timeout.
        if (process.state() == QProcess::NotRunning)
            break;
        if (cancelled() || deadline.hasExpired()) {
            process.kill();
            // Wait for the killed process to end before its QProcess is destroyed.
            process.waitForFinished(-1);
            return AudioPresence::Unknown;
        }
    }
    // Picks up what arrived during the last wait.
    output += process.readAllStandardOutput();
    if (cancelled())
        return AudioPresence::Unknown;
    return audioPresenceFrom(process.exitStatus() == QProcess::NormalExit, process.exitCode(),
                             output);
}

} // namespace amv
