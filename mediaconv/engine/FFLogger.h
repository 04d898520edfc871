#pragma once
// FFLogger: takes every log message of the FFmpeg libraries (one log callback for the whole
// process, called on whichever thread logs) and hands each as one formatted line to the
// registered receivers. No Qt; the Qt adapter re-posts lines to the user-interface thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mc::engine {

/// One log line. Level: 0 quiet, 1 panic, 2 fatal, 3 error, 4 warning, 5 info, 6 verbose,
/// 7 debug, 8 trace.
struct TLogLine {
    uint64_t ThreadId = 0; ///< the kernel's id of the thread that logged
    int Level = 5;
    std::string Source; ///< who logged: the FFmpeg item name ("h264", "mov,mp4,...") or ours
    std::string Text;   ///< the message, one line, no line break
    /// The conversion job that logged (its source file name), empty when not known.
    std::string Job;
    /// The formatted line: "Job: [Source] [level] Text"; the job part is left out when Job is
    /// empty, the source part when Source is empty, the level part for info lines.
    std::string Line;
};

/// Names a conversion job in the log. A codec context whose `opaque` points to one of these logs
/// under its name (on any thread, the codec's own threads included); the tag must outlive the
/// context.
struct LogJobTag {
    explicit LogJobTag(std::string jobName) : name(std::move(jobName)) {}
    const uint32_t magic = 0x6D634A62;
    const std::string name;
    /// Set when the job is being stopped. A stop cuts the reading of the source short, and the
    /// demuxer, its parsers and the decoders then complain of a damaged file ("partial file",
    /// "Packet corrupt", "Invalid NAL unit size") that is fine: from then on their errors and
    /// warnings for this job are delivered as verbose lines, not as errors.
    std::atomic<bool> stopping{false};
};

class FFLogger {
public:
    /// The process-wide logger. The first call installs the FFmpeg log callback; the object
    /// lives until the process ends (FFmpeg threads may still log during exit).
    static FFLogger& instance();

    /// Only messages at `level` (0..8, clamped) or more important are delivered; the FFmpeg
    /// libraries' own level follows. Default 5 (info). Safe from any thread.
    void SetLogLevel(int level);
    int LogLevel() const;

    /// Called on the thread that logged, one call per line, never two calls at once. A receiver
    /// must not block on another thread that logs (post the line, do not wait); it may call
    /// AddReceiver/RemoveReceiver and may log itself.
    using Receiver = std::function<void(const TLogLine&)>;
    /// Registers `r`; returns its id (> 0). While no receiver is registered, lines go to stderr.
    int AddReceiver(Receiver r);
    /// Unregisters receiver `id` (unknown ids are ignored). When it returns, that receiver is not
    /// being called on another thread and will not be called again.
    void RemoveReceiver(int id);

    /// Delivers our own message (e.g. a note about an adapted option) under `source`, subject to
    /// the log level like FFmpeg's. Text with line breaks gives one line per non-empty text line.
    void Log(int level, const std::string& source, const std::string& text);

    /// While an object of this lives, the lines logged on its thread carry the job of `tag`
    /// (null: none). Scopes nest.
    class JobScope {
    public:
        explicit JobScope(const LogJobTag* tag);
        ~JobScope();
        JobScope(const JobScope&) = delete;
        JobScope& operator=(const JobScope&) = delete;

    private:
        const LogJobTag* m_previous;
    };

    /// FFmpeg's numeric level (AV_LOG_*) for our level 0..8, and back.
    static int ToAvLevel(int level);
    static int FromAvLevel(int avLevel);
    /// Name of a level 0..8: "quiet", "panic", "fatal", "error", "warning", "info", "verbose",
    /// "debug", "trace".
    static const char* LevelName(int level);

private:
    FFLogger();
    static void avCallback(void* avcl, int level, const char* fmt, va_list vl);
    void deliver(int level, const std::string& source, const std::string& text,
                 const std::string& job);
    void onAvMessage(void* avcl, int avLevel, const char* fmt, va_list vl);

    struct Impl;
    Impl* d; // never freed: see instance()
};

} // namespace mc::engine
