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
    demuxer.join();
    // The stages then go, the muxer last: it frees the output context and deletes an
    // unfinished output file.
}

void RunContext::note(int level, const std::string& text) {
    if (onNote)
        onNote(level, text);
    else
        engineNote(level, text);
}

void RunContext::parkedChanged(std::unique_lock<std::mutex>& lock) {
    if (!paused || stopRequested || parkReported || !taskParked || (demuxRunning && !demuxParked))
        return;
    parkReported = true;
    if (onParked) {
        lock.unlock();
        onParked();
        lock.lock();
    }
}

void RunContext::demuxPausePoint() {
    std::unique_lock<std::mutex> lock(pauseMutex);
    if (!paused || stopRequested || demuxAbort)
        return;
    demuxParked = true;
    parkedChanged(lock);
    pauseCv.wait(lock, [&] { return !paused || stopRequested || demuxAbort; });
    demuxParked = false;
}

void Transcoder::Impl::waitWhilePaused() {
    std::unique_lock<std::mutex> lock(ctx.pauseMutex);
    if (!ctx.paused || ctx.stopRequested)
        return;
    const auto t0 = std::chrono::steady_clock::now();
    ctx.taskParked = true;
    ctx.parkedChanged(lock);
    while (ctx.paused && !ctx.stopRequested) {
        ctx.pauseCv.wait_for(lock, std::chrono::milliseconds(progressIntervalMs));
        lock.unlock();
        reportProgress(false);
        lock.lock();
    }
    ctx.taskParked = false;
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
    encoders.progress(p);
    copier.progress(p);
    p.currentDuration = muxer.convertedUs();
    p.currentSize = muxer.bytesWritten();
    const double secs = std::chrono::duration<double>(now - startTime - pausedFor).count();
    if (secs > 0.05)
        p.fps = p.frameNumber / secs;
    if (p.currentDuration > 0)
        p.bitRate = float(p.currentSize * 8.0 / (double(p.currentDuration) / 1e6) / 1000.0);
    p.totalDuration = muxer.expectedUs();
    p.packetsRead = demuxer.packetsRead();
    p.bytesRead = demuxer.bytesRead();
    onProgress(p);
}

// The end of the input, or a stop: what the decoders, graphs and encoders still hold goes to the
// output, then the trailer; the output is then kept or removed (closeOutput).
bool Transcoder::Impl::finish() {
    const std::string& error = ctx.error;
    if (error.empty())
        decoders.flush();
    if (error.empty())
        graphs.flush();
    if (error.empty())
        encoders.flush();
    if (error.empty() && !muxer.headerWritten())
        muxer.writeHeader();
    // (a stream that a stop left without a graph has no encoder, and the output no header)
    if (error.empty() && muxer.headerWritten())
        muxer.writeTrailer();
    reportProgress(true);
    // A stop that came while the task drained (the first frame of a short source can come out
    // of a threaded decoder only then) makes this a stopped run too: it keeps no file when
    // nothing was written, and never replaces one.
    if (ctx.stopRequested)
        stopped = true;
    return muxer.close(stopped);
}

void Transcoder::Impl::releaseFinishedSources() {
    for (OutStream& o : ctx.outputs) {
        if (!o.finished || o.sourceReleased)
            continue;
        o.sourceReleased = true;
        demuxer.release(o.input);
    }
}

bool Transcoder::Impl::allFinished() const {
    bool any = false, all = true;
    for (const OutStream& o : ctx.outputs) {
        any = any || o.finished;
        all = all && o.finished;
    }
    if (muxer.sizeReached())
        return true;
    return all || (ctx.out.shortest && any);
}

bool Transcoder::Impl::run() {
    FFLogger::JobScope logScope(ctx.jobTag.get());
    startTime = lastProgress = std::chrono::steady_clock::now();
    if (!demuxer.open()) {
        if (!ctx.stopRequested)
            return false;
        // the stop ended a slow open: nothing was written, the task just ends
        ctx.error.clear();
        stopped = true;
        return true;
    }
    if (!openOutput())
        return false;
    // subtitle encoders need no frame to start (the header must not wait for a late subtitle),
    // and copied streams are ready as they are
    for (size_t i = 0; i < ctx.outputs.size(); ++i) {
        const OutStream& o = ctx.outputs[i];
        if (o.kind == StreamKind::Subtitle && !o.copied && !encoders.open(int(i), nullptr))
            return false;
    }
    if (!copier.ready())
        return false;
    const bool onlyCopies = std::all_of(ctx.outputs.begin(), ctx.outputs.end(),
                                        [](const OutStream& o) { return o.copied; });
    if (onlyCopies)
        demuxer.readOnTaskThread();
    else
        demuxer.start();
    bool ok = true;
    bool inputEnded = false; // the loop ended because the input had nothing more
    while (ok) {
        waitWhilePaused();
        if (ctx.stopRequested) {
            stopped = true;
            break;
        }
        if (allFinished())
            break;
        bool held = false;
        AVPacket* pkt = demuxer.next(held);
        if (held)
            continue; // a pause came while the queue was empty: park at the pause point
        if (!pkt && ctx.stopRequested) {
            stopped = true; // the stop also ended the reading
            break;
        }
        if (!pkt) {
            const int st = demuxer.endStatus();
            if (st < 0) {
                const std::string text =
                    "Error while reading the input (" + AvErrorText(st) + "); it ends here";
                ctx.note(4, ctx.in.fileName + ": " + text + ".");
                ctx.problemFound(text);
            }
            inputEnded = true;
            break;
        }
        const int copy = copier.outputOf(pkt->stream_index);
        ok = copy >= 0 ? copier.write(copy, pkt) : decoders.decode(pkt->stream_index, pkt);
        av_packet_free(&pkt);
        releaseFinishedSources();
        reportProgress(false);
    }
    demuxer.join();
    if (!ok)
        return false;
    if (!finish())
        return false;
    if (ctx.stopRequested)
        stopped = true; // also when the stop came while the task drained its graphs
    if (inputEnded && !stopped)
        muxer.checkConvertedLength();
    return true;
}

// ---------------------------------------------------------------------------------------------

Transcoder::Transcoder(const InputSpec& input, const OutputSpec& output)
    : d(std::make_unique<Impl>()) {
    d->ctx.in = input;
    d->ctx.out = output;
    const size_t slash = input.fileName.find_last_of('/');
    d->ctx.jobTag = std::make_unique<LogJobTag>(
        slash == std::string::npos ? input.fileName : input.fileName.substr(slash + 1));
}

Transcoder::~Transcoder() = default;

void Transcoder::SetOpenedInput(std::unique_ptr<OpenedSource> source) {
    d->demuxer.setOpened(std::move(source));
}

void Transcoder::SetHooks(TranscodeHooks hooks) {
    d->ctx.hooks = std::move(hooks);
}

void Transcoder::SetProgressHandler(std::function<void(const TranscodeProgress&)> handler,
                                    int intervalMs) {
    d->onProgress = std::move(handler);
    d->progressIntervalMs = std::max(10, intervalMs);
}

void Transcoder::SetPauseHandler(std::function<void()> parked) {
    d->ctx.onParked = std::move(parked);
}

void Transcoder::SetNoteHandler(std::function<void(int, const std::string&)> handler) {
    d->ctx.onNote = std::move(handler);
}

bool Transcoder::Run() {
    bool ok = d->run();
    // Whatever way the run ended, an output it did not commit is closed and deleted here.
    d->muxer.discard();
    if (!ok && d->ctx.error.empty())
        d->ctx.error = "The conversion failed";
    return ok;
}

const std::string& Transcoder::ErrorText() const {
    return d->ctx.error;
}
bool Transcoder::WasStopped() const {
    return d->stopped;
}
const std::string& Transcoder::OutputName() const {
    return d->muxer.keptName();
}
const std::string& Transcoder::OutputNote() const {
    return d->muxer.keptNote();
}
const std::string& Transcoder::ProblemText() const {
    return d->ctx.problem;
}

int64_t Transcoder::ExpectedDurationUs() const {
    return d->muxer.expectedUs();
}

void Transcoder::RequestStop() {
    d->ctx.jobTag->stopping = true; // before the stop cuts the reading short
    d->ctx.stopRequested = true;
    {
        std::lock_guard<std::mutex> lock(d->ctx.pauseMutex);
        d->ctx.pauseCv.notify_all();
    }
    d->demuxer.hold(false);
}

void Transcoder::Pause() {
    {
        std::lock_guard<std::mutex> lock(d->ctx.pauseMutex);
        if (!d->ctx.paused)
            d->ctx.parkReported = false;
        d->ctx.paused = true;
    }
    d->demuxer.hold(true); // after `paused`: a thread that the queue lets go finds it set
}

void Transcoder::Resume() {
    {
        std::lock_guard<std::mutex> lock(d->ctx.pauseMutex);
        d->ctx.paused = false;
        d->ctx.pauseCv.notify_all();
    }
    d->demuxer.hold(false);
}

} // namespace mc::engine
