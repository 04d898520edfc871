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
    bool dropped = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        dropped = m_queue.HasWaiting();
        m_queue.Clear();
        m_path = path;
        m_pathGeneration = ++m_generation;
    }
    if (dropped)
        --m_outstanding;
    return m_generation;
}

int PreviewDecoder::Request(PreviewRequest::Kind kind, int64_t target) {
    PreviewRequest r;
    r.kind = kind;
    r.target = target;
    r.serial = ++m_serial;
    bool replaced = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        replaced = m_queue.HasWaiting();
        m_queue.Push(r);
    }
    m_wake.notify_one();
    // A replaced wish will never be answered; the new one takes its place in the count.
    if (!replaced)
        ++m_outstanding;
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
        auto newerWaits = [this] {
            std::lock_guard<std::mutex> hold(m_lock);
            return m_stop || m_queue.HasWaiting();
        };
        bool shown = false;
        switch (r.kind) {
        case PreviewRequest::Kind::Next:
            shown = decoder.Decode(-1);
            break;
        case PreviewRequest::Kind::Previous:
            shown = decoder.DecodePreviousFrame(-1);
            break;
        case PreviewRequest::Kind::Exact: {
            if (!decoder.Seek(r.target, 0) && !decoder.Seek(r.target, engine::sfBackward) &&
                !decoder.Seek(r.target, engine::sfAny))
                break;
            bool first = true;
            bool overtaken = false;
            while (decoder.Decode(-1)) {
                shown = true;
                if (r.target <= 0 || decoder.FramePTS() >= r.target)
                    break;
                if (first) {
                    // The key frame the walk starts from: a picture near the target at once.
                    first = false;
                    PreviewFrame quick = result;
                    quick.final = false;
                    quick.image = pictureOf(decoder);
                    quick.pts = decoder.FramePTS();
                    if (!quick.image.isNull())
                        deliver(quick);
                }
                if (newerWaits()) {
                    overtaken = true;
                    break;
                }
            }
            if (overtaken)
                shown = false;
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
