#pragma once
// For a test that hands a reader a FIFO: when `path` is one, a writer is opened on it with a
// little data and closed after a while (or when this object goes), so that a reader which
// blocked on it ends instead of hanging the test. Nothing happens for other paths.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace mc::test {

class FifoRelease {
public:
    explicit FifoRelease(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            m_writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
            m_ok = m_writer >= 0 && ::write(m_writer, "{}", 2) == 2;
        }
        m_closer = std::thread([this, f = m_done.get_future()] {
            f.wait_for(std::chrono::seconds(3));
            if (m_writer >= 0)
                ::close(m_writer);
        });
    }
    ~FifoRelease() {
        m_done.set_value();
        m_closer.join();
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

    /// False when `path` is a FIFO and the writer could not be set up.
    bool ok() const { return m_ok; }

private:
    int m_writer = -1;
    bool m_ok = true;
    std::promise<void> m_done;
    std::thread m_closer;
};

} // namespace mc::test
