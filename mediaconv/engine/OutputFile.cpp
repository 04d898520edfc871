/*
 * Writes an output under a temporary name and gives it its real name only once it is complete.
 * Open creates the temporary file, FFmpeg's I/O context writes to it through the callbacks
 * writeAll and seekTo, and Commit closes it, checks that it is still the same file and moves it to
 * the target, a numbered name or a ".part" name. Unless Commit has settled the file, Discard or
 * the destructor deletes it. Paths in progress also stand in a global table, from which
 * RemoveUnfinishedOutputs can delete them inside a signal handler.
 */
#include "OutputFile.h"

#include "OutputTempName.h"

#include "FFError.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h> // renameat2

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace mc::engine {

namespace {

// The muxers write clusters and fragments of hundreds of kilobytes: a buffer of that order keeps
// the write calls as few as the ffmpeg program's file protocol makes (a stream copy, which does
// little else, spent a sixth of its system time in writes with 64 kB).
constexpr int kBufferSize = 256 * 1024;

// The symbolic link case needs a mode from lstat, since stat would report what the link points to.
std::string describeType(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

// Write callback of the I/O context. write() may take fewer bytes than asked, so the loop goes on
// from `done` until the whole buffer is out. `opaque` is the address of m_fd, so the OutputFile
// must not move while its context lives.
int writeAll(void* opaque, uint8_t* buf, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buf + done, size_t(size - done));
        if (n < 0) {
            // A signal came before any byte was written: the same part is tried again.
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += int(n);
    }
    return size;
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // FFmpeg may add this flag to `whence`; lseek knows only the plain values and would refuse the
    // sum.
    whence &= ~AVSEEK_FORCE;
    // A question for the file's size, not a move: the write position stays where it is.
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t r = ::lseek(fd, off_t(offset), whence);
    return r < 0 ? AVERROR(errno) : int64_t(r);
}

/// The temporary files being written, in fixed storage a signal handler can read.
struct PendingFile {
    std::atomic<int> state{0}; // 0 free, 1 being filled in, 2 holds a path
    char path[PATH_MAX];
};
// When all 64 slots are taken, the output is still written, but a signal handler will not know of
// it.
PendingFile g_pending[64];

// Claims a slot by switching its state from 0 to 1 in one atomic step, so two threads cannot get
// the same one. State 2 follows only after the path is copied, so a handler never reads half a
// path. Gives -1 when nothing could be stored.
int rememberPending(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < int(std::size(g_pending)); ++i) {
        int expected = 0;
        if (g_pending[i].state.compare_exchange_strong(expected, 1)) {
            memcpy(g_pending[i].path, path.c_str(), path.size() + 1);
            g_pending[i].state = 2;
            return i;
        }
    }
    return -1;
}

// Resets the caller's slot to -1, so a second call does nothing; otherwise it could free a slot
// that another output has claimed since.
void forgetPending(int& slot) {
    if (slot >= 0)
        g_pending[slot].state = 0;
    slot = -1;
}

// "a.mp4" gives ".", "/a.mp4" gives "/", "/x/a.mp4" gives "/x".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Puts the number in place of an existing mark, else before the extension: with n = 3, both
// "clip.mp4" and "clip_(new).mp4" become "clip_(new_3).mp4", and "clip_(new_2).mp4" does not grow
// a second mark.
std::string NumberedName(const std::string& target, unsigned long long n) {
    const size_t slash = target.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string number = "_(new_" + std::to_string(n) + ")";
    // the last "_(new)" or "_(new_<digits>)" of the file name
    for (size_t at = target.rfind("_(new"); at != std::string::npos && at >= start;
         at = at == 0 ? std::string::npos : target.rfind("_(new", at - 1)) {
        size_t i = at + 5;
        if (i < target.size() && target[i] == '_') {
            const size_t digits = ++i;
            while (i < target.size() && target[i] >= '0' && target[i] <= '9')
                ++i;
            // "_(new_)" without digits is no mark; the search goes on to the left.
            if (i == digits)
                continue;
        }
        if (i < target.size() && target[i] == ')')
            return target.substr(0, at) + number + target.substr(i + 1);
    }
    // A dot in a folder name, or one that starts the file name (".hidden"), begins no extension:
    // the number then goes at the end.
    const size_t dot = target.rfind('.');
    if (dot == std::string::npos || dot <= start)
        return target + number;
    return target.substr(0, dot) + number + target.substr(dot);
}

// Returns 0, or -1 with errno set. Callers rely on EEXIST meaning "name taken", as they then try
// another name; other values end their attempts.
int MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    // A file system without RENAME_NOREPLACE: a hard link fails just as well on a taken name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return -1;
    // Nor hard links (FAT and the like): the best left is to look just before renaming.
    struct stat st {};
    // lstat also finds a symbolic link whose target is missing, which rename would replace.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// Slots in state 1 are skipped because their path may be incomplete. unlink may be called from a
// signal handler.
void RemoveUnfinishedOutputs() noexcept {
    for (PendingFile& p : g_pending)
        if (p.state.load() == 2)
            ::unlink(p.path);
}

// Compares device and inode, so two links to one file count as the same. False when either path
// cannot be examined, such as an output that does not exist yet.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Called by Open, before any work is done, and again by Commit, because something else may have
// appeared at the target in the meantime.
bool CheckOutputTarget(const std::string& target, std::string& err) {
    // A name the file system cannot hold would fail only after the whole conversion.
    const std::string name = fileNameOf(target);
    errno = 0;
    long nameMax = ::pathconf(folderOf(target).c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when the folder is missing or states no limit.
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    // PATH_MAX includes the terminating zero, so the longest usable path has PATH_MAX - 1 bytes.
    if (long(name.size()) > nameMax || target.size() >= PATH_MAX) {
        err = "Output file name '" + target + "' is too long for the file system (" +
              (target.size() >= PATH_MAX ? "the path has " + std::to_string(target.size()) +
                                               " bytes, at most " + std::to_string(PATH_MAX - 1)
                                         : "the name has " + std::to_string(name.size()) +
                                               " bytes, at most " + std::to_string(nameMax)) +
              ")";
        return false;
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
        return true; // a new name (a missing folder is reported when the file is created)
    if (S_ISREG(st.st_mode))
        return true;
    err = "Output file '" + target + "' is " + describeType(st.st_mode) +
          ": only a new name or a regular file can be an output";
    return false;
}

OutputFile::OutputFile(std::string target) : m_target(std::move(target)) {}

OutputFile::~OutputFile() {
    if (!m_committed)
        Discard();
}

// Without a context, the file is only created and closed, and its name stays reserved for a writer
// that opens it by itself.
bool OutputFile::Open(std::string& err, bool withContext) {
    if (!CheckOutputTarget(m_target, err))
        return false;
    static thread_local std::minstd_rand random(std::random_device{}());
    int fd = -1, e = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string name = OutputTempName(m_target, unsigned(random()));
        // O_EXCL makes the call fail on a taken name instead of opening a foreign file; the loop
        // then draws another number, up to 100 times.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Saved at once, since the calls below may change errno before the message is built.
        e = errno;
        if (fd >= 0) {
            m_temp = name;
            m_slot = rememberPending(name);
        } else if (e != EEXIST)
            break;
    }
    if (fd < 0) {
        err = "Could not open output file '" + m_target + "': " + std::strerror(e);
        return false;
    }
    m_fd = fd;
    struct stat mine {};
    if (::fstat(fd, &mine) == 0) {
        // Commit compares these with the file it finds at the temporary name, so a writer must
        // fill this very file and not put a new one in its place.
        m_dev = mine.st_dev;
        m_ino = mine.st_ino;
    }
    if (!withContext) {
        ::close(m_fd);
        m_fd = -1;
        return true;
    }
    // a replaced file keeps its permission bits
    struct stat old {};
    if (::stat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    m_buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (m_buffer)
        m_pb = avio_alloc_context(m_buffer, kBufferSize, 1, &m_fd, nullptr, &writeAll, &seekTo);
    if (!m_pb) {
        // No context took over the buffer, so it is still ours to free.
        av_freep(&m_buffer);
        Discard();
        err = "Out of memory";
        return false;
    }
    m_buffer = nullptr; // the context owns it now (and may replace it)
    return true;
}

// Can be called again: with the context and descriptor gone, it does nothing and returns true.
bool OutputFile::Close(std::string& err) {
    int status = 0;
    if (m_pb) {
        avio_flush(m_pb);
        // Holds a failure of any earlier write too, and must be read before the context is freed.
        status = m_pb->error;
        // avio_context_free leaves the buffer alone, so it is freed first, through the context's
        // current pointer.
        av_freep(&m_pb->buffer);
        avio_context_free(&m_pb);
    }
    if (m_fd >= 0) {
        // Some file systems report a failed write only here. An earlier error takes precedence,
        // being closer to the cause.
        if (::close(m_fd) != 0 && status == 0)
            status = AVERROR(errno);
        m_fd = -1;
    }
    if (status < 0) {
        err = "Error writing output file '" + m_target + "': " + AvErrorText(status);
        return false;
    }
    return true;
}

// A failed close deletes the file, as its data is incomplete. Later failures to take the name go
// through keep(), which returns false but preserves the data.
bool OutputFile::Commit(WhenTaken whenTaken, std::string& err) {
    if (m_temp.empty()) {
        err = "Output file '" + m_target + "' was never opened";
        return false;
    }
    if (!Close(err)) {
        Discard();
        return false;
    }
    // The temporary name must still hold our file: another program may have removed it, or put
    // a file of its own there, which is neither ours to keep nor to rename.
    struct stat st {};
    if (::lstat(m_temp.c_str(), &st) != 0 || st.st_dev != m_dev || st.st_ino != m_ino) {
        err = "The converted file '" + m_temp +
              "' was removed or replaced by another program during the conversion: nothing "
              "of it is kept, and nothing was written as '" +
              m_target + "'.";
        // Frees the slot as well, or a signal handler would delete the other program's file.
        forgetPending(m_slot);
        m_committed = true; // whatever is at that name now is not ours to remove
        return false;
    }
    std::string why;
    if (!CheckOutputTarget(m_target, why))
        return keep(why, err);
    if (whenTaken == WhenTaken::Replace) {
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
            return keep("Could not rename it to '" + m_target + "': " + std::strerror(errno), err);
        m_final = m_target;
    } else if (MoveNoReplace(m_temp, m_target) == 0) {
        m_final = m_target;
    } else if (errno != EEXIST) {
        return keep("Could not rename it to '" + m_target + "': " + std::strerror(errno), err);
    } else if (whenTaken == WhenTaken::Refuse) {
        return keep("Output file '" + m_target +
                        "' was made by another program during the conversion and is left as it "
                        "was",
                    err);
    } else {
        // Each number is tried by moving, not by looking first, so a name taken at that very
        // moment just leads to the next number.
        for (unsigned long long n = 1; m_final.empty(); ++n) {
            if (n > kMaxNumberedNames)
                return keep("Output file '" + m_target + "' and its numbered names up to '" +
                                NumberedName(m_target, kMaxNumberedNames) + "' all exist",
                            err);
            const std::string name = NumberedName(m_target, n);
            if (MoveNoReplace(m_temp, name) == 0)
                m_final = name;
            else if (errno != EEXIST)
                return keep("Could not rename it to '" + name + "': " + std::strerror(errno), err);
        }
    }
    m_committed = true;
    forgetPending(m_slot);
    return true;
}

// The data of an output that cannot take its name stays, under a visible name beside the target
// where one is free ("<name>.part", "<name>.part2" ...), else under the temporary name.
bool OutputFile::keep(const std::string& why, std::string& err) {
    m_final = m_temp;
    for (int n = 1; n <= 100; ++n) {
        const std::string name = m_target + ".part" + (n > 1 ? std::to_string(n) : "");
        if (MoveNoReplace(m_temp, name) == 0) {
            m_final = name;
            break;
        }
        // Another error, such as a name that became too long, would come back with the next
        // number.
        if (errno != EEXIST)
            break;
    }
    err = why + ". The converted file is kept as '" + m_final + "'.";
    // Set despite the false result, so that the destructor does not delete the kept data.
    m_committed = true;
    forgetPending(m_slot);
    return false;
}

// Harmless when repeated or after a commit. Clearing m_temp makes a later Commit report that the
// output was never opened.
void OutputFile::Discard() {
    std::string ignored;
    Close(ignored);
    if (!m_temp.empty() && !m_committed)
        ::unlink(m_temp.c_str());
    forgetPending(m_slot);
    m_temp.clear();
}

// A stop comes before `overwrite`: a partial output gets a numbered name and does not replace a
// complete file.
WhenTaken WhenTakenFor(bool stopped, bool overwrite, bool numberWhenTaken) {
    return stopped           ? WhenTaken::Number
           : overwrite       ? WhenTaken::Replace
           : numberWhenTaken ? WhenTaken::Number
                             : WhenTaken::Refuse;
}

// `work` and `done` are words put into the sentence, such as "conversion" and "converted".
std::string KeptElsewhereNote(const std::string& target, const std::string& kept, bool stopped,
                              const std::string& work, const std::string& done) {
    return stopped ? "'" + target + "' exists and is left as it was; the part " + done +
                         " before the stop is kept as '" + kept + "'."
                   : "'" + target + "' was made by another program during the " + work +
                         " and is left as it was; the output is written as '" + kept + "'.";
}

} // namespace mc::engine
