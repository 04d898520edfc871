#pragma once
// Runs one conversion task through the encoder component, as the main window does. Header only:
// for the tests that link the engine.

#include "FFEncoder.h"

#include <chrono>
#include <future>
#include <string>

namespace mc::test {

/// Runs one conversion task with the encoder component and gives its terminate event; when the
/// task cannot be set up or does not end within a minute, an unfinished event whose
/// ExceptionMsg says why.
inline mc::engine::TTerminateInfo runTask(const mc::engine::TInputOptions& in,
                                          const mc::engine::TOutputOptions& out) {
    mc::engine::TTerminateInfo failed;
    failed.Finished = false;
    mc::engine::FFEncoder encoder;
    if (!encoder.LoadAVLib("")) {
        failed.ExceptionMsg = encoder.LastErrMsg();
        return failed;
    }
    const int task = encoder.AddTask(in);
    if (task != 0 || encoder.SetOutput(task, out) != 0) {
        failed.ExceptionMsg = encoder.LastErrMsg();
        return failed;
    }
    std::promise<mc::engine::TTerminateInfo> taskEnd;
    std::promise<void> batchEnd;
    encoder.OnTerminate = [&](const mc::engine::TTerminateInfo& t) {
        if (t.TaskIndex == 0)
            taskEnd.set_value(t);
        else if (t.TaskIndex == -1)
            batchEnd.set_value();
    };
    encoder.Start(1);
    if (batchEnd.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        failed.ExceptionMsg = "the conversion did not end";
        return failed;
    }
    return taskEnd.get_future().get();
}

/// runTask, as a text: empty on success, else what went wrong.
inline std::string convertTask(const mc::engine::TInputOptions& in,
                               const mc::engine::TOutputOptions& out) {
    const mc::engine::TTerminateInfo t = runTask(in, out);
    return t.Finished ? std::string() : "conversion failed: " + t.ExceptionMsg;
}

} // namespace mc::test
