#include "PreviewDecoder.h"

#include "FFDecoder.h"

#include <QMetaObject>

namespace mc {

PreviewRequest::Kind RequestKindFor(int position, int lastPosition, bool busy) {
    if (!busy && position == lastPosition + 1)
        return PreviewRequest::Kind::Next;
    if (!busy && position == lastPosition - 1)
        return PreviewRequest::Kind::Previous;
    return PreviewRequest::Kind::Exact;
}

namespace {

QImage pictureOf(const engine::FFDecoder& decoder) {
    engine::TBitmap32 bmp;
    if (!decoder.CopyToBitmap(bmp))
        return {};
    return QImage(bmp.Pixels.data(), bmp.Width, bmp.Height, bmp.Stride, QImage::Format_RGB32)
        .copy();
}

} // namespace

PreviewDecoder::PreviewDecoder(QObject* parent) : QObject(parent) {
    qRegisterMetaType<mc::PreviewFrame>();
    m_thread = std::thread([this] { run(); });
}

PreviewDecoder::~PreviewDecoder() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        m_queue.Clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

int PreviewDecoder::Open(const std::string& path) {
    int dropped = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        while (m_queue.Take())
            ++dropped;
        m_path = path;
        m_pathGeneration = ++m_generation;
    }
    m_outstanding -= dropped;
    return m_generation;
}

int PreviewDecoder::Request(PreviewRequest::Kind kind, int64_t target, int steps) {
    PreviewRequest r;
    r.kind = kind;
    r.target = target;
    r.steps = steps;
    r.serial = ++m_serial;
    int dropped = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        dropped = m_queue.Push(r);
    }
    m_wake.notify_one();
    // Replaced or merged wishes will never be answered on their own; the new one takes their
    // place in the count.
    m_outstanding += 1 - dropped;
    return r.serial;
}

void PreviewDecoder::deliver(PreviewFrame frame) {
    // Runs on the decoding thread: the result travels to this object's thread, where the count
    // of outstanding wishes is kept. When this object is gone, the call is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, frame] {
            if (frame.final)
                --m_outstanding;
            if (frame.generation == m_generation)
                emit frameReady(frame);
        },
        Qt::QueuedConnection);
}

void PreviewDecoder::run() {
    engine::FFDecoder decoder;
    int openGeneration = 0;
    bool opened = false;
    for (;;) {
        PreviewRequest r;
        int generation = 0;
        std::string path;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [this] { return m_stop || m_queue.HasWaiting(); });
            if (m_stop)
                return;
            r = *m_queue.Take();
            generation = m_pathGeneration;
            path = m_path;
        }
        PreviewFrame result;
        result.serial = r.serial;
        result.generation = generation;
        if (generation != openGeneration) {
            // Stand where the dialog's preview starts: on the first frame.
            openGeneration = generation;
            opened = decoder.LoadFile(path) && decoder.Decode(-1);
        }
        if (!opened) {
            deliver(result);
            continue;
        }
        // Only a newer wish for a place of its own makes this one moot; steps wait their turn.
        auto newerWaits = [this] {
            std::lock_guard<std::mutex> hold(m_lock);
            return m_stop || m_queue.AbsoluteWaits();
        };
        bool shown = false;
        switch (r.kind) {
        case PreviewRequest::Kind::Next:
        case PreviewRequest::Kind::Previous: {
            // As many steps as there are frames; the frame reached is shown (none when not one
            // step could be made, as at the ends of the file).
            const bool forward = r.kind == PreviewRequest::Kind::Next;
            int moved = 0;
            while (moved < r.steps &&
                   (forward ? decoder.Decode(-1) : decoder.DecodePreviousFrame(-1)))
                ++moved;
            shown = moved > 0 || r.steps == 0;
            break;
        }
        case PreviewRequest::Kind::Exact:
        case PreviewRequest::Kind::Shown: {
            // The nearest decoded frame (the key frame after a seek) is shown at once while
            // the decoder walks on to the exact frame.
            auto quickPicture = [&] {
                PreviewFrame quick = result;
                quick.final = false;
                quick.image = pictureOf(decoder);
                quick.pts = decoder.FramePTS();
                if (!quick.image.isNull())
                    deliver(quick);
            };
            const engine::FrameStepper::Jump j = decoder.JumpTo(
                r.target, r.kind == PreviewRequest::Kind::Exact, quickPicture, newerWaits);
            shown = j == engine::FrameStepper::Jump::Reached;
            break;
        }
        }
        if (shown) {
            result.image = pictureOf(decoder);
            result.pts = decoder.FramePTS();
        }
        deliver(result);
    }
}

} // namespace mc
