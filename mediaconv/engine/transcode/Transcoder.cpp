// Transcoder: the run of one task, its pause point, stop and progress. The stages live in the
// other files of this folder (Pipeline.h draws the whole).

#include "Transcoder.h"

#include "EngineNotes.h"
#include "FFError.h"
#include "Pipeline.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace mc::engine {

Transcoder::Impl::~Impl() {
    demuxAbort = true;
    queue.abort();
    if (demuxThread.joinable())
        demuxThread.join();
    queue.clear();
    ost.clear();
    for (auto& s : ist)
        avcodec_free_context(&s.dec);
    avformat_close_input(&ic);
    // `output` then frees the output context and deletes an unfinished output file.
    av_frame_free(&decoded);
    av_frame_free(&filtered);
    av_packet_free(&encPkt);
}

void Transcoder::Impl::note(int level, const std::string& text) {
    if (onNote)
        onNote(level, text);
    else
        engineNote(level, text);
}

// With pauseMutex held (by `lock`): calls the pause handler once both workers hold still.
void Transcoder::Impl::parkedChanged(std::unique_lock<std::mutex>& lock) {
    if (!paused || stopRequested || parkReported || !taskParked || (demuxRunning && !demuxParked))
        return;
    parkReported = true;
    if (onParked) {
        lock.unlock();
        onParked();
        lock.lock();
    }
}

void Transcoder::Impl::demuxPausePoint() {
    std::unique_lock<std::mutex> lock(pauseMutex);
    if (!paused || stopRequested || demuxAbort)
        return;
    demuxParked = true;
    parkedChanged(lock);
    pauseCv.wait(lock, [&] { return !paused || stopRequested || demuxAbort; });
    demuxParked = false;
}

void Transcoder::Impl::waitWhilePaused() {
    std::unique_lock<std::mutex> lock(pauseMutex);
    if (!paused || stopRequested)
        return;
    const auto t0 = std::chrono::steady_clock::now();
    taskParked = true;
    parkedChanged(lock);
    while (paused && !stopRequested) {
        pauseCv.wait_for(lock, std::chrono::milliseconds(progressIntervalMs));
        lock.unlock();
        reportProgress(false);
        lock.lock();
    }
    taskParked = false;
    pausedFor += std::chrono::steady_clock::now() - t0;
}

void Transcoder::Impl::reportProgress(bool force) {
    if (!onProgress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastProgress < std::chrono::milliseconds(progressIntervalMs))
        return;
    lastProgress = now;
    TranscodeProgress p;
    for (const auto& o : ost) {
        if (o->kind == StreamKind::Video) {
            p.frameNumber = int(o->frameNumber);
            p.quality = o->quality;
        }
    }
    p.currentDuration = convertedUs();
    if (oc && oc->pb) {
        int64_t size = avio_tell(oc->pb);
        p.currentSize = std::max<int64_t>(size, 0);
    }
    const double secs = std::chrono::duration<double>(now - startTime - pausedFor).count();
    if (secs > 0.05)
        p.fps = p.frameNumber / secs;
    if (p.currentDuration > 0)
        p.bitRate = float(p.currentSize * 8.0 / (double(p.currentDuration) / 1e6) / 1000.0);
    p.totalDuration = totalDurationUs;
    p.packetsRead = packetsRead;
    p.bytesRead = bytesRead;
    onProgress(p);
}

// The end of the input, or a stop: what the decoders, graphs and encoders still hold goes to the
// output, then the trailer; the output is then kept or removed (closeOutput).
bool Transcoder::Impl::finish() {
    if (error.empty())
        flushDecoders();
    if (error.empty())
        flushFilters();
    if (error.empty())
        flushEncoders();
    if (error.empty() && !headerWritten)
        maybeWriteHeader();
    // (a stream that a stop left without a graph has no encoder, and the output no header)
    if (error.empty() && headerWritten)
        writeTrailer();
    reportProgress(true);
    return closeOutput();
}

bool Transcoder::Impl::run() {
    FFLogger::JobScope logScope(jobTag.get());
    startTime = lastProgress = std::chrono::steady_clock::now();
    decoded = av_frame_alloc();
    filtered = av_frame_alloc();
    encPkt = av_packet_alloc();
    if (!decoded || !filtered || !encPkt)
        return fail("Out of memory");
    if (!openInput()) {
        if (!stopRequested)
            return false;
        // the stop ended a slow open: nothing was written, the task just ends
        error.clear();
        stopped = true;
        return true;
    }
    if (!openOutput())
        return false;
    // subtitle encoders need no frame to start (the header must not wait for a late subtitle)
    for (auto& o : ost) {
        if (o->kind == StreamKind::Subtitle && !initEncoder(*o))
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        demuxRunning = true;
    }
    demuxThread = std::thread([this] {
        FFLogger::JobScope scope(jobTag.get());
        demuxLoop();
        std::unique_lock<std::mutex> lock(pauseMutex);
        demuxRunning = false;
        parkedChanged(lock);
    });
    bool ok = true;
    bool inputEnded = false; // the loop ended because the input had nothing more
    while (ok) {
        waitWhilePaused();
        if (stopRequested) {
            stopped = true;
            break;
        }
        if (allFinished())
            break;
        bool held = false;
        AVPacket* pkt = queue.pop(held);
        if (held)
            continue; // a pause came while the queue was empty: park at the pause point
        if (!pkt && stopRequested) {
            stopped = true; // the stop also ended the reading
            break;
        }
        if (!pkt) {
            const int st = queue.status();
            if (st < 0) {
                const std::string text =
                    "Error while reading the input (" + AvErrorText(st) + "); it ends here";
                note(4, in.fileName + ": " + text + ".");
                problemFound(text);
            }
            inputEnded = true;
            break;
        }
        ok = processPacket(pkt);
        av_packet_free(&pkt);
        releaseFinishedSources();
        reportProgress(false);
    }
    demuxAbort = true;
    queue.abort();
    if (demuxThread.joinable())
        demuxThread.join();
    queue.clear();
    if (!ok)
        return false;
    if (!finish())
        return false;
    if (stopRequested)
        stopped = true; // also when the stop came while the task drained its graphs
    if (inputEnded && !stopped)
        checkConvertedLength();
    return true;
}

// ---------------------------------------------------------------------------------------------

Transcoder::Transcoder(const InputSpec& input, const OutputSpec& output)
    : d(std::make_unique<Impl>()) {
    d->in = input;
    d->out = output;
    const size_t slash = input.fileName.find_last_of('/');
    d->jobTag = std::make_unique<LogJobTag>(
        slash == std::string::npos ? input.fileName : input.fileName.substr(slash + 1));
}

Transcoder::~Transcoder() = default;

void Transcoder::SetHooks(TranscodeHooks hooks) {
    d->hooks = std::move(hooks);
}

void Transcoder::SetProgressHandler(std::function<void(const TranscodeProgress&)> handler,
                                    int intervalMs) {
    d->onProgress = std::move(handler);
    d->progressIntervalMs = std::max(10, intervalMs);
}

void Transcoder::SetPauseHandler(std::function<void()> parked) {
    d->onParked = std::move(parked);
}

void Transcoder::SetNoteHandler(std::function<void(int, const std::string&)> handler) {
    d->onNote = std::move(handler);
}

bool Transcoder::Run() {
    bool ok = d->run();
    // Whatever way the run ended, an output it did not commit is closed and deleted here.
    d->output.Discard();
    if (!ok && d->error.empty())
        d->error = "The conversion failed";
    return ok;
}

const std::string& Transcoder::ErrorText() const {
    return d->error;
}
bool Transcoder::WasStopped() const {
    return d->stopped;
}
const std::string& Transcoder::OutputName() const {
    return d->outputName;
}
const std::string& Transcoder::OutputNote() const {
    return d->outputNote;
}
const std::string& Transcoder::ProblemText() const {
    return d->problem;
}

int64_t Transcoder::ExpectedDurationUs() const {
    return d->totalDurationUs;
}

void Transcoder::RequestStop() {
    d->jobTag->stopping = true; // before the stop cuts the reading short
    d->stopRequested = true;
    {
        std::lock_guard<std::mutex> lock(d->pauseMutex);
        d->pauseCv.notify_all();
    }
    d->queue.hold(false);
}

void Transcoder::Pause() {
    {
        std::lock_guard<std::mutex> lock(d->pauseMutex);
        if (!d->paused)
            d->parkReported = false;
        d->paused = true;
    }
    d->queue.hold(true); // after `paused`: a thread that the queue lets go finds it set
}

void Transcoder::Resume() {
    {
        std::lock_guard<std::mutex> lock(d->pauseMutex);
        d->paused = false;
        d->pauseCv.notify_all();
    }
    d->queue.hold(false);
}

} // namespace mc::engine
