#include "FFLogger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mc::engine {

namespace {

uint64_t currentThreadId() {
    return static_cast<uint64_t>(::syscall(SYS_gettid));
}

// A message that FFmpeg wrote in several pieces (no line break at the end of a piece) is
// collected per thread until its line break arrives.
struct PendingLine {
    bool active = false;
    int level = 5;
    std::string source;
    std::string job;
    std::string text;
};
thread_local PendingLine t_pending;
thread_local const LogJobTag* t_job = nullptr;

const char* className(void* avcl) {
    const AVClass* avc = avcl ? *static_cast<AVClass**>(avcl) : nullptr;
    return avc && avc->class_name ? avc->class_name : "";
}

// The job of a message: the tag of its codec context, else the job of the logging thread.
const LogJobTag* jobTag(void* avcl) {
    if (std::strcmp(className(avcl), "AVCodecContext") == 0) {
        const auto* tag = static_cast<const LogJobTag*>(static_cast<AVCodecContext*>(avcl)->opaque);
        if (tag && tag->magic == 0x6D634A62)
            return tag;
    }
    return t_job;
}

std::string jobName(void* avcl) {
    const LogJobTag* tag = jobTag(avcl);
    return tag ? tag->name : std::string();
}

// Whether a message comes from the reading side of a job: its demuxer (and the parsers the
// demuxer runs, whose codec contexts have no codec), its input I/O or its decoders.
bool fromReadingSide(void* avcl) {
    const char* name = className(avcl);
    if (std::strcmp(name, "AVFormatContext") == 0)
        return static_cast<AVFormatContext*>(avcl)->iformat != nullptr;
    if (std::strcmp(name, "AVCodecContext") == 0) {
        const AVCodec* codec = static_cast<AVCodecContext*>(avcl)->codec;
        return !codec || av_codec_is_decoder(codec);
    }
    if (std::strcmp(name, "AVIOContext") == 0)
        return !static_cast<AVIOContext*>(avcl)->write_flag;
    return false;
}

// The R128 meter's filter prints its whole measurement (a summary of several lines) at info
// level when its graph is freed; the engine's measuring pass reports its own one-line result.
bool fromLoudnessMeter(void* avcl) {
    if (!avcl || *static_cast<AVClass**>(avcl) != avfilter_get_class())
        return false;
    const AVFilter* filter = static_cast<AVFilterContext*>(avcl)->filter;
    return filter && filter->name && std::strcmp(filter->name, "ebur128") == 0;
}

std::string itemName(void* avcl) {
    if (!avcl)
        return {};
    const AVClass* avc = *static_cast<AVClass**>(avcl);
    if (!avc)
        return {};
    const char* name = avc->item_name ? avc->item_name(avcl) : avc->class_name;
    return name ? name : "";
}

} // namespace

struct FFLogger::Impl {
    std::atomic<int> level{5};
    // Held while delivering: serialises the receivers' calls and lets RemoveReceiver wait for a
    // call in progress. Recursive because a receiver may log or unregister itself.
    std::recursive_mutex deliverMutex;
    std::map<int, Receiver> receivers;
    int nextId = 1;
};

FFLogger& FFLogger::instance() {
    static FFLogger* logger = new FFLogger(); // intentionally never destroyed
    return *logger;
}

FFLogger::FFLogger() : d(new Impl) {
    av_log_set_level(ToAvLevel(d->level));
    av_log_set_callback(&FFLogger::avCallback);
}

int FFLogger::ToAvLevel(int level) {
    static const int map[] = {AV_LOG_QUIET,   AV_LOG_PANIC,   AV_LOG_FATAL,
                              AV_LOG_ERROR,   AV_LOG_WARNING, AV_LOG_INFO,
                              AV_LOG_VERBOSE, AV_LOG_DEBUG,   AV_LOG_TRACE};
    return map[std::clamp(level, 0, 8)];
}

int FFLogger::FromAvLevel(int avLevel) {
    if (avLevel <= AV_LOG_QUIET)
        return 0;
    if (avLevel <= AV_LOG_PANIC)
        return 1;
    if (avLevel <= AV_LOG_FATAL)
        return 2;
    if (avLevel <= AV_LOG_ERROR)
        return 3;
    if (avLevel <= AV_LOG_WARNING)
        return 4;
    if (avLevel <= AV_LOG_INFO)
        return 5;
    if (avLevel <= AV_LOG_VERBOSE)
        return 6;
    if (avLevel <= AV_LOG_DEBUG)
        return 7;
    return 8;
}

const char* FFLogger::LevelName(int level) {
    static const char* names[] = {"quiet", "panic",   "fatal", "error", "warning",
                                  "info",  "verbose", "debug", "trace"};
    return names[std::clamp(level, 0, 8)];
}

void FFLogger::SetLogLevel(int level) {
    level = std::clamp(level, 0, 8);
    d->level = level;
    av_log_set_level(ToAvLevel(level));
}

int FFLogger::LogLevel() const {
    return d->level;
}

int FFLogger::AddReceiver(Receiver r) {
    std::lock_guard<std::recursive_mutex> lock(d->deliverMutex);
    int id = d->nextId++;
    d->receivers.emplace(id, std::move(r));
    return id;
}

void FFLogger::RemoveReceiver(int id) {
    std::lock_guard<std::recursive_mutex> lock(d->deliverMutex);
    d->receivers.erase(id);
}

FFLogger::JobScope::JobScope(const LogJobTag* tag) : m_previous(t_job) {
    t_job = tag;
}

FFLogger::JobScope::~JobScope() {
    t_job = m_previous;
}

void FFLogger::deliver(int level, const std::string& source, const std::string& text,
                       const std::string& job) {
    TLogLine line;
    line.ThreadId = currentThreadId();
    line.Level = level;
    line.Source = source;
    line.Text = text;
    line.Job = job;
    line.Line = job.empty() ? std::string() : job + ": ";
    if (!source.empty())
        line.Line += "[" + source + "] ";
    if (level != 5)
        line.Line += std::string("[") + LevelName(level) + "] ";
    line.Line += text;

    std::lock_guard<std::recursive_mutex> lock(d->deliverMutex);
    if (d->receivers.empty()) {
        std::fprintf(stderr, "%s\n", line.Line.c_str());
        return;
    }
    // Copy the ids: a receiver may add or remove receivers while we iterate.
    std::vector<int> ids;
    ids.reserve(d->receivers.size());
    for (const auto& [id, r] : d->receivers)
        ids.push_back(id);
    for (int id : ids) {
        auto it = d->receivers.find(id);
        if (it == d->receivers.end() || !it->second)
            continue;
        Receiver r = it->second; // stays valid if the receiver removes itself
        r(line);
    }
}

void FFLogger::Log(int level, const std::string& source, const std::string& text) {
    level = std::clamp(level, 0, 8);
    if (level == 0 || level > d->level)
        return;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part.back() == '\r')
            part.pop_back();
        if (!part.empty())
            deliver(level, source, part, t_job ? t_job->name : std::string());
        start = end + 1;
    }
}

void FFLogger::avCallback(void* avcl, int level, const char* fmt, va_list vl) {
    instance().onAvMessage(avcl, level, fmt, vl);
}

void FFLogger::onAvMessage(void* avcl, int avLevel, const char* fmt, va_list vl) {
    // What the reading side of a stopping job complains of is the stop's doing, not the source's.
    if (avLevel > AV_LOG_FATAL && avLevel <= AV_LOG_WARNING && fromReadingSide(avcl)) {
        const LogJobTag* tag = jobTag(avcl);
        if (tag && tag->stopping)
            avLevel = AV_LOG_VERBOSE;
    }
    if (avLevel == AV_LOG_INFO && fromLoudnessMeter(avcl))
        avLevel = AV_LOG_VERBOSE;
    // Level first, as FFmpeg's own callback does: filtered messages cost no formatting and do
    // not take part in joining pieces.
    if (avLevel > ToAvLevel(d->level) || d->level == 0)
        return;
    char buf[4096];
    va_list copy;
    va_copy(copy, vl);
    int n = std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", copy);
    va_end(copy);
    if (n < 0)
        return;
    std::string piece(buf, std::min<size_t>(size_t(n), sizeof buf - 1));

    PendingLine& p = t_pending;
    if (!p.active) {
        p.active = true;
        p.level = FromAvLevel(avLevel);
        p.source = itemName(avcl);
        p.job = jobName(avcl);
        p.text.clear();
    }
    // Each line break ends a line; what follows the last one waits for the rest.
    size_t start = 0;
    for (;;) {
        size_t nl = piece.find('\n', start);
        if (nl == std::string::npos) {
            p.text.append(piece, start, std::string::npos);
            break;
        }
        p.text.append(piece, start, nl - start);
        if (!p.text.empty() && p.text.back() == '\r')
            p.text.pop_back();
        PendingLine done = std::move(p);
        p = PendingLine{};
        if (!done.text.empty())
            deliver(done.level, done.source, done.text, done.job);
        start = nl + 1;
        if (start >= piece.size())
            return; // p stays inactive: the next piece starts a new line
        p.active = true;
        p.level = done.level;
        p.source = done.source;
        p.job = done.job;
    }
}

} // namespace mc::engine
