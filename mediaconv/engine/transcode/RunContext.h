#pragma once
// RunContext: what every stage of one conversion run shares (see Pipeline.h): the task's input
// and output records, its hooks, the first error and the first problem, the note sink, the stop
// flag, the pause state of the two threads, and the route of each output stream (which input
// stream feeds it, and whether it has finished). Everything else belongs to one stage.
//
// Threads: the task thread owns all of it except the atomics and what `pauseMutex` guards,
// which the demux thread and the controls (Transcoder::Pause, Resume, RequestStop) also touch.

#include "FFLogger.h"
#include "TaskOptions.h"
#include "Transcoder.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mc::engine {

/// The route of one output stream through the stages; its position in RunContext::outputs is
/// the output stream's index in the muxer, which every stage uses to name it.
struct OutStream {
    StreamKind kind = StreamKind::Video;
    int input = -1;              // index of the source stream that feeds it
    bool finished = false;       // no more frames are taken (recording time reached or sink EOF)
    bool sourceReleased = false; // the demuxer was told to drop the source stream's packets
    bool copied = false;         // its packets are the source's (StreamCopy): no decoder, graph
                                 // or encoder
};

struct RunContext {
    InputSpec in;   // the demuxer completes the seek and length fields when it opens the input
    OutputSpec out; // the muxer completes the length fields when it opens the output
    TranscodeHooks hooks;
    std::function<void(int, const std::string&)> onNote;
    // Names this task in the log lines of its threads and codecs (the source's file name).
    std::unique_ptr<LogJobTag> jobTag;
    std::string error;
    // The first reason why the source was not read to a clean end (read error, damaged data,
    // converted length short of the declared one); the output is still complete.
    std::string problem;
    std::vector<OutStream> outputs;

    // control (Transcoder.cpp)
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> demuxAbort{false}; // the task thread no longer takes packets
    std::mutex pauseMutex;
    std::condition_variable pauseCv;
    bool paused = false;
    bool taskParked = false;   // the task thread waits at its pause point
    bool demuxRunning = false; // the demux thread has started and not ended
    bool demuxParked = false;  // the demux thread waits at its pause point
    bool parkReported = false; // the pause handler was called for this Pause()
    std::function<void()> onParked;

    /// Stop was asked for: the loops that can run long (frame repetition, filters that keep
    /// giving frames) end early and the task finishes its file.
    bool stopping() const { return stopRequested; }
    /// A note of the task (level as FFLogger levels) to the note handler or the FFmpeg log.
    void note(int level, const std::string& text);
    /// Keeps `text` as the run's error unless one is kept already. Always false, so that a
    /// stage can `return ctx.fail(...)`.
    bool fail(const std::string& text) {
        if (error.empty())
            error = text;
        return false;
    }
    /// Keeps `text` as the run's problem unless one is kept already.
    void problemFound(const std::string& text) {
        if (problem.empty())
            problem = text;
    }
    /// The demux thread's pause point: returns at once unless a pause is on; otherwise waits
    /// until it ends, the stop comes or the task thread no longer takes packets.
    void demuxPausePoint();
    /// With pauseMutex held (by `lock`): calls the pause handler once both workers hold still.
    void parkedChanged(std::unique_lock<std::mutex>& lock);
};

} // namespace mc::engine
