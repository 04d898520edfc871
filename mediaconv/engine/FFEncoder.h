#pragma once
// FFEncoder: the encoder component of the job list. Holds a list of tasks (one input with its
// FFmpeg input option text, one output with its output option text and frame-hook flags) and
// runs them on worker threads of its own, each task a Transcoder.
//
// Threads: every public function is called from one controlling thread (the user-interface
// thread). Start() launches a scheduler thread that starts the tasks in list order, at most
// `threadCount` at once, each on a worker thread of its own. The events are called on those
// threads (the Qt adapter QtEncoderEvents re-posts them to the user-interface thread); an event
// handler must not call Stop(true), ClearTasks() or destroy the component.
//
// Working state: while a started batch has not ended (the terminate event with TaskIndex -1 marks
// that end), AddTask, SetOutput, RemoveTask, ClearTasks and Start throw
// EngineError("Cannot <name> while working."). After the end tasks can be added and removed
// and Start runs the batch again: a task that ran to its end is not run a second time.

#include "FFDecoder.h" // TBitmap32
#include "TaskOptions.h"
#include "TaskRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace mc::engine {

class OpenedSource;

/// Progress of one running task.
struct TProgressInfo {
    int TaskIndex = 0;
    int FileIndex = 0;           ///< always 0: a task has one output
    int FrameNumber = 0;         ///< video frames encoded so far
    int FPS = 0;                 ///< frames encoded per second of the task's run time
    float Quality = 0;           ///< quantizer of the last video packet
    float BitRate = 0;           ///< kbit/s of the output so far
    int64_t CurrentSize = 0;     ///< bytes written so far
    int64_t CurrentDuration = 0; ///< microseconds of output written so far
    int64_t TotalDuration = 0;   ///< microseconds expected in all (cut length, the rest after the
                                 ///< seek point or the input's duration); 0 unknown
};

/// End of one task (TaskIndex >= 0) or of the whole batch (TaskIndex -1).
///
/// A task ends in one of these ways:
///   finished               Finished, no Exception, no Problems
///   finished with problems Finished and Problems: the output is complete as far as the source
///                          could be read, but the source was not read to a clean end
///                          (ProblemMsg holds the first reason)
///   stopped                neither Finished nor Exception; Started tells whether it had begun
///                          (a task Stop reached while it waited has written no output)
///   failed                 Exception, with ExceptionMsg
struct TTerminateInfo {
    int TaskIndex = -1;
    bool Finished = false;  ///< the task ran to its end
    bool Exception = false; ///< the task ended by an error
    std::string ExceptionMsg;
    bool Problems = false;  ///< finished, but the source was damaged or ended early
    std::string ProblemMsg; ///< the first reason for Problems
    bool Started = true;    ///< false: Stop ended the task before it began
    /// Set when the output was kept under another name than the one asked for (a numbered name
    /// beside a file that exists): that name, and a note saying why and where.
    std::string OutputName;
    std::string OutputNote;
};

/// One video-hook call.
struct THookInfo {
    int TaskIndex = 0;
    TBitmap32* Bitmap = nullptr; ///< the frame, 32-bit BGRA; valid during the call only
    int FrameNumber = 0;         ///< from 1, counted per hook and task
    int64_t PTS = 0;             ///< microseconds
    bool Update = true;          ///< in and out: the (changed) bitmap replaces the frame
    bool StopHook = false;       ///< out: no further calls of this hook for this task
};

/// Refusals of the component ("Cannot AddTask while working." ...).
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The number of logical processors (at least 1).
int LogicalProcessors();

class FFEncoder {
public:
    FFEncoder();
    /// Stops running tasks and waits for them.
    ~FFEncoder();
    FFEncoder(const FFEncoder&) = delete;
    FFEncoder& operator=(const FFEncoder&) = delete;

    /// True once LoadAVLib succeeded.
    bool AVLibLoaded() const;
    /// The FFmpeg libraries are linked with the program; `folder` is not used. Checks that the
    /// libraries found at run time have the major versions the program was built with. False
    /// with the reason in LastErrMsg() otherwise.
    bool LoadAVLib(const std::string& folder);
    /// Text of the last failure of any operation.
    const std::string& LastErrMsg() const;

    /// Appends a task: parses `inputOptions` (ffmpeg input options) and opens the input to probe
    /// it. The task keeps the file open for its run (within limits on open files and memory), so
    /// that a source is opened once; the run opens it again only when the file changed in the
    /// meantime. Returns the new task's index, or -1 with LastErrMsg() when an option is invalid
    /// or the file cannot be read. Throws EngineError while working.
    int AddTask(const std::string& inputFile, const std::string& inputOptions);
    int AddTask(const TInputOptions& input);
    /// As above with the source already open and probed (FFDecoder::TakeOpenedSource): when
    /// `opened` fits the input options (same file unchanged, same demuxer choice) the task keeps
    /// and probes it and its run reads from it, so that the file is opened once; otherwise it is
    /// closed and the file opened anew. `opened` may be null.
    int AddTask(const TInputOptions& input, std::unique_ptr<OpenedSource> opened);
    /// Sets the single output of task `taskIndex`: parses `outputOptions` and checks them now
    /// (unknown options, unknown encoders, impossible values, an output that is the input).
    /// `hooks` (optional) gives the frame-hook flags. Returns `taskIndex`, or -1 with
    /// LastErrMsg(). Throws EngineError while working.
    int SetOutput(int taskIndex, const std::string& outputFile, const std::string& outputOptions,
                  const TOutputOptions* hooks = nullptr);
    int SetOutput(int taskIndex, const TOutputOptions& output);
    /// Appends a task that counts as having run to its end (a job finished in an earlier run of
    /// the program): nothing is opened or checked, Start passes it over. Returns its index.
    /// Throws EngineError while working.
    int AddEndedTask(const TInputOptions& input, const TOutputOptions& output);
    /// True when task `taskIndex` ran to its end (Finished) or was added as ended.
    bool TaskEnded(int taskIndex) const;
    /// Removes a task; the later tasks move up by one. An index out of range is ignored.
    /// Throws EngineError while working.
    void RemoveTask(int taskIndex);
    /// Removes all tasks and ends the working state. Throws EngineError while a batch runs.
    void ClearTasks();
    int TaskCount() const;

    /// Priority of the worker threads started afterwards: 0 idle, 1 lowest, 2 lower, 3 normal
    /// (Linux: SCHED_IDLE, nice 10, nice 5, the process's own).
    int ThreadPriority = 3;
    /// Encoder-side video preview; this component shows none, the flag is kept for callers.
    bool PreviewVideo = false;

    /// The most tasks that convert at once, read by Start: the others wait and start in list
    /// order as running ones end. 0 or less: no limit besides Start's `threadCount`. Set before
    /// the tasks are added, it also bounds the sources that AddTask keeps open: only the first
    /// TasksAtOnce tasks keep theirs, the later ones open their source when they start.
    int TasksAtOnce = 0;

    /// Starts the tasks in list order, at most `threadCount` (>= 1) and at most TasksAtOnce at
    /// once; returns at once. Tasks that ran to their end in an earlier batch are passed over
    /// (no events for them). Throws EngineError while working. With no task to run, the
    /// batch-end event follows at once. Stop ends the waiting tasks too (Started false).
    void Start(int threadCount);
    /// Every running task holds still at its next pause point / continues. Nothing happens when
    /// nothing runs or the state already matches. Pause() is confirmed by OnPaused.
    void Pause();
    void Resume();
    bool Paused() const;
    /// No further task starts; every running task stops promptly, its output closed as a valid
    /// file. With `wait`, returns only when the batch has ended (after the batch-end event).
    void Stop(bool wait);
    /// True while a started batch has not ended.
    bool Working() const;

    /// Events, called on worker threads. Set them before Start.
    std::function<void(const TProgressInfo&)> OnProgress;
    std::function<void(const TTerminateInfo&)> OnTerminate;
    /// Frame hooks, for tasks whose output asks for them; at most one video-hook call and one
    /// audio-hook call run at a time across all tasks. A hook that throws ends its task with the
    /// exception's text as the task's error.
    std::function<void(THookInfo&)> OnVideoInputHook, OnVideoOutputHook;
    std::function<void(int taskIndex, int64_t pts, uint8_t** data /*8 planes*/, int sizeBytes,
                       int sampleRate, int channels, int sampleFormat /*AVSampleFormat*/,
                       bool& stopHook)>
        OnAudioOutputHook;
    /// Confirms a Pause(): called once every running task holds still (its conversion thread at
    /// its pause point, its reading stopped), on the worker thread that parked last; when no
    /// task runs at that moment, at once on the thread that called Pause(). Once per Pause();
    /// not when Resume() or Stop() comes first.
    std::function<void()> OnPaused;
    /// Progress interval in milliseconds (default 500).
    int ProgressInterval = 500;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mc::engine
