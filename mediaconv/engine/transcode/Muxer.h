#pragma once
// Muxer: the mux stage of a run (see Pipeline.h). It owns the output: the muxer's context and
// its file (OutputGuard), the header (written once every stream is ready; until then packets
// wait in each stream's mux queue, limited as -max_muxing_queue_size limits it), the time-stamp
// repair before each packet goes to libavformat, the trailer, and the decision to keep or
// delete the file at the end.
//
// Task thread only.

#include "OutputGuard.h"
#include "RunContext.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <deque>
#include <string>
#include <vector>

namespace mc::engine {

/// The mux state of one output stream.
struct MuxStream {
    AVStream* st = nullptr;
    bool ready = false;           // its parameters are final (the encoder is open)
    AVRational timeBase{0, 1};    // of the packets it is given
    bool takesStreamBase = false; // after the header, timeBase becomes the stream's own
    std::deque<AVPacket*> queue;  // packets that came before the header
    size_t queueBytes = 0;
    int maxQueue = 128;
    int64_t lastDts = AV_NOPTS_VALUE;
    int64_t endUs = 0; // end of the last packet written, microseconds

    MuxStream() = default;
    MuxStream(const MuxStream&) = delete;
    MuxStream& operator=(const MuxStream&) = delete;
    ~MuxStream();
};

class Muxer {
public:
    explicit Muxer(RunContext& ctx) : m_ctx(ctx) {}
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    /// Makes the muxer's context for ctx.out and checks what can be checked before the streams
    /// exist: the format is not refused, -to is not before -ss, the output is not the input.
    /// Completes ctx.out's length and muxer option fields. False with ctx.error set.
    bool open();
    /// The output format; valid after open().
    const AVOutputFormat* format() const { return m_oc->oformat; }
    /// A new output stream (index ctx.outputs.size() at the call) whose mux queue holds at most
    /// `maxQueue` packets before the header; null when libavformat cannot make one.
    AVStream* addStream(int maxQueue);
    /// After the streams: metadata and chapters from the input `ic` (whose times are moved by
    /// `tsOffsetUs`), the output file, and the expected length for the progress figures. False
    /// with ctx.error set.
    bool openFile(const AVFormatContext* ic, int64_t tsOffsetUs);
    /// Output stream `output`'s parameters are final and its packets come in `timeBase`; writes
    /// the header once every stream is ready. With `takeStreamBase`, the packets come in the
    /// muxer stream's own time base once the header is written, unless some were queued before
    /// it (as the ffmpeg program times a copied stream): ask timeBase() for each packet. False
    /// with ctx.error set when the header fails.
    bool streamReady(int output, AVRational timeBase, bool takeStreamBase = false);
    /// The time base the packets of `output` are to come in (see streamReady()).
    AVRational timeBase(int output) const { return m_streams[size_t(output)]->timeBase; }
    /// Writes the header if every stream is ready and it is not written yet; true when nothing
    /// was to be done. False with ctx.error set when it fails.
    bool writeHeader();
    bool headerWritten() const { return m_headerWritten; }
    /// One packet of a ready stream, in the time base it gave streamReady(): queued until the
    /// header is written, then its times repaired (dts strictly rising) and interleaved. The
    /// caller keeps `pkt` (its data may be taken). False with ctx.error set when the queue
    /// overflows or libavformat fails.
    bool write(int output, AVPacket* pkt);
    /// True once the output has reached -fs.
    bool sizeReached() const;
    /// Writes the trailer. False with ctx.error set.
    bool writeTrailer();
    /// Closes the file and keeps it (Commit) when the run went well or was `stopped` and a
    /// packet was written; otherwise deletes it. False with ctx.error set (also when nothing was
    /// written and the run was not stopped).
    bool close(bool stopped);
    /// Closes and deletes the file unless it was committed (OutputGuard::Discard).
    void discard() { m_output.Discard(); }
    /// Microseconds of output written (the end of the latest packet of any stream).
    int64_t convertedUs() const;
    /// Bytes written so far, 0 before the file is open.
    int64_t bytesWritten() const;
    /// The expected length (microseconds, 0 unknown) for the progress figures.
    int64_t expectedUs() const { return m_totalUs; }
    /// Keeps a problem when the source ended clearly before the length it declares.
    void checkConvertedLength();
    /// Where the output was kept when that is not ctx.out.fileName, and why (close()).
    const std::string& keptName() const { return m_keptName; }
    const std::string& keptNote() const { return m_keptNote; }

private:
    bool mux(MuxStream& m, int output, AVPacket* pkt);
    bool prepareFile();
    void copyChapters(const AVFormatContext* ic, int64_t tsOffsetUs);
    std::string nothingWrittenReason() const;

    RunContext& m_ctx;
    OutputGuard m_output;
    AVFormatContext* m_oc = nullptr; // owned by m_output
    const AVFormatContext* m_ic = nullptr;
    std::vector<std::unique_ptr<MuxStream>> m_streams;
    int64_t m_packetsWritten = 0; // packets of all streams handed to libavformat
    bool m_headerWritten = false;
    int64_t m_totalUs = 0;
    std::string m_keptName, m_keptNote;
};

} // namespace mc::engine
