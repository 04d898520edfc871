// --output: one conversion with the input and output option texts given on the command line.

#include "TaskCommand.h"

#include "CliMode.h"
#include "PresetChoice.h"
#include "RunReporter.h"

#include "FFEncoder.h"
#include "FFLogger.h"

#include <iostream>

#include <sys/stat.h>

namespace mc::cli {

namespace {
const char* const kUsage = "--output FILE [--output-dir DIR] [--overwrite] [--input-options TEXT] "
                           "[--output-options TEXT] [--quiet] [--progress STYLE] "
                           "[--log-level 0-8] SOURCE";
} // namespace

int RunTaskCommand(const CliArgs& args) {
    std::string output = args.Value("--output");
    if (args.sources.size() != 1)
        return Fail(args.sources.empty() ? "--output needs a source file. Usage: mediaconv-cli " +
                                               std::string(kUsage)
                                         : "--output converts exactly one source file (\"" +
                                               args.sources[1] + "\" is a second one)");
    if (output.empty())
        return Fail("--output needs a file name");
    const std::string& source = args.sources[0];
    std::string error, outputDir;
    if (!OutputDirOf(args, outputDir, error))
        return Fail(error);
    if (!outputDir.empty()) {
        if (output.find('/') != std::string::npos)
            return Fail("with --output-dir, --output names a file without a folder, not \"" +
                        output + "\"");
        output = outputDir + output;
    }
    struct stat st {};
    if (output.back() == '/' || (::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return Fail(output + ": is a folder; --output names the output file (or give the folder "
                             "with --output-dir and the file name with --output)");
    // An existing file is replaced only on request (and then only once the conversion has
    // succeeded; the engine writes under a temporary name until then).
    if (!args.Has("--overwrite") && ::lstat(output.c_str(), &st) == 0)
        return Fail(output + ": the output already exists; give --overwrite to replace it");
    RunSettings run;
    if (!ReadRunSettings(args, run, error))
        return Fail(error);

    engine::FFLogger::instance().SetLogLevel(run.logLevel);
    engine::FFEncoder encoder;
    if (!encoder.LoadAVLib(""))
        return Fail(encoder.LastErrMsg());
    if (encoder.AddTask(source, args.Value("--input-options")) < 0)
        return Fail(source + ": " + encoder.LastErrMsg());
    engine::TOutputOptions out;
    out.FileName = output;
    out.Options = args.Value("--output-options");
    // A file that appears at the name while the run works is never replaced without
    // --overwrite: the run then fails with its data kept beside it.
    out.Overwrite = args.Has("--overwrite");
    if (encoder.SetOutput(0, out) < 0)
        return Fail(output + ": " + encoder.LastErrMsg());
    RunReporter reporter(encoder, {output}, std::cout, run.progress);
    return BatchExitStatus(reporter.Run(1, 500));
}

namespace {
const bool registered = RegisterMode({"--output", kTaskMode, "--output", kUsage, &RunTaskCommand});
} // namespace

} // namespace mc::cli
