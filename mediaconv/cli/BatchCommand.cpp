// --presets without --print: convert every source with the preset's options as one batch.

#include "BatchCommand.h"

#include "CliMode.h"
#include "RunReporter.h"
#include "SourceProbe.h"

#include "args/ArgumentBuilder.h"
#include "args/RealBuildEnvironment.h"
#include "engine/FFDecoder.h"
#include "engine/FFEncoder.h"
#include "engine/FFLogger.h"
#include "engine/OpenedSource.h"
#include "options/PresetStore.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace mc::cli {

namespace {

const char* const kUsage = "--presets FILE [--preset KEY] [--jobs N] [--log-level 0-8] SOURCE...";

int fail(const std::string& message) {
    std::cerr << "mediaconv-cli: " << message << "\n";
    return kExitFailure;
}

} // namespace

int RunBatchCommand(const std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), "--print") != args.end()) {
        for (const Mode& m : Modes())
            if (m.flag == "--print")
                return m.run(args);
    }
    std::string presetFile, presetKey;
    bool haveKey = false;
    int logLevel = 4;
    int jobs = 0; // jobs at once; 0: one per logical processor
    std::vector<std::string> sources;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--presets" || a == "--preset" || a == "--log-level" || a == "--jobs") {
            if (i + 1 >= args.size())
                return fail(a + " needs a value. Usage: mediaconv-cli " + kUsage);
            const std::string& v = args[++i];
            if (a == "--presets")
                presetFile = v;
            else if (a == "--preset") {
                presetKey = v;
                haveKey = true;
            } else if (a == "--jobs") {
                jobs = atoi(v.c_str());
                if (jobs <= 0 || std::to_string(jobs) != v)
                    return fail("--jobs needs a whole number above 0. Usage: mediaconv-cli " +
                                std::string(kUsage));
            } else
                logLevel = std::clamp(atoi(v.c_str()), 0, 8);
        } else if (a.rfind("--", 0) == 0) {
            return fail("unexpected argument \"" + a + "\". Usage: mediaconv-cli " + kUsage);
        } else {
            sources.push_back(a);
        }
    }
    if (presetFile.empty() || sources.empty())
        return fail(std::string("missing arguments. Usage: mediaconv-cli ") + kUsage);

    engine::FFLogger::instance().SetLogLevel(logLevel);
    ConversionSettings settings;
    PresetStore store(presetFile, true); // read only: a batch never changes the preset file
    try {
        store.OpenPresetStore(settings);
        const std::string key = haveKey ? presetKey : settings.FDefautTempleteKey;
        if (!store.LoadFileSetting(settings, key))
            return fail("the preset \"" + key + "\" is not in " + presetFile);
    } catch (const PresetStoreError& e) {
        return fail(e.what());
    }

    engine::FFEncoder encoder;
    if (!encoder.LoadAVLib(""))
        return fail(encoder.LastErrMsg());
    RealBuildEnvironment env;
    // Every source belongs to the batch from the start: no job may write over a later one.
    const std::vector<std::string> fullSources = FullSourcePaths(sources);
    BatchNames batch(fullSources.begin(), fullSources.end());
    std::vector<std::string> outputs;
    engine::FFDecoder decoder;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string& source = fullSources[i];
        if (!decoder.LoadFile(source))
            return fail("cannot open " + source + ": " + decoder.LastErrMsg());
        // The first file's first time stamp matters only to a cut; decoding it would spend the
        // open that the conversion can otherwise take over.
        const SourceFileFacts facts =
            TakeSource(decoder, settings, i == 0 && settings.CutApplies());
        engine::TOutputOptions o;
        engine::TInputOptions in;
        try {
            o = OutputOptions(settings, facts, nullptr, env, batch);
            in = InputOptions(settings, facts);
        } catch (const BuildError& e) {
            return fail(source + ": " + e.what());
        }
        std::unique_ptr<engine::OpenedSource> opened = decoder.TakeOpenedSource();
        batch.insert(o.FileName);
        const int task = encoder.AddTask(in, std::move(opened));
        if (task < 0)
            return fail(source + ": " + encoder.LastErrMsg());
        if (encoder.SetOutput(task, o) < 0)
            return fail(o.FileName + ": " + encoder.LastErrMsg());
        outputs.push_back(o.FileName);
        std::cout << "[" << i + 1 << "/" << sources.size() << "] " << source << " -> " << o.FileName
                  << "\n";
    }
    encoder.TasksAtOnce = jobs > 0 ? jobs : engine::LogicalProcessors();
    RunReporter reporter(encoder, outputs, std::cout);
    const std::vector<TaskResult> results = reporter.Run(int(outputs.size()), 1000);
    return BatchExitStatus(results);
}

namespace {
const bool registered = RegisterMode({"--presets", kUsage, &RunBatchCommand});
} // namespace

} // namespace mc::cli
