// mediaconv-cli: the conversion core of mediaconv for scripts and tests. Dispatches to the run
// mode named by the arguments; every mode is its own source file (see CliMode.h).

#include "CliMode.h"
#include "ProgramVersion.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <csignal>
#include <iostream>

int main(int argc, char* argv[]) {
    // A closed standard output (a reader that went away) must not kill a conversion.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto& modes = mc::cli::Modes();

    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "mediaconv-cli " << MC_VERSION << "\nFFmpeg " << av_version_info() << "\n";
        return 0;
    }

    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << "Usage:\n";
            for (const auto& m : modes)
                std::cout << "  mediaconv-cli " << m.usage << "\n";
            std::cout << mc::cli::ExitStatusHelp();
            return 0;
        }
        for (const auto& m : modes)
            if (arg == m.flag)
                return m.run(args);
    }

    std::cerr << "mediaconv-cli: no run mode given. Usage:\n";
    for (const auto& m : modes)
        std::cerr << "  mediaconv-cli " << m.usage << "\n";
    return mc::cli::kExitFailure;
}
