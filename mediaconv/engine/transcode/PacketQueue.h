#pragma once
// PacketQueue: the bounded queue of demuxed packets between the demux thread (the one writer)
// and the task thread (the one reader). See Pipeline.h.

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace mc::engine {

class PacketQueue {
public:
    explicit PacketQueue(size_t capacity) : m_capacity(capacity) {}
    ~PacketQueue() { clear(); }

    enum class Push { Pushed, Aborted, Held };
    /// Blocks while full, and once blocked, until the reader has taken half of the queue: the
    /// two threads then hand over in batches instead of waking each other for every packet
    /// while the reader is the slower one. Aborted when the queue was aborted (the packet is then
    /// freed); Held when the queue is full and held (hold()): the caller keeps the packet and tries
    /// again.
    Push push(AVPacket* pkt) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notFull.wait(lock, [&] { return m_aborted || m_held || m_items.size() < m_capacity; });
        if (m_aborted) {
            av_packet_free(&pkt);
            return Push::Aborted;
        }
        if (m_items.size() >= m_capacity)
            return Push::Held;
        m_items.push_back(pkt);
        // The reader waits only on an empty queue; it is woken once, when half of it is filled.
        if (m_readerWaiting && m_items.size() >= refill()) {
            m_readerWaiting = false;
            m_notEmpty.notify_one();
        }
        return Push::Pushed;
    }
    /// While held, neither side waits on the queue: push() on a full queue returns Held and
    /// pop() on an empty one returns nullptr with `held` set, so both threads can go to their
    /// pause points.
    void hold(bool on) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = on;
        m_notFull.notify_all();
        m_notEmpty.notify_all();
    }
    /// Marks the end of the input; pop() returns nullptr once the queue is empty.
    void finish(int status) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_status = status;
        m_notEmpty.notify_all();
    }
    /// Blocks until a packet or the end; nullptr at the end (see status()), or with `held` set
    /// when the queue is empty and held. Once it has found the queue empty it waits until the
    /// writer has filled half of it (or finished, aborted or held it): where the reader is the
    /// quicker side (a stream copy), the threads then hand over in batches, as on the writer's
    /// side. The caller owns the packet.
    AVPacket* pop(bool& held) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_items.empty() && !m_aborted && !m_finished && !m_held) {
            m_readerWaiting = true;
            m_notEmpty.wait(lock, [&] {
                return m_aborted || m_finished || m_held || m_items.size() >= refill();
            });
            m_readerWaiting = false;
        }
        held = false;
        if (m_items.empty()) {
            held = m_held && !m_aborted && !m_finished;
            return nullptr;
        }
        AVPacket* pkt = m_items.front();
        m_items.pop_front();
        // The writer waits only on a full queue; it is woken once, when half of it is taken.
        if (m_items.size() == m_capacity / 2)
            m_notFull.notify_one();
        return pkt;
    }
    /// Wakes both sides for good: push() refuses, pop() gives nullptr once empty.
    void abort() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
        m_notFull.notify_all();
        m_notEmpty.notify_all();
    }
    /// The status finish() was given: 0 at a clean end, an AVERROR after a read error.
    int status() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_status;
    }
    bool aborted() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_aborted;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (AVPacket* p : m_items)
            av_packet_free(&p);
        m_items.clear();
    }

private:
    size_t refill() const { return std::max<size_t>(1, m_capacity / 2); }

    mutable std::mutex m_mutex;
    std::condition_variable m_notFull, m_notEmpty;
    std::deque<AVPacket*> m_items;
    size_t m_capacity;
    bool m_finished = false, m_aborted = false, m_held = false;
    bool m_readerWaiting = false; // pop() waits for the queue to fill to refill()
    int m_status = 0;
};

} // namespace mc::engine
