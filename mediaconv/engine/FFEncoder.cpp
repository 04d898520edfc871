#include "FFEncoder.h"

#include "EncoderFrameSize.h"
#include "EngineNotes.h"
#include "LoudnessMeter.h"
#include "OpenedSource.h"
#include "OptionParser.h"
#include "OutputCheck.h"
#include "SmartCutter.h"
#include "Transcoder.h"
#include "TwoPass.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace mc::engine {

namespace {

/// Puts the calling thread at the given step: 0 idle scheduling, 1 nice 10, 2 nice 5, 3 as is.
/// Threads it creates afterwards (codec threads, the demuxer) inherit the setting.
void applyThreadPriority(int step) {
    if (step <= 0) {
        // SCHED_IDLE accepts only a static priority of 0. The result is not checked: if the system
        // refuses the change, the thread simply runs on as before.
        sched_param sp{};
        sp.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &sp);
        return;
    }
    const int nice = step == 1 ? 10 : step == 2 ? 5 : 0;
    if (nice > 0) {
        // On Linux the nice value belongs to a thread, so passing the thread's own id slows this
        // worker and leaves the rest of the program alone.
        const pid_t tid = pid_t(::syscall(SYS_gettid));
        ::setpriority(PRIO_PROCESS, id_t(tid), nice);
    }
}

// The controls of one running task, whether a conversion or a smart cut.
struct RunControl {
    std::function<void()> stop, pause, resume;
};

} // namespace

struct Task {
    TInputOptions input;
    InputSpec inSpec;
    SourceFacts facts;
    bool hasOutput = false;
    TOutputOptions output;
    OutputSpec outSpec;
    std::unique_ptr<OpenedSource> source; // the probe's open file, handed to the run
    bool ended = false; // ran to its end (or was added as ended): Start passes it over
};

// Tasks keep their source open from AddTask to their run so that it is opened once. Beyond
// these limits (open files, bytes the probes read, about what they hold in memory) a further
// task closes its source and opens it again when it runs.
constexpr int kMaxHeldSources = 64;
constexpr int64_t kMaxHeldBytes = 256LL * 1024 * 1024;

// The sources that may wait open: no more than start at once (TasksAtOnce, when set; the later
// tasks would only hold files and memory while they wait), and a quarter of the files the
// process may open beyond a reserve, so that the running conversions always find files to
// open (their outputs, codecs, filter files) however long the batch.
int heldSourcesLimit(int tasksAtOnce) {
    int limit = kMaxHeldSources;
    if (tasksAtOnce > 0)
        limit = std::min(limit, tasksAtOnce);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        constexpr rlim_t kReserve = 32;
        // With 1024 files allowed, 992 are spare and a quarter is 248, so the cap of 64 holds;
        // with 256 allowed the result is 224 / 4 = 56. With 32 or fewer the limit is 0 and no
        // source waits open. The inner minimum is taken before the cast to int, so a huge file
        // limit cannot overflow it.
        const rlim_t spare = files.rlim_cur > kReserve ? files.rlim_cur - kReserve : 0;
        limit = std::min<int>(limit, int(std::min<rlim_t>(spare / 4, kMaxHeldSources)));
    }
    return limit;
}

struct FFEncoder::Impl {
    FFEncoder* q = nullptr;
    bool loaded = false;
    std::string lastErr;
    std::vector<Task> tasks;

    // run state, guarded by mutex
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool running = false; // a batch has not ended
    bool stopping = false;
    bool paused = false;
    int freeSlots = 0;
    std::vector<int> endedWorkers; // tasks whose worker thread has ended and is not yet joined
    std::list<RunControl*> active;
    std::set<RunControl*> parked; // running tasks that hold still after Pause()
    bool pauseReported = false;   // OnPaused was called for this Pause()
    std::thread scheduler;
    std::mutex videoHookMutex, audioHookMutex;

    void refuseWhileWorking(const char* op) const {
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            throw EngineError(std::string("Cannot ") + op + " while working.");
    }
    void runBatch(int threadCount, int priority);
    void confirmPauseIfParked(std::unique_lock<std::mutex>& lock);
    void runTask(int index, int priority);
    bool loudnessPass(Task& t, TTerminateInfo& info);
    // Runs pass `pass` (from 0) of `passes` of task `index` with `spec`; fills `info` with how
    // it ended. True when the task goes on (a first pass that finished, or the last pass that
    // ended without an error).
    bool runTranscode(Task& t, int index, const OutputSpec& spec, int pass, int passes,
                      TTerminateInfo& info);
    // One or two passes, as the task asks, and its note.
    void runPasses(Task& t, int index, TTerminateInfo& info);
    void checkOutputLength(const Task& t, TTerminateInfo& info, int64_t expectedUs);
    void runSmartCut(Task& t, int index, TTerminateInfo& info);
    /// Runs `run` as the active task `control` (pause, stop); false in `started` when Stop came
    /// first. Returns what `run` returned.
    bool runControlled(RunControl& control, const std::function<bool()>& run, bool& started);
    std::function<void()> parkHandler(RunControl* control);
    std::function<void(int, const std::string&)> noteHandler(const std::string& file) const;
    std::function<void(const TranscodeProgress&)> progressHandler(int index, int pass = 0,
                                                                  int passes = 1);
};

FFEncoder::FFEncoder() : d(std::make_unique<Impl>()) {
    d->q = this;
}

FFEncoder::~FFEncoder() {
    // Workers and the scheduler use this object, so it may only go once they have ended.
    Stop(true);
    if (d->scheduler.joinable())
        d->scheduler.join();
}

bool FFEncoder::AVLibLoaded() const {
    return d->loaded;
}

bool FFEncoder::LoadAVLib(const std::string& folder) {
    (void)folder;
    struct Lib {
        const char* name;
        unsigned runtime;
        unsigned built;
    } libs[] = {
        {"libavutil", avutil_version(), LIBAVUTIL_VERSION_INT},
        {"libavcodec", avcodec_version(), LIBAVCODEC_VERSION_INT},
        {"libavformat", avformat_version(), LIBAVFORMAT_VERSION_INT},
        {"libavfilter", avfilter_version(), LIBAVFILTER_VERSION_INT},
        {"libavdevice", avdevice_version(), LIBAVDEVICE_VERSION_INT},
        {"libswscale", swscale_version(), LIBSWSCALE_VERSION_INT},
        {"libswresample", swresample_version(), LIBSWRESAMPLE_VERSION_INT},
    };
    // FFmpeg packs a version as major << 16 | minor << 8 | micro. Only the major numbers are
    // compared, because a change there may alter the structures this program was compiled against.
    // The first library that differs ends the check.
    for (const Lib& l : libs) {
        if ((l.runtime >> 16) != (l.built >> 16)) {
            d->lastErr = std::string("The FFmpeg library ") + l.name +
                         " found at run time has version " + std::to_string(l.runtime >> 16) + "." +
                         std::to_string((l.runtime >> 8) & 0xff) + "." +
                         std::to_string(l.runtime & 0xff) +
                         ", but this program was built for major version " +
                         std::to_string(l.built >> 16) + ".";
            d->loaded = false;
            return false;
        }
    }
    d->loaded = true;
    return true;
}

const std::string& FFEncoder::LastErrMsg() const {
    return d->lastErr;
}

int FFEncoder::AddTask(const std::string& inputFile, const std::string& inputOptions) {
    TInputOptions in;
    in.FileName = inputFile;
    in.Options = inputOptions;
    return AddTask(in);
}

int FFEncoder::AddTask(const TInputOptions& input) {
    return AddTask(input, nullptr);
}

int FFEncoder::AddTask(const TInputOptions& input, std::unique_ptr<OpenedSource> opened) {
    d->refuseWhileWorking("AddTask");
    Task t;
    t.source = std::move(opened);
    t.input = input;
    std::string err;
    if (!ParseInputOptions(input.FileName, input.Options, t.inSpec, err)) {
        d->lastErr = err;
        return -1;
    }
    t.inSpec.fileName = input.FileName;
    // The probe may be given an open source or a null one. Afterwards t.source is the open file
    // the facts came from, and it is used below to count the bytes held.
    if (!Transcoder::ProbeInput(t.inSpec, t.facts, err, t.source)) {
        d->lastErr = err;
        return -1;
    }
    // Refused here, when the source is added, rather than after the run has taken gigabytes
    // or the encoder has failed on the size.
    const std::string tooLarge = FrameSizeRefusal(t.facts.width, t.facts.height);
    if (!tooLarge.empty()) {
        d->lastErr = "\"" + input.FileName + "\" has " + tooLarge + ".";
        return -1;
    }
    // The count starts at 1 for the new task. Over a limit only the new task gives up its open
    // source; the earlier ones keep theirs. With a limit of 64, the 65th held source is closed
    // again.
    int held = 1;
    int64_t bytes = t.source->BytesHeld();
    for (const Task& other : d->tasks) {
        if (other.source) {
            ++held;
            bytes += other.source->BytesHeld();
        }
    }
    if (held > heldSourcesLimit(TasksAtOnce) || bytes > kMaxHeldBytes)
        t.source.reset();
    d->tasks.push_back(std::move(t));
    return int(d->tasks.size()) - 1;
}

int FFEncoder::SetOutput(int taskIndex, const std::string& outputFile,
                         const std::string& outputOptions, const TOutputOptions* hooks) {
    // The hook flags and other settings are copied first, then the name and options are
    // overwritten, so those two in `hooks` have no effect.
    TOutputOptions o;
    if (hooks)
        o = *hooks;
    o.FileName = outputFile;
    o.Options = outputOptions;
    return SetOutput(taskIndex, o);
}

int FFEncoder::SetOutput(int taskIndex, const TOutputOptions& output) {
    d->refuseWhileWorking("SetOutput");
    if (taskIndex < 0 || taskIndex >= int(d->tasks.size())) {
        d->lastErr = "Invalid task index " + std::to_string(taskIndex) + ".";
        return -1;
    }
    Task& t = d->tasks[size_t(taskIndex)];
    OutputSpec spec;
    std::string err;
    if (!ParseOutputOptions(output.FileName, output.Options, t.facts, spec, err)) {
        d->lastErr = err;
        return -1;
    }
    spec.fileName = output.FileName;
    spec.burnSubtitlePlace = output.BurnSubtitleTrack;
    spec.overwrite = output.Overwrite;
    spec.numberWhenTaken = output.NumberWhenTaken;
    if (output.FileName.empty()) {
        d->lastErr = "No output file name given.";
        return -1;
    }
    const bool checked = output.SmartCut ? SmartCutter::CheckOutput(t.inSpec, t.facts, spec, err)
                                         : Transcoder::CheckOutput(t.inSpec, t.facts, spec, err);
    if (!checked) {
        d->lastErr = err;
        return -1;
    }
    for (const std::string& n : spec.notes)
        engineNote(5, output.FileName + ": " + n);
    t.output = output;
    t.outSpec = std::move(spec);
    t.hasOutput = true;
    return taskIndex;
}

int FFEncoder::AddEndedTask(const TInputOptions& input, const TOutputOptions& output) {
    d->refuseWhileWorking("AddTask");
    Task t;
    t.input = input;
    t.inSpec.fileName = input.FileName;
    t.output = output;
    t.outSpec.fileName = output.FileName;
    t.hasOutput = true;
    t.ended = true;
    d->tasks.push_back(std::move(t));
    return int(d->tasks.size()) - 1;
}

bool FFEncoder::TaskEnded(int taskIndex) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return taskIndex >= 0 && taskIndex < int(d->tasks.size()) && d->tasks[size_t(taskIndex)].ended;
}

void FFEncoder::RemoveTask(int taskIndex) {
    d->refuseWhileWorking("RemoveTask");
    if (taskIndex < 0 || taskIndex >= int(d->tasks.size()))
        return;
    // Later tasks move down by one, so indexes the caller kept for them must be lowered too.
    d->tasks.erase(d->tasks.begin() + taskIndex);
}

void FFEncoder::ClearTasks() {
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->running)
            throw EngineError("Cannot ClearTasks while working.");
    }
    if (d->scheduler.joinable()) {
        if (d->scheduler.get_id() == std::this_thread::get_id())
            d->scheduler.detach(); // called from the batch-end handler: the thread is ending
        else
            d->scheduler.join();
    }
    d->tasks.clear();
}

int FFEncoder::TaskCount() const {
    return int(d->tasks.size());
}

void FFEncoder::Start(int threadCount) {
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->running)
            throw EngineError("Cannot Start while working.");
        d->running = true;
        d->stopping = false;
        d->paused = false;
        d->freeSlots =
            std::max(1, TasksAtOnce > 0 ? std::min(threadCount, TasksAtOnce) : threadCount);
    }
    if (d->scheduler.joinable()) {
        if (d->scheduler.get_id() == std::this_thread::get_id())
            d->scheduler.detach();
        else
            d->scheduler.join();
    }
    const int priority = std::clamp(ThreadPriority, 0, 3);
    d->scheduler = std::thread(
        [this, threadCount, priority] { d->runBatch(std::max(1, threadCount), priority); });
}

int LogicalProcessors() {
    const unsigned cpus = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the number is unknown.
    return cpus > 0 ? int(cpus) : 1;
}

void FFEncoder::Impl::runBatch(int threadCount, int priority) {
    (void)threadCount;
    // A worker's thread is joined as soon as it has ended: an ended thread that is not joined
    // keeps its stack, so a long batch would otherwise grow by one stack per converted file.
    std::map<int, std::thread> workers;
    auto joinEnded = [&](std::vector<int> ended) {
        for (const int index : ended) {
            workers[index].join();
            workers.erase(index);
        }
    };
    int next = 0;
    for (; next < int(tasks.size()); ++next) {
        if (tasks[size_t(next)].ended)
            continue;
        std::vector<int> ended;
        bool stop = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return stopping || freeSlots > 0; });
            ended.swap(endedWorkers);
            stop = stopping;
            if (!stop)
                --freeSlots;
        }
        joinEnded(std::move(ended));
        if (stop)
            break;
        workers.emplace(next, std::thread([this, next, priority] { runTask(next, priority); }));
    }
    for (auto& w : workers)
        w.second.join();
    workers.clear();
    {
        std::lock_guard<std::mutex> lock(mutex);
        endedWorkers.clear();
    }
    // Tasks that Stop reached while they waited end too, without an output.
    for (; next < int(tasks.size()); ++next) {
        if (tasks[size_t(next)].ended)
            continue;
        TTerminateInfo info;
        info.TaskIndex = next;
        info.Started = false;
        if (q->OnTerminate)
            q->OnTerminate(info);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    TTerminateInfo end;
    end.TaskIndex = -1;
    end.Finished = true;
    if (q->OnTerminate)
        q->OnTerminate(end);
    std::lock_guard<std::mutex> lock(mutex);
    cv.notify_all();
}

void FFEncoder::Impl::runTask(int index, int priority) {
    applyThreadPriority(priority);
    Task& t = tasks[size_t(index)];
    TTerminateInfo info;
    info.TaskIndex = index;
    if (!t.hasOutput) {
        info.Exception = true;
        info.ExceptionMsg = "No output was set for the task of '" + t.input.FileName + "'.";
    } else if (!loudnessPass(t, info)) {
        // measured nothing: the conversion does not start
    } else if (t.output.SmartCut) {
        runSmartCut(t, index, info);
    } else {
        runPasses(t, index, info);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        t.ended = info.Finished;
    }
    if (q->OnTerminate)
        q->OnTerminate(info);
    std::lock_guard<std::mutex> lock(mutex);
    ++freeSlots;
    endedWorkers.push_back(index); // the thread ends right after this: the batch joins it
    cv.notify_all();
}

// The output's notes, and the first pass of a loudness-normalised task; false (with `info`
// saying why) ends the task.
bool FFEncoder::Impl::loudnessPass(Task& t, TTerminateInfo& info) {
    if (!t.output.Note.empty())
        engineNote(4, t.outSpec.fileName + ": " + t.output.Note);
    if (t.output.LoudnessTarget >= 0)
        return true;
    if (t.output.SmartCut) {
        engineNote(4, t.outSpec.fileName + ": a smart cut keeps the sound's loudness as it is");
        return true;
    }
    std::string note, err;
    // Asked between packets: a paused batch holds the measuring pass there.
    auto stopAsked = [this] {
        std::unique_lock<std::mutex> lock(mutex);
        while (paused && !stopping)
            cv.wait_for(lock, std::chrono::milliseconds(20));
        return stopping;
    };
    if (PrepareLoudnessPass(t.inSpec, t.outSpec, t.output.LoudnessTarget, note, err, stopAsked)) {
        engineNote(5, t.outSpec.fileName + ": " + note);
        return true;
    }
    if (stopAsked()) {
        info.Finished = false;
        info.Started = false;
    } else {
        info.Exception = true;
        info.ExceptionMsg = err;
        engineNote(3, t.outSpec.fileName + ": " + err);
    }
    return false;
}

std::function<void(int, const std::string&)>
FFEncoder::Impl::noteHandler(const std::string& file) const {
    return [file](int level, const std::string& text) { engineNote(level, file + ": " + text); };
}

// Each pass is its share of the task: the first of two fills the first half.
std::function<void(const TranscodeProgress&)> FFEncoder::Impl::progressHandler(int index, int pass,
                                                                               int passes) {
    return [this, index, pass, passes](const TranscodeProgress& p) {
        TProgressInfo pi;
        pi.TaskIndex = index;
        pi.FileIndex = 0;
        pi.FrameNumber = p.frameNumber;
        pi.FPS = int(p.fps + 0.5);
        pi.Quality = p.quality;
        pi.BitRate = p.bitRate;
        pi.CurrentSize = p.currentSize;
        pi.CurrentDuration = p.currentDuration + pass * p.totalDuration;
        pi.TotalDuration = p.totalDuration * passes;
        q->OnProgress(pi);
    };
}

std::function<void()> FFEncoder::Impl::parkHandler(RunControl* control) {
    return [this, control] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!paused)
            return;
        parked.insert(control);
        confirmPauseIfParked(lock);
    };
}

bool FFEncoder::Impl::runControlled(RunControl& control, const std::function<bool()>& run,
                                    bool& started) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = !stopping;
        if (!started)
            return false;
        active.push_back(&control);
        if (paused)
            control.pause();
    }
    const bool ok = run();
    std::unique_lock<std::mutex> lock(mutex);
    active.remove(&control);
    parked.erase(&control);
    confirmPauseIfParked(lock); // the tasks left may all hold still
    return ok;
}

void FFEncoder::Impl::runPasses(Task& t, int index, TTerminateInfo& info) {
    const std::string encoder = TwoPassVideoEncoder(t.outSpec);
    if (t.output.TwoPass && !encoder.empty()) {
        // The statistics live until both passes are over, however they end.
        PassStatistics stats(t.outSpec.fileName);
        if (!stats.Ready()) {
            info.Exception = true;
            info.ExceptionMsg = "No folder for the two-pass statistics: " + stats.Error();
        } else if (runTranscode(t, index, stats.FirstPass(t.outSpec, encoder), 0, 2, info)) {
            runTranscode(t, index, stats.SecondPass(t.outSpec, encoder), 1, 2, info);
        }
    } else {
        runTranscode(t, index, t.outSpec, 0, 1, info);
    }
    if (!info.Exception && !t.output.Note.empty())
        info.OutputNote =
            info.OutputNote.empty() ? t.output.Note : t.output.Note + " " + info.OutputNote;
}

bool FFEncoder::Impl::runTranscode(Task& t, int index, const OutputSpec& spec, int pass, int passes,
                                   TTerminateInfo& info) {
    Transcoder tr(t.inSpec, spec);
    if (pass == 0)
        tr.SetOpenedInput(std::move(t.source));
    tr.SetNoteHandler(noteHandler(t.outSpec.fileName));
    if (q->OnProgress)
        tr.SetProgressHandler(progressHandler(index, pass, passes), q->ProgressInterval);
    TranscodeHooks hooks;
    // Both video hooks share one lock, so at most one video-hook call runs at a time.
    auto videoHook = [this, index](const std::function<void(THookInfo&)>& handler) {
        return [this, index, &handler](TBitmap32& bmp, int frame, int64_t pts, bool& update,
                                       bool& stop) {
            std::lock_guard<std::mutex> lock(videoHookMutex);
            THookInfo h;
            h.TaskIndex = index;
            h.Bitmap = &bmp;
            h.FrameNumber = frame;
            h.PTS = pts;
            h.Update = update;
            handler(h);
            update = h.Update;
            stop = h.StopHook;
        };
    };
    // The hooks see the frames of the output only, not those of a first pass.
    const bool last = pass == passes - 1;
    if (last && t.output.VideoInputHook && q->OnVideoInputHook)
        hooks.videoInput = videoHook(q->OnVideoInputHook);
    if (last && t.output.VideoOutputHook && q->OnVideoOutputHook)
        hooks.videoOutput = videoHook(q->OnVideoOutputHook);
    if (last && t.output.AudioOutputHook && q->OnAudioOutputHook) {
        hooks.audioOutput = [this, index](int64_t pts, uint8_t** data, int size, int rate,
                                          int channels, int fmt, bool& stop) {
            std::lock_guard<std::mutex> lock(audioHookMutex);
            q->OnAudioOutputHook(index, pts, data, size, rate, channels, fmt, stop);
        };
    }
    tr.SetHooks(std::move(hooks));
    RunControl control{[&tr] { tr.RequestStop(); }, [&tr] { tr.Pause(); }, [&tr] { tr.Resume(); }};
    tr.SetPauseHandler(parkHandler(&control));
    bool started = true;
    const bool ok = runControlled(
        control, [&tr] { return tr.Run(); }, started);
    if (!started) {
        // Stop came before this pass began: before the task's first, nothing was started.
        info.Started = pass > 0;
        info.Finished = false;
        return false;
    }
    if (!ok) {
        info.Finished = false; // a first pass that finished does not make the task finished
        info.Exception = true;
        info.ExceptionMsg = tr.ErrorText();
        engineNote(3, t.outSpec.fileName + ": " + tr.ErrorText());
        return false;
    }
    info.Finished = !tr.WasStopped();
    if (pass < passes - 1)
        return info.Finished; // a stop in the first pass ends the task without an output
    info.OutputName = tr.OutputName();
    info.OutputNote = tr.OutputNote();
    if (info.Finished && !tr.ProblemText().empty()) {
        info.Problems = true;
        info.ProblemMsg = tr.ProblemText();
        engineNote(4, t.outSpec.fileName + ": " + tr.ProblemText());
    } else if (info.Finished) {
        checkOutputLength(t, info, tr.ExpectedDurationUs());
    }
    return true;
}

// The file as written must hold what was asked before the task counts as done.
void FFEncoder::Impl::checkOutputLength(const Task& t, TTerminateInfo& info, int64_t expectedUs) {
    const std::string written = info.OutputName.empty() ? t.outSpec.fileName : info.OutputName;
    const std::string shortfall = OutputShortfall(written, expectedUs);
    if (!shortfall.empty()) {
        info.Problems = true;
        info.ProblemMsg = shortfall;
        engineNote(4, written + ": " + shortfall);
    }
}

// A smart cut opens its source itself; the frame hooks do not apply to copied pictures.
void FFEncoder::Impl::runSmartCut(Task& t, int index, TTerminateInfo& info) {
    t.source.reset();
    SmartCutter cut(t.inSpec, t.outSpec);
    cut.SetNoteHandler(noteHandler(t.outSpec.fileName));
    if (q->OnProgress)
        cut.SetProgressHandler(progressHandler(index), q->ProgressInterval);
    RunControl control{[&cut] { cut.RequestStop(); }, [&cut] { cut.Pause(); },
                       [&cut] { cut.Resume(); }};
    cut.SetPauseHandler(parkHandler(&control));
    bool started = true;
    const bool ok = runControlled(
        control, [&cut] { return cut.Run(); }, started);
    if (!started) {
        info.Started = false;
    } else if (!ok) {
        info.Exception = true;
        info.ExceptionMsg = cut.ErrorText();
        engineNote(3, t.outSpec.fileName + ": " + cut.ErrorText());
    } else {
        info.Finished = !cut.WasStopped();
        info.OutputName = cut.OutputName();
        info.OutputNote = cut.OutputNote();
    }
}

// With `mutex` held (by `lock`): calls OnPaused once every running task holds still.
void FFEncoder::Impl::confirmPauseIfParked(std::unique_lock<std::mutex>& lock) {
    if (!paused || stopping || pauseReported || parked.size() < active.size())
        return;
    for (RunControl* t : active)
        if (!parked.count(t))
            return;
    pauseReported = true;
    if (q->OnPaused) {
        lock.unlock();
        q->OnPaused();
        lock.lock();
    }
}

void FFEncoder::Pause() {
    std::unique_lock<std::mutex> lock(d->mutex);
    if (!d->running || d->paused)
        return;
    d->paused = true;
    d->pauseReported = false;
    d->parked.clear();
    for (RunControl* t : d->active)
        t->pause();
    d->confirmPauseIfParked(lock); // nothing running now
}

void FFEncoder::Resume() {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->running || !d->paused)
        return;
    d->paused = false;
    d->parked.clear();
    for (RunControl* t : d->active)
        t->resume();
}

bool FFEncoder::Paused() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->paused;
}

void FFEncoder::Stop(bool wait) {
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->running) {
            d->stopping = true;
            for (RunControl* t : d->active)
                t->stop();
            d->cv.notify_all();
        }
    }
    if (wait) {
        std::unique_lock<std::mutex> lock(d->mutex);
        d->cv.wait(lock, [&] { return !d->running; });
        lock.unlock();
        if (d->scheduler.joinable() && d->scheduler.get_id() != std::this_thread::get_id())
            d->scheduler.join();
    }
}

bool FFEncoder::Working() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    // Already false during the batch-end report, although the task list stays closed until
    // ClearTasks.
    return d->running;
}

} // namespace mc::engine
