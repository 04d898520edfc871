#pragma once
// OpenedSource: a source file that is open and probed (demuxer chosen, stream information read)
// and has not been read from since. It carries one open of a source from where the file was
// first looked at (the decoder that showed it, the encoder task's probe) to the conversion, so
// that a source is opened and probed once: the conversion takes it when it was opened the way
// the conversion would open it and the file on disk is still the one that was opened.
//
// Not thread-safe; one owner at a time, which may pass it to another thread.

#include "TaskOptions.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

struct AVFormatContext;

namespace mc::engine {

/// Which file a path named at a moment: device, inode, size and modification time.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, mtimeSec = 0, mtimeNsec = 0;
    /// The stamp of what `path` names now; false (stamp unchanged) when it cannot be read.
    bool Take(const std::string& path);
    bool operator==(const FileStamp& o) const;
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

/// The interrupt callback a source is opened with. FFmpeg copies the callback of a format
/// context into the file's I/O layer when the file is opened, so setting another callback on
/// the context later does not reach the reads. A source that changes owner is therefore opened
/// with a relay, and each owner points the relay at its own callback (none: never interrupted).
/// The relay must outlive the open file.
class InterruptRelay {
public:
    explicit InterruptRelay(AVIOInterruptCB target = {nullptr, nullptr}) : m_target(target) {}
    InterruptRelay(const InterruptRelay&) = delete;
    InterruptRelay& operator=(const InterruptRelay&) = delete;

    /// The callback to open the file with.
    AVIOInterruptCB Callback() { return {&InterruptRelay::call, this}; }
    void SetTarget(AVIOInterruptCB target);

private:
    static int call(void* opaque);
    std::mutex m_mutex;
    AVIOInterruptCB m_target;
};

class OpenedSource {
public:
    /// Takes `context` (opened from `path` with the demuxer `forceFormat`, empty when probed,
    /// and the demuxer options `formatOptions`; nothing read from it after the probe). `stamp`
    /// was taken before the file was opened. `relay` is the interrupt relay the file was opened
    /// with (its target is cleared: a source waiting for its next owner is not interrupted).
    OpenedSource(AVFormatContext* context, std::string path, std::string forceFormat,
                 OptionList formatOptions, const FileStamp& stamp,
                 std::unique_ptr<InterruptRelay> relay);
    /// Closes the file unless it was released.
    ~OpenedSource();
    OpenedSource(const OpenedSource&) = delete;
    OpenedSource& operator=(const OpenedSource&) = delete;

    const std::string& Path() const { return m_path; }
    /// The open file (still owned by this object); nullptr after Release().
    AVFormatContext* Context() const { return m_context; }
    /// True when the file was opened as `in` asks (same path, forced demuxer and demuxer
    /// options) and the path still names the same, unchanged file.
    bool Fits(const InputSpec& in) const;
    /// Bytes read from the file by the probe: about what keeping it open holds in memory.
    int64_t BytesHeld() const;
    /// Hands the open file over with its interrupt relay, which now calls `interrupt`; the
    /// caller closes the file (avformat_close_input) before it lets the relay go.
    AVFormatContext* Release(AVIOInterruptCB interrupt, std::unique_ptr<InterruptRelay>& relay);

private:
    AVFormatContext* m_context;
    std::string m_path, m_forceFormat;
    OptionList m_formatOptions;
    FileStamp m_stamp;
    std::unique_ptr<InterruptRelay> m_relay; // outlives m_context: destroyed after it is closed
};

} // namespace mc::engine
