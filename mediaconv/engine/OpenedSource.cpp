/*
 * Keeps a probed file open until a conversion claims it. The path, options and stamp stored at
 * construction let Fits decide whether the open file can be reused, and Release then hands over
 * the context and its relay together. Until then the relay has no target, so nothing interrupts
 * the waiting file.
 */
#include "OpenedSource.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

namespace mc::engine {

bool FileStamp::Take(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    device = uint64_t(st.st_dev);
    inode = uint64_t(st.st_ino);
    size = int64_t(st.st_size);
    mtimeSec = int64_t(st.st_mtim.tv_sec);
    mtimeNsec = int64_t(st.st_mtim.tv_nsec);
    return true;
}

bool FileStamp::operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && mtimeSec == o.mtimeSec &&
           mtimeNsec == o.mtimeNsec;
}

void InterruptRelay::SetTarget(AVIOInterruptCB target) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = target;
}

int InterruptRelay::call(void* opaque) {
    auto* self = static_cast<InterruptRelay*>(opaque);
    // Held during the callback too, so once SetTarget returns the old target is no longer running.
    // A callback must not call SetTarget on its own relay, which would deadlock.
    std::lock_guard<std::mutex> lock(self->m_mutex);
    return self->m_target.callback ? self->m_target.callback(self->m_target.opaque) : 0;
}

OpenedSource::OpenedSource(AVFormatContext* context, std::string path, std::string forceFormat,
                           OptionList formatOptions, const FileStamp& stamp,
                           std::unique_ptr<InterruptRelay> relay)
    : m_context(context), m_path(std::move(path)), m_forceFormat(std::move(forceFormat)),
      m_formatOptions(std::move(formatOptions)), m_stamp(stamp), m_relay(std::move(relay)) {
    if (m_relay)
        m_relay->SetTarget({nullptr, nullptr});
}

OpenedSource::~OpenedSource() {
    if (m_context)
        avformat_close_input(&m_context);
}

bool OpenedSource::Fits(const InputSpec& in) const {
    // A negative size marks a stamp that was never taken, which can vouch for no file.
    if (!m_context || m_stamp.size < 0 || in.fileName != m_path ||
        in.forceFormat != m_forceFormat || in.formatOptions != m_formatOptions)
        return false;
    FileStamp now;
    // Cheap comparisons come first; only a matching request costs a stat of the path.
    return now.Take(m_path) && now == m_stamp;
}

int64_t OpenedSource::BytesHeld() const {
    return m_context && m_context->pb ? m_context->pb->bytes_read : 0;
}

AVFormatContext* OpenedSource::Release(AVIOInterruptCB interrupt,
                                       std::unique_ptr<InterruptRelay>& relay) {
    AVFormatContext* c = m_context;
    // Cleared so that the destructor will not close a file the caller now owns.
    m_context = nullptr;
    if (m_relay)
        m_relay->SetTarget(interrupt);
    else if (c)
        c->interrupt_callback = interrupt; // opened without a relay: reaches the demuxer only
    relay = std::move(m_relay);
    return c;
}

} // namespace mc::engine
