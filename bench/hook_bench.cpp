// One conversion through the encoder component, with or without frame hooks that do nothing, so
// that bench/engine_bench.sh can time a hooked conversion against the same one without hooks.
//   mc_hook_bench none|in|out|both|out-keep SOURCE OUTPUT "INPUT OPTIONS" "OUTPUT OPTIONS"
// "in"/"out"/"both" give the video input hook, the video output hook or both; their hooks leave
// the picture as it is but let it replace the frame (the converter's full round trip). "out-keep"
// gives the output hook with Update switched off (the picture is made but not taken back).
// Exit status 0 when the conversion finished.

#include "FFEncoder.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

using namespace mc::engine;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: %s none|in|out|both|out-keep SOURCE OUTPUT INPUT-OPTIONS "
                     "OUTPUT-OPTIONS\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    std::mutex m; // outlive the encoder, whose workers use them
    std::condition_variable cv;
    bool ended = false, finished = false;
    long frames = 0;

    FFEncoder e;
    e.OnTerminate = [&](const TTerminateInfo& t) {
        std::lock_guard<std::mutex> lock(m);
        if (t.TaskIndex == 0) {
            finished = t.Finished && !t.Exception;
            if (t.Exception)
                std::fprintf(stderr, "%s\n", t.ExceptionMsg.c_str());
        }
        if (t.TaskIndex < 0) {
            ended = true;
            cv.notify_all();
        }
    };
    const bool keep = mode == "out-keep";
    auto hook = [&frames, keep](THookInfo& h) {
        ++frames;
        h.Update = !keep;
    };
    e.OnVideoInputHook = hook;
    e.OnVideoOutputHook = hook;

    TOutputOptions o;
    o.VideoInputHook = mode == "in" || mode == "both";
    o.VideoOutputHook = mode == "out" || mode == "both" || keep;
    if (e.AddTask(argv[2], argv[4]) < 0 || e.SetOutput(0, argv[3], argv[5], &o) < 0) {
        std::fprintf(stderr, "%s\n", e.LastErrMsg().c_str());
        return 1;
    }
    e.Start(1);
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return ended; });
    std::fprintf(stderr, "%ld hook calls\n", frames);
    return finished ? 0 : 1;
}
