#pragma once
// Counts how often files in one folder are opened (by this process or any other), through the
// kernel's inotify: what a test needs to show that a source is opened once.

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>

namespace mc::test {

class OpenCounter {
public:
    /// Starts counting the opens of the files in `folder`.
    explicit OpenCounter(const std::string& folder) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            // The other events keep two opens apart: the kernel merges an event into an
            // identical one just before it that was not read yet. Reads matter most: a second
            // open while the first one is still open comes after the first one's reads.
            m_watch = inotify_add_watch(m_fd, folder.c_str(),
                                        IN_OPEN | IN_CLOSE | IN_ACCESS | IN_ATTRIB | IN_MOVED_TO |
                                            IN_CREATE);
    }
    ~OpenCounter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool ok() const { return m_fd >= 0 && m_watch >= 0; }
    /// Opens of the file `name` (a name in the folder) since the counter started; -1 when the
    /// kernel's event queue overflowed, so that opens may have been missed.
    int opens(const std::string& name) {
        drain();
        return m_overflow ? -1 : m_counts[name];
    }

private:
    void drain() {
        alignas(inotify_event) char buf[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                if (e->mask & IN_Q_OVERFLOW)
                    m_overflow = true;
                if (e->len > 0 && (e->mask & IN_OPEN))
                    ++m_counts[e->name];
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

    int m_fd = -1, m_watch = -1;
    std::map<std::string, int> m_counts;
    bool m_overflow = false;
};

} // namespace mc::test
