// mediaconv-cli: the conversion core of mediaconv for scripts and tests. Parses the command
// line once with the option table (CliOptions.h) and runs the mode it names; every mode is its
// own source file (CliMode.h).

#include "CliMode.h"
#include "CliOptions.h"
#include "ProgramVersion.h"
#include "StopSignals.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <iostream>

namespace {

int runMain(int argc, char* argv[]) {
    using namespace mc::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    CliArgs parsed;
    std::string error;
    if (!ParseArgs(args, parsed, error))
        return Fail(error + " (see mediaconv-cli --help)");

    if (parsed.Has("--help")) {
        std::cout << HelpText();
        return 0;
    }
    if (parsed.Has("--version")) {
        std::cout << "mediaconv-cli " << MC_VERSION << "\nFFmpeg " << av_version_info() << "\n";
        return 0;
    }
    for (const Mode& m : Modes()) {
        if (!parsed.Has(m.flag))
            continue;
        if (!CheckOptionsFor(parsed, m.bit, m.name.c_str(), error))
            return Fail(error + " (see mediaconv-cli --help)");
        return m.run(parsed);
    }
    // Source files alone make a batch with mediaconv's own presets.
    if (!parsed.sources.empty()) {
        for (const Mode& m : Modes()) {
            if (m.bit != kBatchMode)
                continue;
            if (!CheckOptionsFor(parsed, m.bit, m.name.c_str(), error))
                return Fail(error + " (see mediaconv-cli --help)");
            return m.run(parsed);
        }
    }
    std::string usage = "no run mode given. Usage:";
    for (const Mode& m : Modes())
        usage += "\n  mediaconv-cli " + m.usage;
    return Fail(usage + "\n(see mediaconv-cli --help)");
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace mc::cli;
    // First of all: a stop signal must never meet the default action, however early it comes
    // (and a closed standard output, a reader that went away, must not kill a conversion).
    InstallStopSignals();
    const int status = runMain(argc, argv);
    if (StopSignal() != 0 && (status == kExitSuccess || status == kExitProblems)) {
        std::cerr << "mediaconv-cli: stopped by signal " << StopSignal() << "\n";
        return kExitConversionFailed;
    }
    return status;
}
