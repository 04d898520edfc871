/*
 * Passes the window's calls on to the FFmpeg engine and carries the engine's events back.
 * Progress, termination and log lines arrive as signals of Qt adapters and reach the window's
 * handlers through direct connections, so a handler runs on whichever thread emits the signal.
 * Frame hooks skip the adapters: they are set on the encoder itself, because their handlers must
 * answer before the engine goes on.
 */
#include "RealEngine.h"

#include "FFLogger.h"
#include "QtEncoderEvents.h"
#include "QtLoggerEvents.h"

namespace mc::app {

namespace {
// No pixels are copied: Bits points into the engine's bitmap, so a handler that needs the picture
// later must copy it. Without a bitmap the picture fields keep their defaults, and only the
// numbers and flags are filled in.
VideoHookFrame toFrame(const mc::engine::THookInfo& h) {
    VideoHookFrame f;
    if (h.Bitmap) {
        f.Bits = h.Bitmap->Pixels.data();
        f.Width = h.Bitmap->Width;
        f.Height = h.Bitmap->Height;
        f.Stride = h.Bitmap->Stride;
    }
    f.BitsPerPixel = 32;
    f.FrameNumber = h.FrameNumber;
    f.PTS = h.PTS;
    f.Update = h.Update;
    f.StopHook = h.StopHook;
    return f;
}
} // namespace

RealEncoder::RealEncoder() = default;

RealEncoder::~RealEncoder() {
    // Unbinding comes before the stop, so that frames still in work while the encoder winds down
    // no longer reach the window's video handlers.
    UnbindEvents();
    m_encoder.Stop(true);
}

bool RealEncoder::AVLibLoaded() const {
    return m_encoder.AVLibLoaded();
}
bool RealEncoder::LoadAVLib(const std::string& folder) {
    return m_encoder.LoadAVLib(folder);
}
std::string RealEncoder::LastErrMsg() const {
    return m_encoder.LastErrMsg();
}
int RealEncoder::AddTask(const std::string& in, const std::string& opts) {
    return m_encoder.AddTask(in, opts);
}
int RealEncoder::AddOpenedTask(const mc::engine::TInputOptions& input,
                               std::unique_ptr<mc::engine::OpenedSource> opened) {
    // The already opened source changes owner here; the caller's pointer is empty afterwards.
    return m_encoder.AddTask(input, std::move(opened));
}
int RealEncoder::SetOutput(int taskIndex, const mc::engine::TOutputOptions& output) {
    return m_encoder.SetOutput(taskIndex, output);
}
int RealEncoder::AddEndedTask(const mc::engine::TInputOptions& input,
                              const mc::engine::TOutputOptions& output) {
    return m_encoder.AddEndedTask(input, output);
}
bool RealEncoder::TaskEnded(int taskIndex) const {
    return m_encoder.TaskEnded(taskIndex);
}
void RealEncoder::RemoveTask(int taskIndex) {
    m_encoder.RemoveTask(taskIndex);
}
void RealEncoder::ClearTasks() {
    m_encoder.ClearTasks();
}
int RealEncoder::TaskCount() const {
    return m_encoder.TaskCount();
}
void RealEncoder::SetThreadPriority(int step) {
    m_encoder.ThreadPriority = step;
}
void RealEncoder::SetPreviewVideo(bool on) {
    m_encoder.PreviewVideo = on;
}
void RealEncoder::SetTasksAtOnce(int n) {
    m_encoder.TasksAtOnce = n;
}
void RealEncoder::Start(int threadCount) {
    m_encoder.Start(threadCount);
}
void RealEncoder::Pause() {
    m_encoder.Pause();
}
void RealEncoder::Resume() {
    m_encoder.Resume();
}
void RealEncoder::Stop(bool wait) {
    m_encoder.Stop(wait);
}
bool RealEncoder::Working() const {
    return m_encoder.Working();
}

// The lambdas look up OnProgress and OnTerminate at each event, so handlers may be set after this
// call, and an empty one is skipped. The adapter is also the context object of its connections,
// which therefore end with it.
void RealEncoder::BindEvents() {
    m_events = std::make_unique<mc::engine::QtEncoderEvents>(m_encoder);
    QObject::connect(
        m_events.get(), &mc::engine::QtEncoderEvents::progress, m_events.get(),
        [this](const mc::engine::TProgressInfo& i) {
            if (OnProgress)
                OnProgress(ProgressEvent{i.TaskIndex, i.FileIndex, i.FrameNumber, i.FPS, i.Quality,
                                         i.BitRate, i.CurrentSize, i.CurrentDuration,
                                         i.TotalDuration});
        },
        Qt::DirectConnection);
    QObject::connect(
        m_events.get(), &mc::engine::QtEncoderEvents::terminated, m_events.get(),
        [this](const mc::engine::TTerminateInfo& i) {
            if (OnTerminate)
                OnTerminate(TerminateEvent{i.TaskIndex, i.Finished, i.Exception, i.ExceptionMsg,
                                           i.Problems, i.ProblemMsg, i.Started, i.OutputName,
                                           i.OutputNote});
        },
        Qt::DirectConnection);

    // The hooks run on the workers; they are only forwarded while the window is bound.
    m_videoHooksBound = true;
    // Builds one hook for either video handler. It keeps the address of the member, not a copy of
    // the function, so a handler assigned after binding is still found.
    auto video = [this](std::function<void(int, VideoHookFrame&)>* handler) {
        return [this, handler](mc::engine::THookInfo& h) {
            if (!m_videoHooksBound || !*handler)
                return;
            VideoHookFrame f = toFrame(h);
            (*handler)(h.TaskIndex, f);
            // Only these two flags travel back to the engine; a change to another field of `f`,
            // such as PTS, is lost.
            h.Update = f.Update;
            h.StopHook = f.StopHook;
        };
    };
    m_encoder.OnVideoInputHook = video(&OnVideoInputHook);
    m_encoder.OnVideoOutputHook = video(&OnVideoOutputHook);
    m_encoder.OnAudioOutputHook = [this](int task, int64_t pts, uint8_t** data, int size, int rate,
                                         int channels, int fmt, bool& stop) {
        if (!OnAudioOutputHook)
            return;
        AudioHookFrame f{task, pts, data, size, rate, channels, fmt, false};
        OnAudioOutputHook(f);
        // A stop request is never withdrawn: if `stop` comes in true and the handler leaves
        // StopHook false, it stays true.
        stop = stop || f.StopHook;
    };
}

void RealEncoder::UnbindEvents() {
    // The flag closes the video hooks at once, while the adapter object stays until it is replaced
    // or destroyed. Calling this without a BindEvents before it is allowed, as the destructor may
    // do.
    m_videoHooksBound = false;
    if (m_events)
        m_events->unbind();
}

bool RealDecoder::LoadFile(const std::string& path) {
    return m_decoder.LoadFile(path);
}
std::string RealDecoder::LastErrMsg() const {
    return m_decoder.LastErrMsg();
}
int64_t RealDecoder::Duration() const {
    mc::engine::TFileStreamInfo info;
    // 0 stands for "no stream information", so callers cannot tell that case from a duration of
    // zero.
    if (!m_decoder.GetFileStreamInfo(info))
        return 0;
    return info.Duration;
}
int64_t RealDecoder::FileSize() const {
    return m_decoder.FileSize();
}
void RealDecoder::CloseFile() {
    m_decoder.CloseFile();
}
std::unique_ptr<mc::engine::OpenedSource> RealDecoder::TakeOpenedSource() {
    return m_decoder.TakeOpenedSource();
}

RealLogger::RealLogger() = default;
RealLogger::~RealLogger() {
    Unbind();
}

// The logger is one instance for the whole process, so the level set here applies beyond this
// object.
void RealLogger::SetLogLevel(int level) {
    mc::engine::FFLogger::instance().SetLogLevel(level);
}
int RealLogger::LogLevel() const {
    return mc::engine::FFLogger::instance().LogLevel();
}

// `onLog` is copied into the connection and called without a check, so it must hold a function. Of
// the signal's three values only the text is passed on.
void RealLogger::Bind(std::function<void(const std::string&)> onLog) {
    m_events = std::make_unique<mc::engine::QtLoggerEvents>();
    QObject::connect(
        m_events.get(), &mc::engine::QtLoggerEvents::logLine, m_events.get(),
        [onLog](qulonglong, int, const QString& line) { onLog(line.toStdString()); },
        Qt::DirectConnection);
}

void RealLogger::Unbind() {
    if (m_events)
        m_events->unbind();
}

} // namespace mc::app
