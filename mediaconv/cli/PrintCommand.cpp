// --print: the input options, output options and output file name that mediaconv gives each
// source file with a stored preset, and the equivalent command line of the ffmpeg program.

#include "CliMode.h"
#include "PresetChoice.h"
#include "SourceProbe.h"

#include "ArgumentBuilder.h"
#include "CommandLine.h"
#include "FFDecoder.h"
#include "FFLogger.h"
#include "LoudnessMeter.h"
#include "OptionParser.h"
#include "OptionText.h"
#include "PresetStore.h"
#include "RealBuildEnvironment.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace mc::cli {

namespace {

// The ffmpeg program's two passes of a job the engine encodes in two: the first writes the
// statistics into the passlog file beside the output and nothing else, the second reads them
// and writes the output with the options `converted` (the job's own, or with the loudness
// filters the measuring pass found). libx264 takes the program's own -pass/-passlogfile;
// libx265 names them in its parameter list.
std::string TwoPassCommands(const engine::TInputOptions& in, const engine::TOutputOptions& o,
                            const engine::TOutputOptions& converted) {
    const std::string log = RemoveExtension(o.FileName) + "-passlog";
    const bool x265 = o.Options.find(" -c:v libx265") != std::string::npos;
    auto pass = [&](int n) {
        const std::string k = std::to_string(n);
        return x265 ? " -x265-params \"pass=" + k + ":stats=" + log + "\""
                    : " -pass " + k + " -passlogfile \"" + log + "\"";
    };
    engine::TOutputOptions first = o;
    first.Options += pass(1) + " -an -f null";
    first.FileName = "/dev/null";
    engine::TOutputOptions second = converted;
    second.Options += pass(2);
    return "command:" + engine::FfmpegCommandLine(in, first) + "\n" +
           "command:" + engine::FfmpegCommandLine(in, second) + "\n";
}

// A loudness job first runs the ffmpeg program's measuring pass (with several tracks kept, one
// run a track); the conversion then takes the loudnorm filter given what this program measures
// of the source now: `converted` is the job's options with those filters.
bool PrintLoudnessCommands(const engine::TInputOptions& in, const engine::TOutputOptions& o,
                           const engine::SourceFacts& facts, std::ostream& out,
                           engine::TOutputOptions& converted, std::string& error) {
    engine::InputSpec inSpec;
    engine::OutputSpec outSpec;
    if (!engine::ParseInputOptions(in.FileName, in.Options, inSpec, error) ||
        !engine::ParseOutputOptions(o.FileName, o.Options, facts, outSpec, error))
        return false;
    std::vector<engine::LoudnessMeasurement> measured;
    std::string note;
    // The meter's own summary is not for this mode's output.
    engine::FFLogger& log = engine::FFLogger::instance();
    const int level = log.LogLevel();
    log.SetLogLevel(std::min(level, 3));
    const bool ok =
        engine::PrepareLoudnessPass(inSpec, outSpec, o.LoudnessTarget, note, error, {}, &measured);
    log.SetLogLevel(level);
    if (!ok)
        return false;
    for (const engine::LoudnessMeasurement& m : measured) {
        out << "command:ffmpeg";
        for (const std::string& a :
             engine::LoudnessMeasureArguments(engine::SplitOptionText(in.Options), in.FileName,
                                              outSpec.durationUs, m.audioOrdinal))
            out << " " << engine::ShellQuote(a);
        out << "\n";
    }
    // One filter for the output's audio, or one for each mapped track by its place.
    converted = o;
    if (!outSpec.audioFilterGraph.empty())
        converted.Options += " -af " + outSpec.audioFilterGraph;
    for (const engine::LoudnessMeasurement& m : measured)
        for (const auto& [stream, filter] : outSpec.audioFiltersOfInput)
            if (stream == m.streamIndex)
                converted.Options += " -filter:a:" + std::to_string(m.audioOrdinal) + " " + filter;
    return true;
}

const char* const kUsage = "[--presets FILE] [--preset NAME] [--output-dir DIR] --print SOURCE...";

int RunPrint(const CliArgs& args) {
    const std::vector<std::string>& sources = args.sources;
    if (sources.empty())
        return Fail(std::string("missing arguments. Usage: mediaconv-cli ") + kUsage);
    std::string error, outputDir;
    if (!OutputDirOf(args, outputDir, error))
        return Fail(error);

    // The settings of a new option dialog, then the preset, as the program loads it. The file is
    // only read: printing never changes it.
    ConversionSettings settings;
    PresetStore store(PresetFileFor(args), true);
    if (!LoadChosenPreset(args, store, settings, error))
        return Fail(error);
    if (!outputDir.empty())
        settings.edtOutPath = outputDir;

    RealBuildEnvironment env;
    // Every source belongs to the batch from the start: no job may write over a later one.
    const std::vector<std::string> fullSources = FullSourcePaths(sources);
    BatchNames batch(fullSources.begin(), fullSources.end());
    std::ostringstream out;
    engine::FFDecoder decoder;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string& source = fullSources[i];
        if (!decoder.LoadFile(source))
            return Fail("cannot open " + source + ": " + decoder.LastErrMsg());
        const SourceFileFacts facts = TakeSource(decoder, settings, i == 0);
        try {
            // The preset's watermark items as it keeps them (a batch writes their files anew).
            const std::vector<WatermarkItem>* items =
                settings.FWaterItems.empty() ? nullptr : &settings.FWaterItems;
            const engine::TOutputOptions o = OutputOptions(settings, facts, items, env, batch);
            const engine::TInputOptions in = InputOptions(settings, facts);
            batch.insert(o.FileName);
            out << "input:" << in.Options << "\n"
                << "output:" << o.Options << "\n"
                << "file:" << o.FileName << "\n";
            if (o.SmartCut) {
                // A smart cut copies the video and encodes again only the frames at the ends of
                // the range; no single command of the ffmpeg program does that.
                out << "command: none: a smart cut (chkSmartCut) is not a single ffmpeg command\n";
            } else {
                // The measuring pass of loudness comes before both passes of a two-pass job, as
                // the engine runs them.
                engine::TOutputOptions converted = o;
                if (o.LoudnessTarget < 0 &&
                    !PrintLoudnessCommands(in, o, decoder.Facts(), out, converted, error))
                    return Fail(source + ": " + error);
                if (o.TwoPass)
                    out << TwoPassCommands(in, o, converted);
                else
                    out << "command:" << engine::FfmpegCommandLine(in, converted) << "\n";
            }
        } catch (const BuildError& e) {
            return Fail(source + ": " + e.what());
        }
        decoder.CloseFile();
    }
    std::cout << out.str() << std::flush;
    return 0;
}

const bool registered = RegisterMode({"--print", kPrintMode, "--print", kUsage, &RunPrint});

} // namespace

} // namespace mc::cli
