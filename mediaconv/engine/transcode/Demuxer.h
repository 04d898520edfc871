#pragma once
// Demuxer: the input stage of a run (see Pipeline.h). It opens the source (or takes the open
// handed over from the probe), seeks for -ss, reads packets on the demux thread into the packet
// queue, and hands them to the task thread with the input's time-stamp offset applied.
//
// Threads: open(), take(), start(), next(), release() and join() are called on the task thread.
// While the demux thread runs it is the only one that reads from the AVFormatContext or changes
// it; the task thread only looks at what open() found (context()), and asks for streams to be
// dropped through release().

#include "OpenedSource.h"
#include "PacketQueue.h"
#include "RunContext.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mc::engine {

class Demuxer {
public:
    explicit Demuxer(RunContext& ctx) : m_ctx(ctx) {}
    /// Ends the demux thread (join()) and closes the input.
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    /// The input opened before the run (Transcoder::SetOpenedInput); used by open() if it
    /// still fits.
    void setOpened(std::unique_ptr<OpenedSource> source) { m_opened = std::move(source); }
    /// Opens the input, completes ctx.in's seek and length fields, and seeks to the key frame at
    /// or before -ss. Every stream starts discarded (take() keeps one). False with ctx.error
    /// set on failure; false with ctx.error empty when ctx.stopRequested ended the open.
    bool open();
    /// The open input, for its stream parameters and metadata; the task thread may change
    /// stream parameters only before start(). Null before open().
    AVFormatContext* context() const { return m_ic; }
    /// The input's time-stamp offset (-itsoffset less the seek point), microseconds.
    int64_t tsOffsetUs() const { return m_tsOffsetUs; }
    /// Keeps source stream `index` (not discarded): its packets are read and handed on. Call
    /// before start().
    void take(int index);
    /// Starts the demux thread.
    void start();
    /// Instead of start(): next() reads on the calling thread itself. For a run that only
    /// copies, which has no work to overlap with the reading: it saves the hand-over between
    /// two threads for every packet. The pause point is then the task thread's alone.
    void readOnTaskThread() { m_onTaskThread = true; }
    /// Task thread: the next packet of a taken stream (the caller owns it), its times moved by
    /// tsOffsetUs(). Nullptr with `held` set when the queue is empty and held by a pause;
    /// nullptr with `held` clear at the end of the input or after a stop (see endStatus()).
    AVPacket* next(bool& held);
    /// 0 when the input ended cleanly, an AVERROR after a read error.
    int endStatus() const { return m_onTaskThread ? m_status : m_queue.status(); }
    /// Task thread: the packets of source stream `index` are no longer needed; the demux
    /// thread discards the stream before its next read.
    void release(int index);
    /// Ends the demux thread (sets ctx.demuxAbort, aborts the queue) and frees what it queued.
    /// Calling it again does nothing.
    void join();
    /// Holds or releases the packet queue (Transcoder::Pause, Resume, RequestStop).
    void hold(bool on) { m_queue.hold(on); }
    /// What the demux thread has read so far (any thread).
    int64_t packetsRead() const { return m_packetsRead; }
    int64_t bytesRead() const { return m_bytesRead; }

private:
    enum class Read { Packet, Skipped, Again, End };
    /// Reads one packet into `pkt`: Packet, one of a taken stream; Skipped, one of another
    /// stream (unreferenced); Again, nothing yet (try again later); End, the end of the input
    /// (`status` 0), a stop during Again (0) or a read error (`status` the AVERROR).
    Read readOne(AVPacket* pkt, int& status);
    AVPacket* readHere();
    static int interrupt(void* opaque);
    void loop();

    RunContext& m_ctx;
    std::unique_ptr<InterruptRelay> m_relay; // of a handed-over input; outlives m_ic
    AVFormatContext* m_ic = nullptr;
    std::unique_ptr<OpenedSource> m_opened; // the input as opened before the run, if handed over
    int64_t m_tsOffsetUs = 0;
    std::vector<bool> m_taken; // per source stream, read by the demux thread once it runs
    PacketQueue m_queue{32};
    std::thread m_thread;
    // Source streams that no unfinished output needs any more: the task thread adds them, the
    // demux thread (sole user of the AVFormatContext while it reads) marks them discarded.
    std::mutex m_releaseMutex;
    std::vector<int> m_released;
    std::atomic<bool> m_releasePending{false};
    std::atomic<int64_t> m_packetsRead{0}, m_bytesRead{0};
    bool m_onTaskThread = false;
    bool m_ended = false; // read on the task thread: the input has ended
    int m_status = 0;     // and how
};

} // namespace mc::engine
