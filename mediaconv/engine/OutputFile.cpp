#include "OutputFile.h"

#include "FFError.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace mc::engine {

namespace {

constexpr int kBufferSize = 64 * 1024;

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

/// ".<stem>.partNNNN<ext>" beside `target`, the stem shortened (at a UTF-8 character boundary)
/// so that the name stays within the file system's limit.
std::string tempName(const std::string& target, unsigned number) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const size_t dot = name.rfind('.');
    std::string ext = dot != std::string::npos && dot > 0 ? name.substr(dot) : "";
    if (ext.size() > 64)
        ext.clear();
    std::string stem = name.substr(0, name.size() - ext.size());
    char part[16];
    snprintf(part, sizeof part, ".part%04u", number % 10000);
    const size_t room = NAME_MAX - 1 - strlen(part) - ext.size();
    if (stem.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return dir + "." + stem + part + ext;
}

int writeAll(void* opaque, uint8_t* buf, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buf + done, size_t(size - done));
        if (n < 0) {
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
    whence &= ~AVSEEK_FORCE;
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
PendingFile g_pending[64];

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

void forgetPending(int& slot) {
    if (slot >= 0)
        g_pending[slot].state = 0;
    slot = -1;
}

} // namespace

void RemoveUnfinishedOutputs() noexcept {
    for (PendingFile& p : g_pending)
        if (p.state.load() == 2)
            ::unlink(p.path);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CheckOutputTarget(const std::string& target, std::string& err) {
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

bool OutputFile::Open(std::string& err, bool withContext) {
    if (!CheckOutputTarget(m_target, err))
        return false;
    static thread_local std::minstd_rand random(std::random_device{}());
    int fd = -1, e = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string name = tempName(m_target, unsigned(random()));
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
        av_freep(&m_buffer);
        Discard();
        err = "Out of memory";
        return false;
    }
    m_buffer = nullptr; // the context owns it now (and may replace it)
    return true;
}

bool OutputFile::Close(std::string& err) {
    int status = 0;
    if (m_pb) {
        avio_flush(m_pb);
        status = m_pb->error;
        av_freep(&m_pb->buffer);
        avio_context_free(&m_pb);
    }
    if (m_fd >= 0) {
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

bool OutputFile::Commit(std::string& err) {
    if (m_temp.empty()) {
        err = "Output file '" + m_target + "' was never opened";
        return false;
    }
    if (!Close(err)) {
        Discard();
        return false;
    }
    std::string why;
    if (!CheckOutputTarget(m_target, why) || ::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        if (why.empty())
            why = "Could not rename it to '" + m_target + "': " + std::strerror(errno);
        err = why + ". The converted file is kept as '" + m_temp + "'.";
        m_committed = true; // keep the converted data
        forgetPending(m_slot);
        return false;
    }
    m_committed = true;
    forgetPending(m_slot);
    return true;
}

void OutputFile::Discard() {
    std::string ignored;
    Close(ignored);
    if (!m_temp.empty() && !m_committed)
        ::unlink(m_temp.c_str());
    forgetPending(m_slot);
    m_temp.clear();
}

} // namespace mc::engine
