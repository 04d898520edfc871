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
#include <string>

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

class OpenedSource {
public:
    /// Takes `context` (opened from `path` with the demuxer `forceFormat`, empty when probed,
    /// and the demuxer options `formatOptions`; nothing read from it after the probe). `stamp`
    /// was taken before the file was opened.
    OpenedSource(AVFormatContext* context, std::string path, std::string forceFormat,
                 OptionList formatOptions, const FileStamp& stamp);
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
    /// Hands the open file over; the caller closes it (avformat_close_input).
    AVFormatContext* Release();

private:
    AVFormatContext* m_context;
    std::string m_path, m_forceFormat;
    OptionList m_formatOptions;
    FileStamp m_stamp;
};

} // namespace mc::engine
