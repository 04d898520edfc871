// --presets without --print: convert every source with the preset's options as one batch.

#include "BatchCommand.h"

#include "CliMode.h"
#include "PresetChoice.h"
#include "RunReporter.h"
#include "RunWatermarks.h"
#include "SourceProbe.h"

#include "ArgumentBuilder.h"
#include "FFDecoder.h"
#include "FFEncoder.h"
#include "FFLogger.h"
#include "MediaFolder.h"
#include "OpenedSource.h"
#include "PresetStore.h"
#include "RealBuildEnvironment.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace mc::cli {

namespace {
const char* const kUsage =
    "[--presets FILE] [--preset NAME] [--output-dir DIR] [--recursive] [--keep-tree] "
    "[--jobs N] [--quiet] [--progress STYLE] [--log-level 0-8] SOURCE...";
// The sources with every folder among them replaced by the media files under it (with
// `recursive`; without, a folder is an error), and each file's folder relative to the folder
// given ("" for a file given itself).
bool ExpandFolders(const std::vector<std::string>& given, bool recursive,
                   std::vector<std::string>& files, std::vector<std::string>& relativeFolders,
                   std::string& error) {
    for (const std::string& g : given) {
        std::error_code ec;
        if (!std::filesystem::is_directory(g, ec)) {
            files.push_back(g);
            relativeFolders.emplace_back();
            continue;
        }
        if (!recursive) {
            error = g + " is a folder: give --recursive to convert the media files under it";
            return false;
        }
        const mc::settings::FolderWalk walk = mc::settings::WalkMediaFolder(g, SIZE_MAX);
        for (const mc::settings::FolderFile& f : walk.Files) {
            files.push_back(f.Path);
            relativeFolders.push_back(f.RelativeFolder);
        }
    }
    if (files.empty()) {
        error = "no media files found in the folders given";
        return false;
    }
    return true;
}

} // namespace

int RunBatchCommand(const CliArgs& args) {
    const std::vector<std::string>& sources = args.sources;
    if (sources.empty())
        return Fail(std::string("missing arguments. Usage: mediaconv-cli ") + kUsage);
    RunSettings run;
    std::string error, outputDir;
    if (!ReadRunSettings(args, run, error) || !OutputDirOf(args, outputDir, error))
        return Fail(error);

    engine::FFLogger::instance().SetLogLevel(run.logLevel);
    ConversionSettings settings;
    // Read only: a batch never changes the preset file.
    PresetStore store(PresetFileFor(args), true);
    if (!LoadChosenPreset(args, store, settings, error))
        return Fail(error);
    if (!outputDir.empty())
        settings.edtOutPath = outputDir;
    // The preset's watermark items, their files made again for this run (removed at its end).
    RunWatermarks watermarkFiles;
    std::vector<WatermarkItem> watermarks = settings.FWaterItems;
    if (settings.chkWaterMark.checked && !watermarks.empty() &&
        !watermarkFiles.Prepare(watermarks, error))
        return Fail(error);
    const std::vector<WatermarkItem>* items = watermarks.empty() ? nullptr : &watermarks;

    engine::FFEncoder encoder;
    if (!encoder.LoadAVLib(""))
        return Fail(encoder.LastErrMsg());
    // Known before the first task is added: only the sources that start at once stay open
    // while the batch is planned; every other one is probed, closed and opened again when its
    // conversion starts, so that a batch of any length needs no more open files or memory than
    // its list.
    encoder.TasksAtOnce = run.jobs > 0 ? run.jobs : engine::LogicalProcessors();
    RealBuildEnvironment env;
    std::vector<std::string> fullSources;
    std::vector<std::string> relativeFolders; // of each source under its given folder
    if (!ExpandFolders(FullSourcePaths(sources), args.Has("--recursive"), fullSources,
                       relativeFolders, error))
        return Fail(error);
    // With --keep-tree and an output folder, each source's output goes into the folder it had
    // under the folder given.
    const bool keepTree = args.Has("--keep-tree") && !settings.edtOutPath.empty() &&
                          settings.edtOutPath != kSameFolderMarker;
    const std::string outputRoot = settings.edtOutPath;
    // Every source belongs to the batch from the start: no job may write over a later one.
    BatchNames batch(fullSources.begin(), fullSources.end());
    std::vector<std::string> outputs;
    engine::FFDecoder decoder;
    for (size_t i = 0; i < fullSources.size(); ++i) {
        const std::string& source = fullSources[i];
        if (!decoder.LoadFile(source))
            return Fail("cannot open " + source + ": " + decoder.LastErrMsg());
        const SourceFileFacts facts =
            TakeSource(decoder, settings, i == 0 && settings.CutApplies());
        if (keepTree) {
            settings.edtOutPath = mc::settings::OutputInTree(outputRoot + "/", relativeFolders[i]);
            std::error_code ec;
            std::filesystem::create_directories(settings.edtOutPath, ec);
        }
        engine::TOutputOptions o;
        engine::TInputOptions in;
        try {
            o = OutputOptions(settings, facts, items, env, batch);
            in = InputOptions(settings, facts);
        } catch (const BuildError& e) {
            return Fail(source + ": " + e.what());
        }
        std::unique_ptr<engine::OpenedSource> opened = decoder.TakeOpenedSource();
        batch.insert(o.FileName);
        const int task = encoder.AddTask(in, std::move(opened));
        if (task < 0)
            return Fail(source + ": " + encoder.LastErrMsg());
        if (encoder.SetOutput(task, o) < 0)
            return Fail(o.FileName + ": " + encoder.LastErrMsg());
        outputs.push_back(o.FileName);
        std::cout << "[" << i + 1 << "/" << fullSources.size() << "] " << source << " -> "
                  << o.FileName << "\n";
    }
    std::cout.flush();
    RunReporter reporter(encoder, outputs, std::cout, run.progress);
    return BatchExitStatus(reporter.Run(int(outputs.size()), 1000));
}

namespace {
const bool registered =
    RegisterMode({"--presets", kBatchMode, "a batch (--presets)", kUsage, &RunBatchCommand});
} // namespace

} // namespace mc::cli
