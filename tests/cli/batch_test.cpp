// mediaconv-cli's batch mode on batches longer than what may be open at once: every source is
// converted whatever the limit on open files, and the files waiting cost no more memory than
// their entries in the list.

#include "RunProgram.h"
#include "TestFolder.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace mc::test;

namespace {

struct BatchRun {
    int status = -1;
    long peakKb = 0; // the program's peak resident memory
};

// Runs mediaconv-cli with `args`; `openFiles` > 0 lowers the number of files it may open;
// `steady` runs it on one processor (so that the codecs start one thread each, as many as the
// processors they may use) with one pool of the C library's allocator for all threads.
BatchRun runCli(const std::vector<std::string>& args, const std::string& log, int openFiles = 0,
                bool steady = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (steady) {
            setenv("MALLOC_ARENA_MAX", "1", 1);
            cpu_set_t allowed, one;
            CPU_ZERO(&one);
            if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
                for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                    if (CPU_ISSET(cpu, &allowed)) {
                        CPU_SET(cpu, &one);
                        break;
                    }
                }
                sched_setaffinity(0, sizeof one, &one);
            }
        }
        if (openFiles > 0) {
            const rlimit files{rlim_t(openFiles), rlim_t(openFiles)};
            setrlimit(RLIMIT_NOFILE, &files);
        }
        if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr))
            _exit(126);
        execProgram(MEDIACONV_CLI, args);
    }
    BatchRun r;
    int st = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &st, 0, &usage) == pid) {
        r.status = exitStatus(st);
        r.peakKb = usage.ru_maxrss;
    }
    return r;
}

class CliBatch : public ::testing::Test {
protected:
    // `count` copies of one small clip in sources/ (a tiny MPEG-4 picture, or with `h264` a
    // 320x240 H.264 clip with sound), a preset writing MP4 into out/.
    void prepare(int count, bool h264 = false) {
        const fs::path src = dir.path() / "sources";
        fs::create_directories(src);
        fs::create_directories(dir.path() / "out");
        ASSERT_TRUE(h264 ? makeClip((src / "c000.mkv").string(), 320, 240, "10", 0.3)
                         : makeClip((src / "c000.mkv").string(), 64, 48, "10", 0.3, false,
                                    {"-c:v", "mpeg4"}, "testsrc"));
        sources = {(src / "c000.mkv").string()};
        for (int i = 1; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "c%03d.mkv", i);
            fs::copy_file(src / "c000.mkv", src / name);
            sources.push_back((src / name).string());
        }
        auto preset = dialogPreset("K", "batch");
        preset["edtOutPath"] = (dir.path() / "out").string() + "/";
        presetFile = writePresetFile(dir.path() / "setting.json",
                                     nlohmann::ordered_json::array({preset}), "K");
    }
    int outputs() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir.path() / "out"))
            n += e.path().extension() == ".mp4" && fs::file_size(e.path()) > 0;
        return n;
    }
    std::vector<std::string> args(const std::vector<std::string>& extra, size_t count) const {
        std::vector<std::string> a = {"--presets", presetFile, "--quiet"};
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), sources.begin(), sources.begin() + long(count));
        return a;
    }
    TempFolder dir;
    std::vector<std::string> sources;
    std::string presetFile;
};

} // namespace

TEST_F(CliBatch, ConvertsEverySourceWhateverTheLimitOnOpenFiles) {
    prepare(100);
    struct Row {
        const char* name;
        int openFiles;
        std::vector<std::string> extra;
    };
    const Row rows[] = {
        {"48 open files, two at a time", 48, {"--jobs", "2"}},
        {"48 open files, one per processor", 48, {}},
        {"40 open files, one at a time", 40, {"--jobs", "1"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const auto& e : fs::directory_iterator(dir.path() / "out"))
            fs::remove(e.path());
        const std::string log = dir.file("cli.log");
        const BatchRun run = runCli(args(r.extra, sources.size()), log, r.openFiles);
        EXPECT_EQ(run.status, 0) << readFile(log).substr(0, 2000);
        EXPECT_EQ(outputs(), 100);
    }
}

TEST_F(CliBatch, FilesWaitingCostOnlyTheirListEntries) {
    prepare(100, true);
    const std::string log = dir.file("cli.log");
    // One at a time, a batch of 20 against one of 100: 80 more sources wait. The program runs
    // on one processor with one allocator pool, so that the peak is that of one conversion and
    // of the list. (With every processor, the codecs start threads by the number of processors
    // and the C library gives threads pools of their own, up to eight per processor; what those
    // pools keep grows with the codec threads that have come and gone, not with the sources
    // that wait: on 15 processors, two at a time, that alone added 25 to 45 MB to the batch of
    // 100 and varied by 20 MB from run to run; with one pool the peak still varied by 15 MB.)
    // Each batch runs twice and counts with its smaller peak: now and then a run peaks a few
    // megabytes higher, whatever its length.
    auto peakOf = [&](size_t count) {
        long least = 0;
        for (int run = 0; run < 2; ++run) {
            const BatchRun r = runCli(args({"--jobs", "1"}, count), log, 0, true);
            EXPECT_EQ(r.status, 0) << readFile(log).substr(0, 2000);
            least = run == 0 ? r.peakKb : std::min(least, r.peakKb);
        }
        return least;
    };
    const long twenty = peakOf(20), hundred = peakOf(100);
    // The 80 more waiting sources: their list entries and task records only, a few kB each.
    // Measured here: 0.2 to 1.7 MB more for the 100, against 3.7 to 4.7 MB when up to 64
    // waiting sources stayed open.
    EXPECT_LT(hundred - twenty, 2560) << twenty << " KB for 20 sources, " << hundred
                                      << " KB for 100";
}

// Folders in a batch: with --recursive the media files under them (hidden ones and links out of
// the folder left out), with --keep-tree each output in its source's folder under the output
// folder; a folder without --recursive is refused before anything is converted.
TEST_F(CliBatch, FoldersWithRecursiveAndKeepTree) {
    prepare(1);
    const fs::path tree = dir.path() / "tree", outside = dir.path() / "outside";
    for (const char* f : {"x.mkv", "a/x.mkv", "a/b/y.mkv", ".hidden/z.mkv", "a/.w.mkv"}) {
        fs::create_directories((tree / f).parent_path());
        fs::copy_file(sources[0], tree / f);
    }
    fs::create_directories(outside);
    fs::copy_file(sources[0], outside / "o.mkv");
    fs::create_directory_symlink(outside, tree / "a/out");
    fs::create_directory_symlink(tree, tree / "a/b/loop");
    const struct Row {
        const char* name;
        std::vector<std::string> extra;
        int status;
        std::vector<std::string> outputs; // under out, sorted
    } rows[] = {
        {"kept tree",
         {"--recursive", "--keep-tree"},
         0,
         {"a/b/y_(new).mp4", "a/x_(new).mp4", "x_(new).mp4"}},
        {"flat", {"-r"}, 0, {"x_(new).mp4", "x_(new_1).mp4", "y_(new).mp4"}},
        {"no --recursive", {"--keep-tree"}, 2, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(dir.path() / "out");
        fs::create_directories(dir.path() / "out");
        std::vector<std::string> a = {"--presets", presetFile, "--quiet"};
        a.insert(a.end(), r.extra.begin(), r.extra.end());
        a.push_back(tree.string());
        const std::string log = dir.file("cli.log");
        EXPECT_EQ(runCli(a, log).status, r.status) << readFile(log);
        std::vector<std::string> got;
        for (const auto& e : fs::recursive_directory_iterator(dir.path() / "out"))
            if (e.is_regular_file())
                got.push_back(e.path().lexically_relative(dir.path() / "out").string());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, r.outputs) << readFile(log);
    }
}
