// --print: the input options, output options and output file name that mediaconv gives each
// source file with a stored preset, and the equivalent command line of the ffmpeg program.

#include "CliMode.h"
#include "SourceProbe.h"

#include "ArgumentBuilder.h"
#include "CommandLine.h"
#include "FFDecoder.h"
#include "PresetStore.h"
#include "RealBuildEnvironment.h"

#include <filesystem>
#include <iostream>
#include <sstream>

namespace mc::cli {

namespace {

const char* const kUsage = "--presets FILE [--preset KEY] --print SOURCE...";

int RunPrint(const CliArgs& args) {
    const std::string presetFile = args.Value("--presets");
    const std::string presetKey = args.Value("--preset");
    const bool haveKey = args.Has("--preset");
    const std::vector<std::string>& sources = args.sources;
    if (presetFile.empty() || sources.empty())
        return Fail(std::string("missing arguments. Usage: mediaconv-cli ") + kUsage);

    // The settings of a new option dialog, then the preset, as the program loads it. The file is
    // only read: printing never changes it.
    ConversionSettings settings;
    PresetStore store(presetFile, true);
    try {
        store.OpenPresetStore(settings); // loads the file's "defaultkey" preset
        const std::string key = haveKey ? presetKey : settings.FDefautTempleteKey;
        if (!store.LoadFileSetting(settings, key)) {
            if (!haveKey)
                return Fail("the preset file " + presetFile +
                            " names no default preset (its "
                            "\"defaultkey\" \"" +
                            key +
                            "\" matches no \"key\"); choose one with "
                            "--preset KEY");
            return Fail("the preset \"" + key + "\" is not in " + presetFile);
        }
    } catch (const PresetStoreError& e) {
        return Fail(e.what());
    }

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
            const engine::TOutputOptions o = OutputOptions(settings, facts, nullptr, env, batch);
            const engine::TInputOptions in = InputOptions(settings, facts);
            batch.insert(o.FileName);
            out << "input:" << in.Options << "\n"
                << "output:" << o.Options << "\n"
                << "file:" << o.FileName << "\n"
                << "command:" << engine::FfmpegCommandLine(in, o) << "\n";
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
