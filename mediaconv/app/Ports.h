#pragma once
// What the main window needs of the encoder, the decoder, the logger and the option dialog.
// The window talks only to these interfaces; RealComponents binds them to the program's own
// FFmpeg components and option dialog, and the tests can bind them to scripted stand-ins.

#include "FrameHooks.h"
#include "OpenedSource.h"
#include "ProcessWorkFolder.h"
#include "TaskRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include <QString>

class QWidget;

namespace mc::app {

struct ProgressEvent {
    int TaskIndex = 0;
    int FileIndex = 0;
    int FrameNumber = 0;
    int FPS = 0;
    float Quality = 0;
    float BitRate = 0;
    int64_t CurrentSize = 0;
    int64_t CurrentDuration = 0;
    int64_t TotalDuration = 0;
};

struct TerminateEvent {
    int TaskIndex = 0; ///< -1: the whole batch has ended
    bool Finished = false;
    bool Exception = false;
    std::string ExceptionMsg;
    bool Problems = false;  ///< finished, but the source was damaged or ended early
    std::string ProblemMsg; ///< the first reason for Problems
    bool Started = true;    ///< false: Stop ended the job before it began (no output)
    std::string OutputName; ///< set when the output was kept under another name than planned
    std::string OutputNote; ///< why, and where
};

/// One audio frame handed to the audio output hook (memory not owned).
struct AudioHookFrame {
    int TaskIndex = 0;
    int64_t PTS = 0;
    uint8_t** Data = nullptr; ///< 8 plane pointers
    int SizeBytes = 0;
    int SampleRate = 0;
    int Channels = 0;
    int SampleFormat = 0;
    bool StopHook = false; ///< out
};

/// The encoder component. Operations refused while a batch runs throw (the text is the
/// encoder's, e.g. "Cannot AddTask while working."); once the batch has ended the list takes
/// changes again and Start runs what has not run to its end.
class EncoderPort {
public:
    virtual ~EncoderPort() = default;
    virtual bool AVLibLoaded() const = 0;
    virtual bool LoadAVLib(const std::string& folder) = 0;
    virtual std::string LastErrMsg() const = 0;
    virtual int AddTask(const std::string& inputFile, const std::string& inputOptions) = 0;
    /// As AddTask, with the source already open and probed by the decoder (see
    /// DecoderPort::TakeOpenedSource), so that the run does not open it again. `opened` may be
    /// null; an encoder that cannot take it over opens the file itself.
    virtual int AddOpenedTask(const mc::engine::TInputOptions& input,
                              std::unique_ptr<mc::engine::OpenedSource> opened) {
        opened.reset();
        return AddTask(input.FileName, input.Options);
    }
    virtual int SetOutput(int taskIndex, const mc::engine::TOutputOptions& output) = 0;
    /// Appends a task that counts as having run to its end (a finished job of a saved list):
    /// nothing is opened, Start passes it over. Returns its index.
    virtual int AddEndedTask(const mc::engine::TInputOptions& input,
                             const mc::engine::TOutputOptions& output) = 0;
    /// True when task `taskIndex` ran to its end or was added as ended: Start passes it over.
    virtual bool TaskEnded(int taskIndex) const = 0;
    virtual void RemoveTask(int taskIndex) = 0;
    virtual void ClearTasks() = 0;
    virtual int TaskCount() const = 0;
    virtual void SetThreadPriority(int step) = 0; ///< 0 idle .. 3 normal
    virtual void SetPreviewVideo(bool on) = 0;
    /// The most jobs that convert at once (read by Start); 0: no limit besides Start's count.
    virtual void SetTasksAtOnce(int n) = 0;
    virtual void Start(int threadCount) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop(bool wait) = 0;
    virtual bool Working() const = 0;

    /// Events. Progress and completion are delivered on the user-interface thread; the hooks
    /// are called on worker threads. Bind before the first Start.
    std::function<void(const ProgressEvent&)> OnProgress;
    std::function<void(const TerminateEvent&)> OnTerminate;
    std::function<void(int taskIndex, VideoHookFrame&)> OnVideoInputHook;
    std::function<void(int taskIndex, VideoHookFrame&)> OnVideoOutputHook;
    std::function<void(AudioHookFrame&)> OnAudioOutputHook;

    /// Called once the handlers above are set.
    virtual void BindEvents() = 0;
    /// After this returns no progress, completion or video-hook call reaches the handlers,
    /// including events already queued for the user-interface thread.
    virtual void UnbindEvents() = 0;
};

/// The decoder component, used to probe sources. It is also handed to the option dialog.
class DecoderPort {
public:
    virtual ~DecoderPort() = default;
    virtual bool LoadFile(const std::string& path) = 0;
    virtual std::string LastErrMsg() const = 0;
    virtual int64_t Duration() const = 0; ///< GetFileStreamInfo().Duration, us; <= 0 unknown
    virtual int64_t FileSize() const = 0;
    virtual void CloseFile() = 0;
    /// Closes the loaded file and hands its open over to a conversion task (see
    /// EncoderPort::AddOpenedTask); null when there is nothing to hand over.
    virtual std::unique_ptr<mc::engine::OpenedSource> TakeOpenedSource() { return nullptr; }
};

/// The logger component; lines are delivered on the user-interface thread.
class LoggerPort {
public:
    virtual ~LoggerPort() = default;
    virtual void SetLogLevel(int level) = 0;
    virtual int LogLevel() const = 0;
    virtual void Bind(std::function<void(const std::string& line)> onLog) = 0;
    virtual void Unbind() = 0;
};

/// The option dialog TfrmOption, created on first need with the main window as owner.
class OptionDialogPort {
public:
    virtual ~OptionDialogPort() = default;
    virtual void SetTempleteKey(const std::string& key) = 0;
    virtual std::string TempleteKey() const = 0;
    virtual void SetTempleteName(const std::string& name) = 0;
    virtual void LoadFileSetting(const std::string& key) = 0;
    virtual bool DeleteSetting(const std::string& key) = 0;
    /// Hands the window's decoder (with the file it has open) to the dialog.
    virtual void SetDecoder() = 0;
    /// As SetDecoder, for building a job's options while the dialog stays hidden: the dialog
    /// reads what it needs of the file (a frame only when a cut needs the first frame's time)
    /// and starts no preview, so that the file's open can go on to the job unread.
    virtual void SetDecoderForJob() { SetDecoder(); }
    /// The output record of the decoder's open file. `batchNames`: the output paths and sources
    /// of the jobs in the list and the files being added, which the new output path avoids.
    virtual mc::engine::TOutputOptions OutputOptions(const std::set<std::string>& batchNames) = 0;
    virtual mc::engine::TInputOptions InputOptions() = 0;
    /// Shows the dialog modally; true when it closed with OK.
    virtual bool Execute() = 0;
    /// The dialog's window (its size and place are kept between runs), or nullptr.
    virtual QWidget* DialogWidget() { return nullptr; }
};

/// Everything the window owns besides its widgets.
struct Components {
    std::unique_ptr<EncoderPort> Encoder;
    std::unique_ptr<DecoderPort> Decoder;
    std::unique_ptr<LoggerPort> Logger;
    /// Creates the option dialog with `owner` as its owner.
    std::function<std::unique_ptr<OptionDialogPort>(QWidget* owner)> MakeOptionDialog;
    /// The folder of setting.json and tmp (with trailing "/").
    QString WorkingFolder;
    /// This process's own working folder inside tmp (the watermark pictures), removed when the
    /// window goes; null: none (the watermark editor then uses a temporary folder of its own).
    std::unique_ptr<ProcessWorkFolder> WorkFolder;
    /// The folder the FFmpeg libraries are loaded from.
    QString LibAVFolder;
    /// The bus of the login manager (inhibitor, suspend, power off); empty: the system bus.
    QString LoginBusAddress;
    /// The saved job list (JobListStore), brought back at start; empty: the list is not kept.
    QString JobListFile;
    /// The program's own settings (last folder of the open dialog ...), an INI file; empty:
    /// the user's configuration of the application (QSettings defaults).
    QString ProgramSettingsFile;
};

} // namespace mc::app
