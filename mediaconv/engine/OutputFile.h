#pragma once
// OutputFile: the file a conversion writes, made so that no run can lose a file.
//
// The muxer writes into a new hidden file beside the target, ".<name>.partNNNN<.ext>" (created
// exclusively and never through a symbolic link, so nothing that already exists is touched while
// the conversion runs). Commit() renames it over the target once the run has ended well or was
// stopped by the user; Discard() or the destructor removes it, so a failed run leaves an existing
// target exactly as it was.
//
// The writing goes through an AVIOContext of our own on the file descriptor we opened, not
// through FFmpeg's file protocol, which would open the name again and follow links.

#include <string>

struct AVIOContext;

namespace mc::engine {

/// True when `a` and `b` name the same file: the same device and inode, so a hard link or a
/// symbolic link to a file counts as that file. False when either cannot be looked up.
bool SameFile(const std::string& a, const std::string& b);

/// Checks that `target` may become an output: nothing exists at that name, or a regular file
/// does (it is replaced on success). A folder, symbolic link, FIFO, socket or device at that name
/// is refused without being opened. False with a message naming `target` in `err`.
bool CheckOutputTarget(const std::string& target, std::string& err);

/// Removes the temporary file of every output this process is still writing. Only unlinks, so
/// it may be called from a signal handler; meant for a program that has to end at once.
void RemoveUnfinishedOutputs() noexcept;

class OutputFile {
public:
    /// `target` is the name the finished output gets. Nothing is created yet.
    explicit OutputFile(std::string target);
    /// Discards the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Creates the temporary file beside the target and, with `withContext`, the writing context
    /// on it (without, the file is left for a muxer that opens its output by name). False with
    /// a message naming the target in `err` (folder missing or read-only, target refused ...).
    bool Open(std::string& err, bool withContext = true);
    /// The seekable writing context for the muxer (null when opened without); owned by this
    /// object, valid until Close().
    AVIOContext* Context() const { return m_pb; }
    /// The temporary file's path (empty before Open()).
    const std::string& TempPath() const { return m_temp; }
    const std::string& Target() const { return m_target; }

    /// Flushes and closes the temporary file. False with `err` on a write error (disk full ...).
    /// Calling it again does nothing.
    bool Close(std::string& err);
    /// Closes (if still open) and renames the temporary file over the target, checking the
    /// target once more just before. False with `err` when that fails; the temporary file then
    /// stays, so that the converted data is not lost, and `err` names it.
    bool Commit(std::string& err);
    /// Closes (if still open) and removes the temporary file.
    void Discard();

private:
    std::string m_target, m_temp;
    int m_fd = -1;
    AVIOContext* m_pb = nullptr;
    unsigned char* m_buffer = nullptr;
    bool m_committed = false;
    int m_slot = -1; // entry in the list RemoveUnfinishedOutputs() works through
};

} // namespace mc::engine
