/*
 * Builds a full set of window components that do no work of their own and are driven by the test.
 * FakeSet::make hands the fakes to the window's Components and keeps raw pointers, through which a
 * test sets up refusals and reads what was asked. The option dialog is made when the window calls
 * the factory, and takes the file open in the fake decoder as its source. Encoder and dialog write
 * to one shared log, so the order of calls across both can be checked. After Start nothing happens
 * until the test plays the worker threads with progress and terminate.
 */
#pragma once
// Scripted stand-ins for the encoder, decoder, logger and option dialog, so the window's own
// behaviour can be checked without running conversions. They follow the components' contracts:
// the encoder refuses changes while a batch runs, passes over tasks that ran to their end, and
// events stop after UnbindEvents.

#include "Ports.h"

#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace mc::app::test {

// The encoder and the dialog hold this by reference, so it must outlive both. Entries carry their
// argument, such as "RemoveTask 2", and are compared as text.
struct FakeLog {
    QStringList calls; // what the window asked of the components, in order
};

class FakeEncoder : public EncoderPort {
public:
    explicit FakeEncoder(FakeLog& log) : m_log(log) {}
    bool loadOk = true;
    bool loaded = false;
    // Full paths, matched exactly: refuseInputs makes AddTask fail, refuseOutputs makes SetOutput
    // fail.
    QSet<QString> refuseInputs, refuseOutputs;
    // tasks and ended are parallel: an index names the same task in both, so every change of
    // length must be made to both.
    std::vector<std::string> tasks; // input files
    std::vector<bool> ended;        // by task: ran to its end, Start passes it over
    std::vector<int> lastRun;       // the tasks the last Start would run
    bool started = false, batchRunning = false, bound = false;
    // -1 shows that the window has not set the value yet.
    int threadCount = -1, priority = -1, tasksAtOnce = -1;
    bool preview = false;
    std::string lastErr;

    bool AVLibLoaded() const override { return loaded; }
    bool LoadAVLib(const std::string& folder) override {
        m_log.calls << "LoadAVLib " + QString::fromStdString(folder);
        loaded = loadOk;
        if (!loadOk)
            lastErr = "libavcodec.so.59: cannot open shared object file";
        return loadOk;
    }
    std::string LastErrMsg() const override { return lastErr; }
    // The running batch is checked first, so even a refused input throws then. A refusal returns
    // -1 and adds nothing, which leaves the indexes of other tasks alone; otherwise the new index
    // is returned, 2 when two tasks were there.
    int AddTask(const std::string& in, const std::string&) override {
        if (batchRunning)
            throw std::runtime_error("Cannot AddTask while working.");
        if (refuseInputs.contains(QString::fromStdString(in))) {
            lastErr = "Invalid data found when processing input";
            return -1;
        }
        tasks.push_back(in);
        ended.push_back(false);
        return int(tasks.size()) - 1;
    }
    // Takes a task that counts as done from the outset, so Start passes over it. The refusal lists
    // are not consulted.
    int AddEndedTask(const mc::engine::TInputOptions& in,
                     const mc::engine::TOutputOptions&) override {
        if (batchRunning)
            throw std::runtime_error("Cannot AddTask while working.");
        tasks.push_back(in.FileName);
        ended.push_back(true);
        return int(tasks.size()) - 1;
    }
    // An index out of range gives false rather than an error.
    bool TaskEnded(int i) const override {
        return i >= 0 && i < int(ended.size()) && ended[size_t(i)];
    }
    // A refusal leaves the task in the list; taking it out again is up to the caller. The task
    // index is not looked at.
    int SetOutput(int, const mc::engine::TOutputOptions& out) override {
        if (refuseOutputs.contains(QString::fromStdString(out.FileName))) {
            lastErr = "Unrecognized option 'bogus'";
            return -1;
        }
        return 0;
    }
    // The index must be valid, as it is not checked. Later tasks move down by one: after removing
    // 0, the former task 2 is task 1. lastRun keeps the numbering of its Start.
    void RemoveTask(int i) override {
        if (batchRunning)
            throw std::runtime_error("Cannot RemoveTask while working.");
        m_log.calls << QStringLiteral("RemoveTask %1").arg(i);
        tasks.erase(tasks.begin() + i);
        ended.erase(ended.begin() + i);
    }
    void ClearTasks() override {
        if (batchRunning)
            throw std::runtime_error("Cannot ClearTasks while working.");
        tasks.clear();
        ended.clear();
        started = false;
    }
    int TaskCount() const override { return int(tasks.size()); }
    void SetThreadPriority(int step) override { priority = step; }
    void SetPreviewVideo(bool on) override { preview = on; }
    void SetTasksAtOnce(int n) override { tasksAtOnce = n; }
    // With ended = {true, false, false}, lastRun becomes {1, 2}. The batch then counts as running
    // until terminate is called with a negative task.
    void Start(int n) override {
        if (batchRunning)
            throw std::runtime_error("Cannot Start while working.");
        started = batchRunning = true;
        threadCount = n;
        lastRun.clear();
        for (size_t i = 0; i < tasks.size(); ++i)
            if (!ended[i])
                lastRun.push_back(int(i));
    }
    void Pause() override { m_log.calls << "Pause"; }
    void Resume() override { m_log.calls << "Resume"; }
    // Returns at once even with wait, and the batch stays running: a test must still deliver the
    // ends of the tasks and of the batch.
    void Stop(bool wait) override { m_log.calls << (wait ? "Stop wait" : "Stop"); }
    bool Working() const override { return batchRunning; }
    void BindEvents() override { bound = true; }
    void UnbindEvents() override {
        m_log.calls << "UnbindEvents";
        bound = false;
    }

    // What the worker threads and the event queue would deliver.
    void progress(const ProgressEvent& e) {
        // Dropped when unbound, as for a window that has closed.
        if (bound)
            OnProgress(e);
    }
    // A negative task stands for the end of the whole batch. Otherwise the task counts as ended
    // only if it finished without an exception, so a stopped or failed one runs again at the next
    // Start. This state changes before the event goes out, so the handler already sees it, and it
    // changes even when events are unbound.
    void terminate(int task, bool finished, bool exception = false, std::string msg = {}) {
        if (task < 0)
            batchRunning = false;
        else if (task < int(ended.size()))
            ended[size_t(task)] = finished && !exception;
        if (bound) {
            TerminateEvent e;
            e.TaskIndex = task;
            e.Finished = finished;
            e.Exception = exception;
            e.ExceptionMsg = std::move(msg);
            OnTerminate(e);
        }
    }
    // Like terminate, but fills in the problem fields and started as well. A negative task leaves
    // batchRunning as it is here. The parameter started hides the member of that name and goes
    // into the event alone.
    void terminateWith(int task, bool finished, bool exception, std::string msg, bool problems,
                       std::string problemMsg, bool started) {
        if (task >= 0 && task < int(ended.size()))
            ended[size_t(task)] = finished && !exception;
        // The values are given by position, so they must follow the field order of TerminateEvent.
        if (bound)
            OnTerminate(TerminateEvent{task,
                                       finished,
                                       exception,
                                       std::move(msg),
                                       problems,
                                       std::move(problemMsg),
                                       started,
                                       {},
                                       {}});
    }

private:
    FakeLog& m_log;
};

class FakeDecoder : public DecoderPort {
public:
    // Path of the file opened last, empty after a failure or CloseFile. The dialog derives its
    // input and output names from it.
    QString open;
    int64_t duration = 61500000;
    std::string err;
    std::function<void()> onLoad; // runs as a file is opened (the real decoder logs then)
    // onLoad runs first, so it is called for files that then fail too. A failed load also forgets
    // the file that was open before.
    bool LoadFile(const std::string& path) override {
        if (onLoad)
            onLoad();
        const QString p = QString::fromStdString(path);
        // Folders and missing paths fail by themselves; the ".bad" ending lets a test have a file
        // that exists but cannot be decoded.
        if (!QFileInfo(p).isFile() || p.endsWith(QLatin1String(".bad"))) {
            err = "Invalid data found when processing input: " + path;
            open.clear();
            return false;
        }
        open = p;
        return true;
    }
    std::string LastErrMsg() const override { return err; }
    int64_t Duration() const override { return duration; }
    // Looked up on disk at each call, so it follows changes to the file, and is 0 once the file is
    // gone.
    int64_t FileSize() const override { return QFileInfo(open).size(); }
    void CloseFile() override { open.clear(); }
};

class FakeLogger : public LoggerPort {
public:
    int level = 5;
    // A test calls this to send a log line to the window. It is empty before Bind and after
    // Unbind, and calling an empty std::function throws.
    std::function<void(const std::string&)> sink;
    void SetLogLevel(int l) override { level = l; }
    int LogLevel() const override { return level; }
    void Bind(std::function<void(const std::string&)> f) override { sink = std::move(f); }
    void Unbind() override { sink = nullptr; }
};

class FakeOptionDialog : public OptionDialogPort {
public:
    FakeOptionDialog(FakeLog& log, FakeDecoder& dec) : m_log(log), m_dec(dec) {}
    std::string key, name;
    bool deleteResult = true;
    // Stands for the user's answer; by default the dialog is cancelled. A test can also put checks
    // here that must run while the dialog is open.
    std::function<bool()> onExecute = [] { return false; };
    QString suffix = QStringLiteral("_(new).mp4");
    QString outFolder; ///< when set, every output goes there instead of "out" beside its source

    void SetTempleteKey(const std::string& k) override { key = k; }
    std::string TempleteKey() const override { return key; }
    void SetTempleteName(const std::string& n) override { name = n; }
    void LoadFileSetting(const std::string& k) override {
        m_log.calls << "LoadFileSetting " + QString::fromStdString(k);
    }
    bool DeleteSetting(const std::string& k) override {
        m_log.calls << "DeleteSetting " + QString::fromStdString(k);
        return deleteResult;
    }
    // Logs the file open at this moment, which shows whether the window loaded the right one
    // before handing over the decoder.
    void SetDecoder() override { m_log.calls << "SetDecoder " + m_dec.open; }
    std::set<std::string> lastBatchNames;
    // Keeps the names passed at each call, where lastBatchNames holds just the latest.
    std::vector<std::set<std::string>> batchNamesOfEveryCall;
    // For /m/a.b.avi the output is /m/out/a.b_(new).mp4. The batch names are recorded but do not
    // affect the result, so the same source twice gives the same name twice.
    mc::engine::TOutputOptions OutputOptions(const std::set<std::string>& batch) override {
        lastBatchNames = batch;
        batchNamesOfEveryCall.push_back(batch);
        mc::engine::TOutputOptions o;
        const QFileInfo fi(m_dec.open);
        // outFolder needs its own trailing slash, since the base name is appended directly.
        o.FileName = ((outFolder.isEmpty() ? fi.absolutePath() + "/out/" : outFolder) +
                      fi.completeBaseName() + suffix)
                         .toStdString();
        o.Options = " -c:v mpeg4";
        return o;
    }
    mc::engine::TInputOptions InputOptions() override {
        mc::engine::TInputOptions i;
        i.FileName = m_dec.open.toStdString();
        return i;
    }
    bool Execute() override {
        // Logged before onExecute, so whatever that call logs comes after it.
        m_log.calls << "Execute";
        return onExecute();
    }
    QWidget* window = nullptr; ///< what DialogWidget gives (none unless a test sets one)
    QWidget* DialogWidget() override { return window; }

private:
    FakeLog& m_log;
    FakeDecoder& m_dec;
};

/// Components made of the fakes; the raw pointers stay valid while the window lives.
struct FakeSet {
    // The fakes refer to this log and the dialog factory to the whole FakeSet, so the set must
    // outlive the window and stay at its address.
    FakeLog log;
    FakeEncoder* enc = nullptr;
    FakeDecoder* dec = nullptr;
    FakeLogger* logger = nullptr;
    // Null until the window asks for a dialog, then the one made last.
    FakeOptionDialog* dlg = nullptr;
    int dialogsMade = 0;
    QString workFolder; // the window's own working folder

    // workingFolder must end with a slash, because file names are appended to it as text.
    Components make(const QString& workingFolder) {
        Components c;
        auto e = std::make_unique<FakeEncoder>(log);
        auto d = std::make_unique<FakeDecoder>();
        auto l = std::make_unique<FakeLogger>();
        // The pointers are taken before the moves below, which leave the unique_ptrs empty.
        enc = e.get();
        dec = d.get();
        logger = l.get();
        c.Encoder = std::move(e);
        c.Decoder = std::move(d);
        c.Logger = std::move(l);
        c.MakeOptionDialog = [this](QWidget*) {
            ++dialogsMade;
            // Uses *dec at the time of the call, so the decoder must still be alive when the
            // window asks for a dialog.
            auto o = std::make_unique<FakeOptionDialog>(log, *dec);
            dlg = o.get();
            return o;
        };
        c.WorkingFolder = workingFolder;
        c.WorkFolder = ProcessWorkFolder::Create(workingFolder);
        // Create may give no folder; the path is then left empty.
        workFolder = c.WorkFolder ? c.WorkFolder->Path() : QString();
        c.ProgramSettingsFile = workingFolder + "mediaconv.ini";
        c.LibAVFolder = workingFolder + "LibAV";
        return c;
    }
};

} // namespace mc::app::test
