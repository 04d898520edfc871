/*
 * Implements the encoder, decoder, logger and option dialog ports without doing any media work.
 * Calls that can fail report failure with false or -1, and commands do nothing. The encoder and
 * the decoder explain themselves with one shared error text. Only the logger and the dialog hold
 * state: the log level and the key read back as they were last set.
 */
#pragma once
// Stand-ins used only when the program is built without its conversion engine or option dialog:
// the window opens, and every add reports that the media libraries are not available.
#include "Ports.h"

namespace mc::app::unavailable {

inline const char* const kNoEngine = "媒体库不可用: 本程序构建时未包含转换引擎";

// The answers agree with each other: AddTask() refuses every file with -1, so TaskCount() stays 0
// and Working() stays false. Start() has no effect, and no event comes from this class.
class NoEncoder : public EncoderPort {
public:
    bool AVLibLoaded() const override { return false; }
    bool LoadAVLib(const std::string&) override { return false; }
    std::string LastErrMsg() const override { return kNoEngine; }
    int AddTask(const std::string&, const std::string&) override { return -1; }
    int SetOutput(int, const mc::engine::TOutputOptions&) override { return -1; }
    void RemoveTask(int) override {}
    void ClearTasks() override {}
    int TaskCount() const override { return 0; }
    void SetThreadPriority(int) override {}
    void SetPreviewVideo(bool) override {}
    void Start(int) override {}
    void Pause() override {}
    void Resume() override {}
    void Stop(bool) override {}
    bool Working() const override { return false; }
    void BindEvents() override {}
    void UnbindEvents() override {}
};

class NoDecoder : public DecoderPort {
public:
    bool LoadFile(const std::string&) override { return false; }
    std::string LastErrMsg() const override { return kNoEngine; }
    // No file is ever open here, so a zero duration or size is not a measured value.
    int64_t Duration() const override { return 0; }
    int64_t FileSize() const override { return 0; }
    void CloseFile() override {}
};

class NoLogger : public LoggerPort {
public:
    void SetLogLevel(int level) override { m_level = level; }
    int LogLevel() const override { return m_level; }
    // The callback is dropped, so it never receives a line.
    void Bind(std::function<void(const std::string&)>) override {}
    void Unbind() override {}

private:
    int m_level = 5;
};

class NoOptionDialog : public OptionDialogPort {
public:
    void SetTempleteKey(const std::string& key) override { m_key = key; }
    std::string TempleteKey() const override { return m_key; }
    void SetTempleteName(const std::string&) override {}
    void LoadFileSetting(const std::string&) override {}
    bool DeleteSetting(const std::string&) override { return false; }
    void SetDecoder() override {}
    mc::engine::TOutputOptions OutputOptions(const std::set<std::string>&) override { return {}; }
    mc::engine::TInputOptions InputOptions() override { return {}; }
    // Execute() returns false without showing anything, and both option records come back with
    // their initial values.
    bool Execute() override { return false; }

private:
    std::string m_key;
};
} // namespace mc::app::unavailable
