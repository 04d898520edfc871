#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Conversions started and not yet ended, over the whole program. The window increments it for
// every dropped file; the worker of that file decrements it when its conversion has ended.
extern std::atomic<int> RunningCount;

// The worker of one dropped file: converts it to AMV with the ffmpeg program and reports the
// row's status. It never touches a widget: everything for the window is sent as a signal, and
// the window shows the size box and calls sizeBoxDismissed() when the user has closed it.
class TExtractThread : public QThread {
    Q_OBJECT
public:
    // ffmpegPath: the converter program (empty when none was found: the conversion fails).
    // filePath: the dropped file. listItem: the window's key of the file's row.
    // sizeText: the screen size chosen when the file was dropped, such as "176x144".
    TExtractThread(QString ffmpegPath, QString filePath, int listItem, QString sizeText,
                   QObject* parent = nullptr);
    ~TExtractThread() override;

    const QString FFmpegPath;
    const QString FilePath;
    const int ListItem;
    const QString SizeText;

    // The user has dismissed this worker's size box: the conversion may start.
    void sizeBoxDismissed();
    // Stops the worker as soon as possible (thread-safe): a running converter is killed, its
    // partial output removed, and the row ends failed.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

signals:
    // The row's status changed; newPath is the new file's path once the conversion succeeded.
    void statusChanged(int listItem, const QString& status, const QString& newPath);
    // The worker waits until the window has shown the size box and the user has closed it.
    void sizeBoxRequested(TExtractThread* worker);
    // The conversion has ended and RunningCount has been decremented; lastRunning tells
    // whether this decrement brought it to zero.
    void conversionEnded(int listItem, bool succeeded, bool lastRunning);

protected:
    void run() override; // the worker's body

private:
    bool convert();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_boxDismissed = false;
    std::atomic<bool> m_cancelled{false};
};
