#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace amvtest {

int runProgram(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool makeClip(const QString& path, bool withAudio) {
    QStringList args = {
        "-hide_banner", "-loglevel", "error", "-y",
        "-f",           "lavfi",     "-i",    "testsrc=size=176x144:rate=10:duration=1"};
    if (withAudio)
        args << "-f"
             << "lavfi"
             << "-i"
             << "sine=frequency=440:sample_rate=22050:duration=1"
             << "-c:a"
             << "aac"
             << "-shortest";
    args << "-c:v"
         << "mpeg4" << path;
    return runProgram(QStringLiteral("ffmpeg"), args) == 0;
}

QStringList probeStreams(const QString& path) {
    QByteArray out;
    if (runProgram(QStringLiteral("ffprobe"),
                   {"-v", "error", "-show_entries",
                    "stream=codec_type,codec_name,width,height,channels,sample_rate", "-of",
                    "default=noprint_wrappers=1", path},
                   &out) != 0)
        return {};
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool writeFakeConverter(const QString& path, const QString& logPath, double delaySeconds,
                        bool outputFirst) {
    const QString write = QStringLiteral("echo converted > \"$last\"\n");
    const QString script =
        QStringLiteral("#!/bin/sh\n"
                       "for a; do last=$a; done\n"
                       "echo \"start $2\" >> '%1'\n"
                       "case \"$2\" in *bad*) echo \"end $2\" >> '%1'; exit 1;; esac\n"
                       "%2"
                       "sleep %3\n"
                       "%4"
                       "echo \"end $2\" >> '%1'\n")
            .arg(logPath, outputFirst ? write : QString(), QString::number(delaySeconds),
                 outputFirst ? QString() : write);
    if (!writeFile(path, script.toUtf8()))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace amvtest
