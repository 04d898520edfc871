/*
 * Gives the amvconv tests a small clip, a scripted converter and a wait that keeps Qt events
 * flowing. The first two build on the shared mc::test helpers.
 */
#include "TestSupport.h"

#include "TestMedia.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace amvtest {

bool makeClip(const QString& path, bool withAudio) {
    return mc::test::makeClip(path.toStdString(), 176, 144, "10", 1.0, withAudio,
                              {"-c:v", "mpeg4", "-c:a", "aac"}, "testsrc", 22050);
}

bool writeFakeConverter(const QString& path, const QString& logPath, double delaySeconds,
                        bool outputFirst) {
    const QString write = QStringLiteral("echo converted > \"$last\"\n");
    // The second argument is taken as the source and the last as the output. A "bad" source exits
    // before either write. All values go in through one arg call, so a % in logPath is not read as
    // a placeholder.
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
    if (!mc::test::writeFile(path, script.toUtf8()))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace amvtest
