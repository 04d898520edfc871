/*
 * Runs one scan at a time on a worker thread and queues its result to this object's thread. A stop
 * flag ends the reading, while the serial discards results already queued. The worker touches
 * neither m_serial nor m_busy, so they need no lock as long as Scan and Stop are called on this
 * object's thread.
 */
#include "KeyFrameScanner.h"

#include "FFDecoder.h"

#include <QMetaObject>

namespace mc {

KeyFrameScanner::KeyFrameScanner(QObject* parent) : QObject(parent) {}

KeyFrameScanner::~KeyFrameScanner() {
    Stop();
}

// Blocks until the worker returns; the flag is polled while key frames are read, but opening the
// file is waited out.
void KeyFrameScanner::join() {
    if (m_stop)
        m_stop->store(true);
    if (m_thread.joinable())
        m_thread.join();
    m_stop.reset();
}

void KeyFrameScanner::Stop() {
    join();
    ++m_serial; // a result already queued belongs to an older serial now
    m_busy = false;
}

int KeyFrameScanner::Scan(const std::string& path, const std::string& forceFormat) {
    join();
    const int serial = ++m_serial;
    m_busy = true;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_stop = stop;
    m_thread = std::thread([this, path, forceFormat, serial, stop] {
        engine::FFDecoder decoder;
        decoder.ForceFormat = forceFormat;
        std::vector<int64_t> times;
        bool complete = decoder.LoadFile(path) &&
                        decoder.KeyFrameTimes(times, -1, [&stop] { return stop->load(); });
        if (stop->load())
            return;
        // Handed to the user-interface thread; dropped by Qt when this object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, serial, times = std::move(times), complete] {
                // If scan 2 starts while the result of scan 1 is queued, 1 differs from 2 and
                // m_busy stays set.
                if (serial != m_serial)
                    return;
                m_busy = false;
                emit scanned(serial, times, complete);
            },
            Qt::QueuedConnection);
    });
    return serial;
}

} // namespace mc
