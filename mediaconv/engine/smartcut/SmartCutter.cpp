// SmartCutter: the run (reading, handing packets to the video and sound stages), pause, stop
// and progress. See SmartCutter.h.

#include "SmartCutImpl.h"

#include "EngineNotes.h"
#include "FFError.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mc::engine {

using namespace smartcut;

// Cuts a source into a new file, with packets read one by one and handed to the video and sound
// stages. Run() drives everything on the calling thread through runAll(): open the input, find the
// start, open the output, seek, loop over packets, flush with finish(), then closeOutput(). The
// other public calls only set handlers before that, read results, or change flags. Pause(),
// Resume() and RequestStop() can come from another thread; the loop sees their flags in
// holdIfPaused(). Failures travel up as false, with the text kept by fail().
SmartCutter::SmartCutter(const InputSpec& input, const OutputSpec& output)
    : d(std::make_unique<Impl>()) {
    d->in = input;
    d->out = output;
    const size_t slash = input.fileName.find_last_of('/');
    d->jobTag = std::make_unique<LogJobTag>(
        slash == std::string::npos ? input.fileName : input.fileName.substr(slash + 1));
}

SmartCutter::~SmartCutter() {
    if (d->oc) {
        d->oc->pb = nullptr; // the writing context belongs to the output file
        avformat_free_context(d->oc);
    }
    avformat_close_input(&d->ic);
}

void SmartCutter::SetProgressHandler(std::function<void(const TranscodeProgress&)> handler,
                                     int intervalMs) {
    // The interval also paces the wait in holdIfPaused(), where zero would make the loop spin, so
    // zero or less becomes 500 ms.
    d->progress = std::move(handler);
    d->progressMs = intervalMs > 0 ? intervalMs : 500;
}

void SmartCutter::SetPauseHandler(std::function<void()> parked) {
    d->parked = std::move(parked);
}

void SmartCutter::SetNoteHandler(std::function<void(int, const std::string&)> handler) {
    d->noteHandler = std::move(handler);
}

bool SmartCutter::Run() {
    FFLogger::instance(); // the codecs' messages go through the logger, not to stderr
    FFLogger::JobScope logScope(d->jobTag.get());
    // Both clocks start together, so the first unforced progress report comes one full interval
    // into the run.
    d->runStart = d->lastProgress = std::chrono::steady_clock::now();
    const bool ok = d->runAll();
    // A failed run leaves no output behind; file is still null when the run failed before there
    // was one.
    if (!ok && d->file)
        d->file->Discard();
    return ok;
}

const std::string& SmartCutter::ErrorText() const {
    return d->error;
}

bool SmartCutter::WasStopped() const {
    return d->stopped;
}

const std::string& SmartCutter::OutputName() const {
    return d->outputName;
}

const std::string& SmartCutter::OutputNote() const {
    return d->outputNote;
}

const SmartCutReport& SmartCutter::Report() const {
    return d->report;
}

void SmartCutter::RequestStop() {
    d->jobTag->stopping = true;
    d->stopRequested = true;
    // The flag is set before the lock is taken, so a held run either sees it in its loop condition
    // or is already waiting and gets the notification.
    std::lock_guard<std::mutex> lock(d->mutex);
    d->cv.notify_all();
}

void SmartCutter::Pause() {
    std::lock_guard<std::mutex> lock(d->mutex);
    // A repeated Pause() during the same hold changes nothing, so the parked handler is called
    // once per pause.
    if (!d->paused) {
        d->paused = true;
        d->parkReported = false;
    }
}

void SmartCutter::Resume() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->paused = false;
    d->cv.notify_all();
}

bool SmartCutter::Impl::fail(const std::string& text) {
    // The first error wins: a caller higher up can add a general text without hiding the specific
    // cause.
    if (error.empty())
        error = text;
    return false;
}

void SmartCutter::Impl::note(int level, const std::string& text) const {
    if (noteHandler)
        noteHandler(level, text);
    else
        engineNote(level, text);
}

// The pause point: between two packets, and between two packets fed to a re-encoded piece.
// While held, progress keeps being reported (unchanged), as a conversion's is.
bool SmartCutter::Impl::holdIfPaused() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!paused || stopRequested)
        return !stopRequested;
    const auto t0 = std::chrono::steady_clock::now();
    while (paused && !stopRequested) {
        if (!parkReported) {
            parkReported = true;
            if (parked) {
                // The handler runs without the mutex, so it may call Resume() or RequestStop()
                // itself; continue then checks both flags again before waiting.
                lock.unlock();
                parked();
                lock.lock();
                continue;
            }
        }
        cv.wait_for(lock, std::chrono::milliseconds(progressMs));
        lock.unlock();
        reportProgress(false);
        lock.lock();
    }
    pausedFor += std::chrono::steady_clock::now() - t0;
    return !stopRequested;
}

void SmartCutter::Impl::reportProgress(bool force) {
    if (!progress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastProgress < std::chrono::milliseconds(progressMs))
        return;
    lastProgress = now;
    TranscodeProgress p;
    p.frameNumber = int(packetsWritten);
    const double seconds = std::chrono::duration<double>(now - runStart - pausedFor).count();
    p.fps = seconds > 0 ? double(packetsWritten) / seconds : 0;
    p.currentSize = oc && oc->pb ? avio_tell(oc->pb) : 0;
    p.currentDuration = lastVideoEnd;
    // An open end (INT64_MAX) takes the length from the file: with a start time of 1 s, a duration
    // of 10 s and a cut from 3 s, 1 + 10 - 3 gives 8 s.
    int64_t total = endUs != INT64_MAX ? endUs - startUs : 0;
    if (total == 0 && ic && ic->duration > 0) {
        const int64_t first = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
        total = std::max<int64_t>(0, first + ic->duration - startUs);
    }
    // The bit rate below is in kbit/s of output time: 1,000,000 bytes over 8 s give 1000.
    p.totalDuration = total;
    if (seconds > 0 && p.currentDuration > 0)
        p.bitRate = float(double(p.currentSize) * 8 / 1000 / (double(p.currentDuration) / 1e6));
    progress(p);
}

bool SmartCutter::Impl::runAll() {
    if (!openInput())
        return false;
    int64_t seekTs = 0;
    if (!findStart(seekTs) || !openOutput())
        return false;
    // seekTs is in the video stream's time base. If that seek fails, reading starts from time 0 or
    // earlier instead.
    if (av_seek_frame(ic, vIn->index, seekTs, AVSEEK_FLAG_BACKWARD) < 0)
        avformat_seek_file(ic, -1, INT64_MIN, 0, 0, 0);
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return fail("Out of memory");
    const auto audioSink = [this](AVPacket* p) { return writeAudio(p); };
    bool ok = true;
    for (;;) {
        if (!holdIfPaused()) {
            stopped = true;
            break;
        }
        const int r = av_read_frame(ic, pkt);
        if (r == AVERROR_EOF)
            break;
        if (r < 0) {
            note(4, in.fileName + ": reading stopped early: " + AvErrorText(r));
            break;
        }
        if (pkt->stream_index == vIn->index && !videoDone) {
            PacketPtr owned(av_packet_alloc());
            if (!owned) {
                ok = fail("Out of memory");
                break;
            }
            // The packet's data moves to its new owner and pkt is left blank, so the unref below
            // is harmless here and frees whatever was not handed on.
            av_packet_move_ref(owned.get(), pkt);
            ok = addVideoPacket(std::move(owned));
        } else if (aIn && pkt->stream_index == aIn->index && !audio.Done()) {
            ok = audio.Feed(pkt, audioSink, error);
        }
        av_packet_unref(pkt);
        // Once the video and any sound are complete, the rest of the source is not read.
        if (!ok || (videoDone && (!aIn || audio.Done())))
            break;
        reportProgress(false);
    }
    av_packet_free(&pkt);
    if (!ok)
        return fail("Smart cut failed");
    // A stopped run skips the flush but still closes its output, so Run() can return true after a
    // stop; WasStopped() tells the two apart.
    if (!stopped && !finish())
        return false;
    reportProgress(true);
    return closeOutput();
}

// The end of the reading: the last group of pictures and the sound's last frames.
bool SmartCutter::Impl::finish() {
    if (!finishVideo())
        return false;
    // A stop during the last video piece is not an error: the sound is left unflushed and runAll()
    // goes on to close the output.
    if (stopped)
        return true;
    if (aIn && !audio.Finish([this](AVPacket* p) { return writeAudio(p); }, error))
        return false;
    report.audioSamples = aIn ? audio.Samples() : 0;
    return true;
}

} // namespace mc::engine
