/*
 * Adapts the FFmpeg encoder, decoder and logger to the ports through which the window uses them.
 * The encoder and decoder wrappers own their engine objects, while the logger wrapper owns just an
 * event adapter, since the logger itself is shared by the process. Signals from the engine reach
 * the window only once BindEvents or Bind has been called.
 */
#pragma once
// The window's interfaces bound to the program's own FFmpeg components: FFEncoder with its Qt
// event adapter, FFDecoder, and the process-wide FFLogger.

#include "Ports.h"

#include "FFDecoder.h"
#include "FFEncoder.h"

#include <atomic>
#include <memory>

namespace mc::engine {
// Declarations are enough here because the constructors and destructors of the classes holding
// these in a unique_ptr are defined in the .cpp, where the full types are known.
class QtEncoderEvents;
class QtLoggerEvents;
} // namespace mc::engine

namespace mc::app {

class RealEncoder : public EncoderPort {
public:
    RealEncoder();
    ~RealEncoder() override;

    bool AVLibLoaded() const override;
    bool LoadAVLib(const std::string& folder) override;
    std::string LastErrMsg() const override;
    int AddTask(const std::string& inputFile, const std::string& inputOptions) override;
    int AddOpenedTask(const mc::engine::TInputOptions& input,
                      std::unique_ptr<mc::engine::OpenedSource> opened) override;
    int SetOutput(int taskIndex, const mc::engine::TOutputOptions& output) override;
    int AddEndedTask(const mc::engine::TInputOptions& input,
                     const mc::engine::TOutputOptions& output) override;
    bool TaskEnded(int taskIndex) const override;
    void RemoveTask(int taskIndex) override;
    void ClearTasks() override;
    int TaskCount() const override;
    void SetThreadPriority(int step) override;
    void SetPreviewVideo(bool on) override;
    void SetTasksAtOnce(int n) override;
    void Start(int threadCount) override;
    void Pause() override;
    void Resume() override;
    void Stop(bool wait) override;
    bool Working() const override;
    void BindEvents() override;
    void UnbindEvents() override;

    mc::engine::FFEncoder& Native() { return m_encoder; }

private:
    mc::engine::FFEncoder m_encoder;
    // Null until BindEvents. Declared after m_encoder, on which the adapter is built, so that it
    // is destroyed first.
    std::unique_ptr<mc::engine::QtEncoderEvents> m_events;
    // Atomic because the video hooks read it on worker threads while BindEvents and UnbindEvents
    // write it.
    std::atomic<bool> m_videoHooksBound{false};
};

class RealDecoder : public DecoderPort {
public:
    bool LoadFile(const std::string& path) override;
    std::string LastErrMsg() const override;
    int64_t Duration() const override;
    int64_t FileSize() const override;
    void CloseFile() override;
    std::unique_ptr<mc::engine::OpenedSource> TakeOpenedSource() override;

    /// The decoder object itself, lent to the option dialog.
    mc::engine::FFDecoder& Native() { return m_decoder; }

private:
    mc::engine::FFDecoder m_decoder;
};

class RealLogger : public LoggerPort {
public:
    RealLogger();
    ~RealLogger() override;
    void SetLogLevel(int level) override;
    int LogLevel() const override;
    void Bind(std::function<void(const std::string&)> onLog) override;
    void Unbind() override;

private:
    std::unique_ptr<mc::engine::QtLoggerEvents> m_events;
};

} // namespace mc::app
