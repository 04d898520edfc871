#pragma once
// Runs the options the dialog built through the encoder component, as the main window does.

#include "engine/FFEncoder.h"

#include <chrono>
#include <future>
#include <string>

namespace mctest {

/// Runs one conversion task with the encoder component; empty on success, else what went wrong.
inline std::string convertTask(const mc::engine::TInputOptions& in,
                               const mc::engine::TOutputOptions& out) {
    mc::engine::FFEncoder encoder;
    if (!encoder.LoadAVLib(""))
        return encoder.LastErrMsg();
    const int task = encoder.AddTask(in);
    if (task != 0 || encoder.SetOutput(task, out) != 0)
        return encoder.LastErrMsg();
    std::promise<mc::engine::TTerminateInfo> taskEnd;
    std::promise<void> batchEnd;
    encoder.OnTerminate = [&](const mc::engine::TTerminateInfo& t) {
        if (t.TaskIndex == 0)
            taskEnd.set_value(t);
        else if (t.TaskIndex == -1)
            batchEnd.set_value();
    };
    encoder.Start(1);
    if (batchEnd.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return "the conversion did not end";
    const mc::engine::TTerminateInfo t = taskEnd.get_future().get();
    return t.Finished ? std::string() : "conversion failed: " + t.ExceptionMsg;
}

} // namespace mctest
