// Stopping mediaconv-cli with a signal wherever it is: while it probes its sources, while a run
// reads a huge watermark picture, in the middle of a conversion. It must end soon, with the
// status of a stopped run, leave no unfinished output and blame nothing on the sources.

#include "LargePicture.h"
#include "RunProgram.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <thread>

using namespace mc::test;

namespace {

/// True when the process `pid` holds one of `paths` open.
bool holdsOpen(pid_t pid, const std::vector<std::string>& paths) {
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkEc;
        const std::string target = std::filesystem::read_symlink(e.path(), linkEc).string();
        if (std::find(paths.begin(), paths.end(), target) != paths.end())
            return true;
    }
    return false;
}

/// True when a temporary output file (".NAME.part...") of at least 100 kB is in `folder`.
bool converting(const std::filesystem::path& folder) {
    // A folder that cannot be opened counts as not converting, since the error goes to `ec` and
    // the loop stays empty.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        std::error_code sizeEc;
        if (name.find(".part") != std::string::npos &&
            std::filesystem::file_size(e.path(), sizeEc) > 100 * 1024)
            return true;
    }
    return false;
}

// Unlike the two helpers above, this one throws when the folder cannot be read, so a missing
// output folder cannot pass for an empty one.
std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

TEST(CliStopTest, OneSignalEndsTheProgramSoonWithTheStoppedStatus) {
    TempFolder dir;
    const std::string clip = dir.file("clip.mp4"), long720 = dir.file("long.mp4");
    ASSERT_TRUE(makeClip(clip, 64, 48, "10", 0.5));
    ASSERT_TRUE(makeClip(long720, 1280, 720, "25", 30.0));
    const std::string huge = dir.file("huge.png");
    ASSERT_TRUE(writeGreyPng(huge, 16000, 16000));
    nlohmann::ordered_json preset = dialogPreset("K1", "t");
    preset["edtOutPath"] = dir.path().string() + "/out/";
    const std::string presets =
        writePresetFile(dir.file("presets.json"), nlohmann::ordered_json::array({preset}), "K1");
    std::filesystem::create_directory(dir.file("out"));
    std::vector<std::string> sources;
    for (int i = 0; i < 40; ++i) {
        sources.push_back(dir.file("s" + std::to_string(i) + ".mp4"));
        std::filesystem::copy_file(clip, sources.back());
    }

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The signal goes when the program holds one of these files open (a probe of a few
        // milliseconds each); none: when it has written 100 kB of output.
        std::vector<std::string> sendWhenOpen;
        int signal;
    };
    std::vector<std::string> print = {"--presets", presets, "--print"};
    print.insert(print.end(), sources.begin(), sources.end());
    std::vector<std::string> batch = {"--presets", presets};
    batch.insert(batch.end(), sources.begin(), sources.end());
    const Case cases[] = {
        {"while the sources of --print are probed", print, sources, SIGTERM},
        {"while the sources of a batch are probed", batch, sources, SIGHUP},
        {"while a huge watermark picture is read",
         {"--output-options", " -c:v mpeg4 -vf \"movie=" + huge + " [w]; [in][w] overlay [out]\"",
          "--output", dir.file("out/marked.mp4"), clip},
         {huge},
         SIGTERM},
        {"in the middle of a conversion",
         {"--output-options", " -c:v mpeg4 -c:a aac", "--output", dir.file("out/long.mp4"),
          long720},
         {},
         SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        ProgramIo io;
        io.outFile = dir.file("stdout.txt");
        io.errFile = dir.file("stderr.txt");
        const pid_t pid = startProgram(MEDIACONV_CLI, c.args, io);
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            if (c.sendWhenOpen.empty() ? converting(dir.file("out"))
                                       : holdsOpen(pid, c.sendWhenOpen))
                break;
            if (std::chrono::steady_clock::now() > giveUp)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(ended) << "the program ended before the signal was sent";
        kill(pid, c.signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end within 20 s of the signal";
            continue;
        }
        const std::string err = readFile(io.errFile);
        if (!WIFEXITED(status)) {
            ADD_FAILURE() << "ended by signal " << WTERMSIG(status) << "\n" << err;
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        // nothing of the stop is blamed on the source
        EXPECT_EQ(err.find("[error]"), std::string::npos) << err;
        // no unfinished output is left behind
        for (const std::string& name : entriesOf(dir.file("out")))
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
}

} // namespace
