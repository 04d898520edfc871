#pragma once
// The clip cutter's frame decoding on a thread of its own, so that the option dialog keeps
// answering while the user drags the track bar or holds an arrow key.
//
// It reads the file with a decoder of its own (the main window's decoder stays the main window's
// and only gives the first frame). The user-interface thread hands it wishes (PreviewRequest);
// steps queue up and add, a jump drops the wishes before it, and a jump that is overtaken by a
// newer jump stops between two frames. A jump not answered from the frames at hand delivers the
// nearest decoded frame at once (marked as not exact: the key frame it starts from, or the last
// frame decoded when the target lies ahead in the same group of pictures) and then the exact
// frame. Every wish ends with exactly one final result,
// with or without a picture, so the dialog can tell when the preview has caught up. Results
// arrive on the thread of this object through the frameReady signal.

#include "PreviewQueue.h"

#include <QImage>
#include <QObject>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace mc {

/// One picture (or the end of a wish without one) from the preview decoder.
struct PreviewFrame {
    int serial = 0;     ///< the wish it answers
    int generation = 0; ///< the file it comes from (see Open)
    bool final = true;  ///< the wish is done; false for the quick picture of a jump
    QImage image;       ///< null when the wish gave no frame
    int64_t pts = 0;    ///< decoder time of the frame
};

class PreviewDecoder : public QObject {
    Q_OBJECT
public:
    explicit PreviewDecoder(QObject* parent = nullptr);
    /// Stops the thread; results still on their way are dropped.
    ~PreviewDecoder() override;

    /// Switches to `path` (UTF-8); the file is opened, and its first frame decoded, when the
    /// first wish for it is handled, so that the decoder then stands where the dialog's preview
    /// starts. Drops waiting wishes. Returns the new generation number.
    int Open(const std::string& path);
    /// Queues a wish for the current file (see PreviewQueue: steps add up, a jump replaces what
    /// waits). Returns its serial; a merged step takes the serial of the newest.
    int Request(PreviewRequest::Kind kind, int64_t target = 0, int steps = 1);
    /// Wishes handed over whose final result has not been delivered yet.
    int Outstanding() const { return m_outstanding; }
    int Generation() const { return m_generation; }

signals:
    void frameReady(const mc::PreviewFrame& frame);

private:
    void run();
    void deliver(PreviewFrame frame);

    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    PreviewQueue m_queue;     // guarded by m_lock
    std::string m_path;       // guarded by m_lock
    int m_pathGeneration = 0; // guarded by m_lock
    bool m_stop = false;      // guarded by m_lock

    // User-interface thread only.
    int m_serial = 0;
    int m_generation = 0;
    int m_outstanding = 0;
};

} // namespace mc

Q_DECLARE_METATYPE(mc::PreviewFrame)
