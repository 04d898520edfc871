#pragma once
// Finds where the key frames of a file are, on a thread of its own, for the clip cutter's marks:
// a one-hour recording takes its packets to read, and the dialog keeps answering meanwhile.
//
// Each scan reads the file with a decoder of its own (FFDecoder::KeyFrameTimes, no decoding).
// The result arrives on the thread of this object through the scanned signal; a scan that was
// overtaken by a newer one, or stopped, delivers nothing.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mc {

class KeyFrameScanner : public QObject {
    Q_OBJECT
public:
    explicit KeyFrameScanner(QObject* parent = nullptr);
    /// Stops a scan under way and waits for its thread.
    ~KeyFrameScanner() override;

    /// Starts reading the key frames of the video of `path` (UTF-8; `forceFormat` the demuxer
    /// the file was opened with, empty when probed); a scan under way is stopped first. Returns
    /// the scan's serial, which its result carries.
    int Scan(const std::string& path, const std::string& forceFormat);
    /// Stops a scan under way; its result is not delivered.
    void Stop();
    /// Whether a scan has been started and its result not delivered yet.
    bool Busy() const { return m_busy; }

signals:
    /// The key frames of scan `serial`: decoder times (us), sorted. `complete` is false when the
    /// file could not be read to its end (the times found until then).
    void scanned(int serial, const std::vector<int64_t>& times, bool complete);

private:
    void join();

    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop; // of the scan under way
    int m_serial = 0;
    bool m_busy = false;
};

} // namespace mc
