#pragma once
// OutputFile: the file a conversion writes, made so that no run can lose a file.
//
// The muxer writes into a new hidden file beside the target, ".<name>.partNNNN<.ext>" (created
// exclusively and never through a symbolic link, so nothing that already exists is touched while
// the conversion runs). Commit() gives it its final name once the run has ended well or was
// stopped by the user, replacing an existing file only where the caller allows it (never for a
// stopped run); Discard() or the destructor removes it, so a failed run leaves an existing
// target exactly as it was. Data that cannot take its name is kept under a visible name beside
// the target ("<name>.part"), so that a file manager shows it.
//
// The writing goes through an AVIOContext of our own on the file descriptor we opened, not
// through FFmpeg's file protocol, which would open the name again and follow links.

#include <string>

#include <sys/types.h>

struct AVIOContext;

namespace mc::engine {

/// True when `a` and `b` name the same file: the same device and inode, so a hard link or a
/// symbolic link to a file counts as that file. False when either cannot be looked up.
bool SameFile(const std::string& a, const std::string& b);

/// Checks that `target` may become an output: nothing exists at that name, or a regular file
/// does (it is replaced on success). A folder, symbolic link, FIFO, socket or device at that name
/// is refused without being opened. False with a message naming `target` in `err`.
bool CheckOutputTarget(const std::string& target, std::string& err);

/// The most numbered names tried for one output before giving up.
constexpr unsigned long long kMaxNumberedNames = 100000;

/// `target` with the number `n` in its name: the last "_(new)" or "_(new_K)" of the file name
/// becomes "_(new_n)"; a name without that marker gets "_(new_n)" before its extension
/// ("out.mp4" gives "out_(new_1).mp4", "a_(new)_psp.mp4" gives "a_(new_1)_psp.mp4").
std::string NumberedName(const std::string& target, unsigned long long n);

/// Moves `from` to `to` unless something exists at `to` (renameat2 with RENAME_NOREPLACE; on a
/// file system without it, a hard link and the removal of `from`). 0 on success, otherwise -1
/// with errno (EEXIST when `to` is taken).
int MoveNoReplace(const std::string& from, const std::string& to);

/// What Commit() does when something exists at the target when the output is done.
enum class WhenTaken {
    Replace, ///< an existing regular file is replaced
    Number,  ///< the output takes the next free numbered name (NumberedName)
    Refuse,  ///< the output is not committed: the data is kept and Commit() fails
};

/// The rule for a run's end: a stopped run never replaces a file; a finished one replaces it when
/// `overwrite` is set, else takes a numbered name when `numberWhenTaken` is set, else refuses.
WhenTaken WhenTakenFor(bool stopped, bool overwrite, bool numberWhenTaken);

/// The note for an output kept as `kept` instead of `target`. `work` names the run ("conversion",
/// "cut"), `done` what it did ("converted", "cut").
std::string KeptElsewhereNote(const std::string& target, const std::string& kept, bool stopped,
                              const std::string& work, const std::string& done);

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
    /// Closes (if still open) and gives the temporary file its final name: the target, checked
    /// once more just before, or what `whenTaken` says when something exists there by then.
    /// FinalPath() tells the name. False with `err` when that fails; the data is then kept under
    /// a visible name beside the target ("<name>.part", or the temporary name when that cannot
    /// be made), and `err` names both files. When the temporary file was removed or replaced by
    /// another program, nothing is kept or renamed and `err` says so.
    bool Commit(WhenTaken whenTaken, std::string& err);
    /// Where the data is after Commit(): the target, a numbered name, or the name it was kept
    /// under; empty when nothing was kept.
    const std::string& FinalPath() const { return m_final; }
    /// Closes (if still open) and removes the temporary file.
    void Discard();

private:
    bool keep(const std::string& why, std::string& err);

    std::string m_target, m_temp, m_final;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    int m_fd = -1;
    AVIOContext* m_pb = nullptr;
    unsigned char* m_buffer = nullptr;
    bool m_committed = false;
    int m_slot = -1; // entry in the list RemoveUnfinishedOutputs() works through
};

} // namespace mc::engine
