// --output: one conversion with the input and output option texts given on the command line.

#include "TaskCommand.h"

#include "CliMode.h"
#include "RunReporter.h"

#include "engine/FFEncoder.h"
#include "engine/FFLogger.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

namespace mc::cli {

namespace {

const char* const kUsage =
    "--input-options TEXT --output-options TEXT --output FILE [--overwrite] [--log-level 0-8] "
    "SOURCE";

int usageError(const std::string& message) {
    std::cerr << "mediaconv-cli: " << message << "\nUsage: mediaconv-cli " << kUsage << "\n";
    return kExitFailure;
}

} // namespace

int RunTaskCommand(const std::vector<std::string>& args) {
    std::string inputOptions, outputOptions, output, source;
    int logLevel = 4;
    bool overwrite = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takesValue = a == "--input-options" || a == "--output-options" ||
                                a == "--output" || a == "--log-level";
        if (takesValue && i + 1 >= args.size())
            return usageError(a + " needs a value");
        if (a == "--input-options")
            inputOptions = args[++i];
        else if (a == "--output-options")
            outputOptions = args[++i];
        else if (a == "--output")
            output = args[++i];
        else if (a == "--log-level")
            logLevel = std::clamp(atoi(args[++i].c_str()), 0, 8);
        else if (a == "--overwrite")
            overwrite = true;
        else if (a.rfind("--", 0) == 0)
            return usageError("unknown argument \"" + a + "\"");
        else if (source.empty())
            source = a;
        else
            return usageError("this mode converts exactly one source file (\"" + a +
                              "\" is a second one)");
    }
    if (source.empty() || output.empty())
        return usageError("a source file and --output are needed");
    // An existing file is replaced only on request (and then only once the conversion has
    // succeeded or was stopped; the engine writes under a temporary name until then).
    struct stat st {};
    if (!overwrite && ::lstat(output.c_str(), &st) == 0) {
        std::cerr << "mediaconv-cli: " << output
                  << ": the output already exists; give --overwrite to replace it\n";
        return kExitFailure;
    }

    engine::FFLogger::instance().SetLogLevel(logLevel);
    engine::FFEncoder encoder;
    if (!encoder.LoadAVLib("")) {
        std::cerr << "mediaconv-cli: " << encoder.LastErrMsg() << "\n";
        return kExitFailure;
    }
    if (encoder.AddTask(source, inputOptions) < 0) {
        std::cerr << "mediaconv-cli: " << source << ": " << encoder.LastErrMsg() << "\n";
        return kExitFailure;
    }
    if (encoder.SetOutput(0, output, outputOptions) < 0) {
        std::cerr << "mediaconv-cli: " << output << ": " << encoder.LastErrMsg() << "\n";
        return kExitFailure;
    }
    RunReporter reporter(encoder, {output}, std::cout);
    return BatchExitStatus(reporter.Run(1, 500));
}

namespace {
const bool registered = RegisterMode({"--output", kUsage, &RunTaskCommand});
} // namespace

} // namespace mc::cli
