// Helper of smartcut_bench.sh: one cut of SOURCE from START for LENGTH seconds into OUTPUT,
// through the encoder component, either as a smart cut or converted in full (the transcoder
// with libx264 and AAC, as a cut without "不转换" is).
//   mc_smartcut_bench smart|full SOURCE OUTPUT START LENGTH

#include "FFEncoder.h"

#include <cstdio>
#include <future>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s smart|full SOURCE OUTPUT START LENGTH\n", argv[0]);
        return 2;
    }
    const bool smart = std::string(argv[1]) == "smart";
    mc::engine::TInputOptions in;
    in.FileName = argv[2];
    in.Options = std::string(" -ss ") + argv[4];
    mc::engine::TOutputOptions out;
    out.FileName = argv[3];
    out.Options =
        std::string(smart ? " -c:v copy -c:a copy" : " -c:v libx264 -preset veryfast -c:a aac") +
        " -t " + argv[5];
    out.SmartCut = smart;
    mc::engine::FFEncoder encoder;
    if (!encoder.LoadAVLib("") || encoder.AddTask(in) != 0 || encoder.SetOutput(0, out) != 0) {
        std::fprintf(stderr, "%s\n", encoder.LastErrMsg().c_str());
        return 1;
    }
    std::promise<bool> done;
    bool ok = false;
    encoder.OnTerminate = [&](const mc::engine::TTerminateInfo& t) {
        if (t.TaskIndex == 0) {
            ok = t.Finished;
            if (!ok)
                std::fprintf(stderr, "%s\n", t.ExceptionMsg.c_str());
        } else if (t.TaskIndex == -1) {
            done.set_value(true);
        }
    };
    encoder.Start(1);
    done.get_future().wait();
    return ok ? 0 : 1;
}
