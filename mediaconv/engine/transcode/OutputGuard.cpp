#include "OutputGuard.h"

#include "OutputFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace mc::engine {

OutputGuard::OutputGuard() = default;

OutputGuard::~OutputGuard() {
    Discard();
    avformat_free_context(m_oc);
}

// The writing context belongs to the file: the muxer's context must not free or use it.
void OutputGuard::detach() {
    if (m_oc && m_file)
        m_oc->pb = nullptr;
}

bool OutputGuard::OpenFile(const std::string& target, bool withContext, std::string& err) {
    m_file = std::make_unique<OutputFile>(target);
    if (!m_file->Open(err, withContext))
        return false;
    if (m_file->Context())
        m_oc->pb = m_file->Context();
    // Muxers that read their own output back (mp4 with +faststart) open it by this name.
    av_freep(&m_oc->url);
    m_oc->url = av_strdup(("file:" + m_file->TempPath()).c_str());
    if (!m_oc->url) {
        err = "Out of memory";
        return false;
    }
    return true;
}

bool OutputGuard::Close(std::string& err) {
    if (!m_file)
        return true;
    detach();
    return m_file->Close(err);
}

bool OutputGuard::Commit(WhenTaken whenTaken, std::string& err) {
    if (!m_file)
        return true;
    detach();
    if (!m_file->Commit(whenTaken, err))
        return false;
    m_committed = true;
    return true;
}

std::string OutputGuard::FinalPath() const {
    return m_file ? m_file->FinalPath() : std::string();
}

void OutputGuard::Discard() {
    if (!m_file || m_committed)
        return;
    detach();
    m_file->Discard();
}

} // namespace mc::engine
