#include "TExtractThread.h"

#include "AmvArguments.h"
#include "AmvTexts.h"
#include "AudioProbe.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

std::atomic<int> RunningCount{0};

namespace {

// How much of the converter's output is kept for the log of a failed conversion.
constexpr int kLogTail = 4096;

void logFailure(const QString& filePath, const QString& reason) {
    std::fprintf(stderr, "amvconv: converting %s failed: %s\n", qUtf8Printable(filePath),
                 qUtf8Printable(reason));
}

} // namespace

TExtractThread::TExtractThread(QString ffmpegPath, QString filePath, int listItem, QString sizeText,
                               QObject* parent)
    : QThread(parent), FFmpegPath(std::move(ffmpegPath)), FilePath(std::move(filePath)),
      ListItem(listItem), SizeText(std::move(sizeText)) {}

TExtractThread::~TExtractThread() {
    cancel();
    wait();
}

void TExtractThread::sizeBoxDismissed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boxDismissed = true;
    m_wake.notify_all();
}

void TExtractThread::cancel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_wake.notify_all();
}

void TExtractThread::run() {
    emit statusChanged(ListItem, amv::kStatusConverting, {});
    emit sizeBoxRequested(this);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_boxDismissed || m_cancelled; });
    }

    const bool succeeded = !m_cancelled && convert();
    if (succeeded)
        emit statusChanged(ListItem, amv::kStatusDone, amv::amvOutputPath(FilePath));
    else
        emit statusChanged(ListItem, amv::kStatusFailed, {});

    const bool last = RunningCount.fetch_sub(1) == 1;
    emit conversionEnded(ListItem, succeeded, last);
}

bool TExtractThread::convert() {
    if (FFmpegPath.isEmpty()) {
        logFailure(FilePath, QStringLiteral("no ffmpeg program next to amvconv or on the PATH"));
        return false;
    }
    const QString output = amv::amvOutputPath(FilePath);
    // What was at the output path before, so that a failed run removes only a file it wrote.
    const QFileInfo before(output);
    const bool existed = before.exists();
    const QDateTime modified = before.lastModified();
    const qint64 size = before.size();
    auto removeBrokenOutput = [&]() {
        const QFileInfo after(output);
        if (after.isFile() &&
            (!existed || after.lastModified() != modified || after.size() != size))
            QFile::remove(output);
    };

    // A source without sound gets a silent track; when ffprobe cannot tell, the plain line is
    // used and ffmpeg reports what is wrong.
    const amv::AudioPresence audio = amv::probeAudio(amv::findProbeBeside(FFmpegPath), FilePath,
                                                     [this] { return m_cancelled.load(); });
    if (m_cancelled)
        return false;

    QProcess process;
    process.setProgram(FFmpegPath);
    process.setArguments(
        amv::amvArguments(FilePath, SizeText, audio == amv::AudioPresence::NoAudio));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(-1)) {
        logFailure(
            FilePath,
            QStringLiteral("%1 could not be started: %2").arg(FFmpegPath, process.errorString()));
        return false;
    }

    QByteArray tail;
    auto keepTail = [&tail, &process]() {
        tail += process.readAll();
        if (tail.size() > kLogTail)
            tail = tail.right(kLogTail);
    };
    // Wait in short steps so that a cancel (the window closing) is noticed.
    while (!process.waitForFinished(100)) {
        keepTail();
        if (process.state() == QProcess::NotRunning)
            break;
        if (m_cancelled) {
            process.kill();
            process.waitForFinished(-1);
            // The converter was stopped half-way: what it wrote is not a playable file.
            removeBrokenOutput();
            return false;
        }
    }
    keepTail();

    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The last lines name the reason; the ones before are ffmpeg's banner and progress.
        const QStringList lines =
            QString::fromLocal8Bit(tail).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        logFailure(FilePath, QStringLiteral("ffmpeg ended with code %1\n%2")
                                 .arg(process.exitCode())
                                 .arg(lines.mid(qMax(0, lines.size() - 4)).join('\n')));
        // A converter that fails after creating its output leaves a file no player can read.
        removeBrokenOutput();
        return false;
    }
    return true;
}
