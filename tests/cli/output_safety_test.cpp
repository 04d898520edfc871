// mediaconv-cli --output never loses a file and never hangs: an existing output is refused
// without --overwrite and replaced only by a finished run (a stopped one puts its part beside
// it), a file made at the name during the run is kept, concurrent batches each keep their
// output, the source is recognised under any name, FIFOs and links are refused at once, a run
// that writes no frame fails and leaves no file, and SIGHUP, SIGPIPE and a closed standard
// output end a run cleanly or not at all.

#include "RunProgram.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

using namespace mc::test;

namespace {

std::string fingerprint(const std::string& path) {
    const std::string bytes = readFile(path);
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>()(bytes));
}

/// The largest file in `dir` whose name looks like an unfinished output (".name.partNNNN.ext").
std::uintmax_t partialSize(const std::filesystem::path& dir, int* count = nullptr) {
    std::uintmax_t best = 0;
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 1 && name[0] == '.' && name.find(".part") != std::string::npos) {
            ++n;
            best = std::max(best, std::filesystem::file_size(e.path(), ec));
        }
    }
    if (count)
        *count = n;
    return best;
}

struct CliRun {
    int status = -1; ///< exit status; -1 when killed by a signal
    bool timedOut = false;
    std::string text; ///< standard output and error
};

/// Runs mediaconv-cli with `args` in `dir`, killed after 60 s. `sig` is sent (`times` times, 2 ms
/// apart) once the output being written holds 100 kB, and `during` is called then; with
/// `closedStdout` the program's standard output is a pipe whose reader has gone. `sizeLimit`
/// (bytes, 0: none) limits the size of every file the program writes, as a full disk would.
CliRun runCli(const TempFolder& dir, const std::vector<std::string>& args, int sig,
              bool closedStdout, int times = 1, const std::function<void()>& during = nullptr,
              rlim_t sizeLimit = 0) {
    const std::string log = dir.file("cli.log");
    int pipeFds[2] = {-1, -1};
    if (closedStdout && pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(closedStdout ? pipeFds[1] : fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (closedStdout) {
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        if (sizeLimit > 0) {
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
            const rlimit limit{sizeLimit, sizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execProgram(MEDIACONV_CLI, args);
    }
    if (closedStdout) {
        close(pipeFds[0]); // the reader goes away before the program writes anything
        close(pipeFds[1]);
    }
    CliRun r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool signalled = sig == 0 && !during;
    int st = 0;
    for (;;) {
        if (waitpid(pid, &st, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() > until) {
            r.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        if (!signalled && partialSize(dir.path()) >= 100 * 1024) {
            for (int i = 0; i < times && sig != 0; ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                kill(pid, sig);
            }
            if (during)
                during();
            signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.status = exitStatus(st);
    r.text = readFile(log);
    return r;
}

class OutputSafetyCliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempFolder();
        ASSERT_TRUE(makeClip(s_dir->file("short.mp4"), 160, 120, "25", 2.0));
        ASSERT_TRUE(makeClip(s_dir->file("long.mp4"), 320, 240, "25", 30.0));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static TempFolder* s_dir;
};

TempFolder* OutputSafetyCliTest::s_dir = nullptr;

TEST_F(OutputSafetyCliTest, TheOutputIsReplacedOnlyByAGoodRunAndNothingHangs) {
    enum class After { Absent, Untouched, Complete, Shorter, Intruder };
    struct Row {
        const char* name;
        std::function<void(const TempFolder&)> prepare;
        bool longSource;
        std::string inputOptions, outputOptions;
        bool overwrite;
        int signal;        // sent once 100 kB of the output are written; 0: none
        bool closedStdout; // standard output's reader has gone
        int status;        // expected exit status
        std::string text;  // part of what the program prints
        After target;      // what "out.mp4" is afterwards
        // done by another program once 100 kB of the output are written
        std::function<void(const TempFolder&)> during = nullptr;
        rlim_t sizeLimit = 0;         // largest file the program may write (a full disk)
        std::string kept = {};        // a second file the run leaves beside "out.mp4"
        After keptIs = After::Absent; // what that file is
        std::string notText = {};     // what the program must not print
    };
    auto existing = [](const TempFolder& d) { std::ofstream(d.file("out.mp4")) << "keep me"; };
    auto complete = [](const TempFolder& d) {
        std::filesystem::copy_file(s_dir->file("short.mp4"), d.file("out.mp4"));
    };
    auto intruder = [](const TempFolder& d) { std::ofstream(d.file("out.mp4")) << "intruder"; };
    auto removeTemporary = [](const TempFolder& d) {
        for (const auto& e : std::filesystem::directory_iterator(d.path()))
            if (e.path().filename().string().rfind(".out.part", 0) == 0)
                std::filesystem::remove(e.path());
    };
    auto hardLink = [](const TempFolder& d) {
        ::link(d.file("src.mp4").c_str(), d.file("out.mp4").c_str());
    };
    auto dangling = [](const TempFolder& d) {
        ::symlink(d.file("elsewhere.mp4").c_str(), d.file("out.mp4").c_str());
    };
    auto fifoOut = [](const TempFolder& d) { ::mkfifo(d.file("out.mp4").c_str(), 0600); };
    auto fifoIn = [](const TempFolder& d) {
        std::filesystem::remove(d.file("src.mp4"));
        ::mkfifo(d.file("src.mp4").c_str(), 0600);
    };
    const std::string fast = " -preset ultrafast";
    const Row rows[] = {
        {"hard link to the source", hardLink, false, "", fast, true, 0, false, 2,
         "same file as the input", After::Untouched},
        {"existing output without --overwrite", existing, false, "", fast, false, 0, false, 2,
         "already exists; give --overwrite", After::Untouched},
        {"existing output kept by a failed run", existing, false, " -ss 9", fast, true, 0, false, 1,
         "past the end of the input", After::Untouched},
        {"existing output replaced by a good run", existing, false, "", fast, true, 0, false, 0,
         "done", After::Complete},
        {"dangling symbolic link", dangling, false, "", fast, true, 0, false, 2, "symbolic link",
         After::Untouched},
        {"FIFO as the output", fifoOut, false, "", fast, true, 0, false, 2, "FIFO",
         After::Untouched},
        {"FIFO as the source", fifoIn, false, "", fast, false, 0, false, 2, "not a regular file",
         After::Absent},
        {"-ss past the end", nullptr, false, " -ss 9", fast, false, 0, false, 1,
         "the start point 9.000 s lies at or past the end", After::Absent},
        {"output -t 0", nullptr, false, "", fast + " -t 0", false, 0, false, 1,
         "the duration asked for is 0", After::Absent},
        {"wrong forced input format", nullptr, false, " -f mp3", fast, false, 0, false, 1,
         "forced format 'mp3'", After::Absent},
        {"SIGHUP", nullptr, true, "", " -preset veryfast", false, SIGHUP, false, 1, "stopped",
         After::Shorter},
        {"SIGPIPE sent by another process", nullptr, true, "", " -preset veryfast", false, SIGPIPE,
         false, 1, "stopped", After::Shorter},
        {"closed standard output", nullptr, true, "", fast, false, 0, true, 0, "", After::Complete},
        // a stop means "not this run": an existing file stays, the part goes beside it
        {"stop with --overwrite over a complete file", complete, true, "", " -preset veryfast",
         true, SIGHUP, false, 1, "the part converted before the stop is kept as", After::Untouched,
         nullptr, 0, "out_(new_1).mp4", After::Shorter},
        // a file made at the name during the run is replaced only with --overwrite
        {"file made during the run", nullptr, true, "", fast, false, 0, false, 1,
         "was made by another program during the conversion", After::Intruder, intruder, 0,
         "out.mp4.part", After::Complete},
        {"file made during the run, --overwrite", nullptr, true, "", fast, true, 0, false, 0,
         "done", After::Complete, intruder},
        // misleading texts
        {"temporary file removed during the run", nullptr, true, "", fast, false, 0, false, 1,
         "was removed or replaced by another program", After::Absent, removeTemporary, 0, "",
         After::Absent, "kept as"},
        {"disk full while the header is written", nullptr, false, "",
         fast + " -f matroska -reserve_index_space 300000", false, 0, false, 1,
         "Could not write the header of output file", After::Absent, nullptr, 64 * 1024, "",
         After::Absent, "incorrect codec parameters"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder d;
        const std::string src = d.file("src.mp4"), target = d.file("out.mp4");
        std::filesystem::copy_file(s_dir->file(row.longSource ? "long.mp4" : "short.mp4"), src);
        if (row.prepare)
            row.prepare(d);
        struct stat srcStat {};
        ::stat(src.c_str(), &srcStat);
        const std::string srcBefore = S_ISREG(srcStat.st_mode) ? fingerprint(src) : "";
        struct stat before {};
        const bool existed = ::lstat(target.c_str(), &before) == 0;
        const std::string targetBefore =
            existed && S_ISREG(before.st_mode) ? fingerprint(target) : "";

        std::vector<std::string> args = {"--input-options", row.inputOptions, "--output-options",
                                         row.outputOptions, "--output",       target};
        if (row.overwrite)
            args.push_back("--overwrite");
        args.push_back(src);
        const auto t0 = std::chrono::steady_clock::now();
        const CliRun r = runCli(
            d, args, row.signal, row.closedStdout, 1,
            row.during ? std::function<void()>([&] { row.during(d); }) : nullptr, row.sizeLimit);
        EXPECT_FALSE(r.timedOut) << r.text;
        EXPECT_EQ(r.status, row.status) << r.text;
        EXPECT_NE(r.text.find(row.text), std::string::npos) << r.text;
        if (!row.notText.empty()) {
            EXPECT_EQ(r.text.find(row.notText), std::string::npos) << r.text;
        }
        if (!row.longSource) {
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
        }

        if (!srcBefore.empty()) {
            EXPECT_EQ(fingerprint(src), srcBefore) << "the source changed";
        }
        int partials = 0;
        partialSize(d.path(), &partials);
        EXPECT_EQ(partials, 0) << "an unfinished output was left behind";
        EXPECT_FALSE(std::filesystem::exists(d.file("elsewhere.mp4")));
        const double expected = row.longSource ? 30.0 : 2.0;
        auto check = [&](const std::string& path, After what) {
            SCOPED_TRACE(path);
            struct stat after {};
            const bool exists = ::lstat(path.c_str(), &after) == 0;
            switch (what) {
            case After::Absent:
                EXPECT_FALSE(exists);
                break;
            case After::Untouched:
                EXPECT_EQ(exists, existed);
                if (exists && existed) {
                    EXPECT_EQ(after.st_ino, before.st_ino);
                    if (S_ISREG(before.st_mode)) {
                        EXPECT_EQ(fingerprint(path), targetBefore);
                    }
                }
                break;
            case After::Complete:
                EXPECT_NEAR(probedDuration(path), expected, 0.1);
                break;
            case After::Shorter: {
                const double got = probedDuration(path);
                EXPECT_GT(got, 0.0);
                EXPECT_LT(got, expected - 1);
                EXPECT_FALSE(frameHashes(path).empty());
                break;
            }
            case After::Intruder:
                EXPECT_EQ(readFile(path), "intruder");
                break;
            }
        };
        check(target, row.target);
        if (!row.kept.empty())
            check(d.file(row.kept), row.keptIs);
    }
}

TEST_F(OutputSafetyCliTest, ThreeCtrlCsEndTheProgramAtOnceWithoutAnUnfinishedFile) {
    TempFolder d;
    const std::string src = d.file("src.mp4"), target = d.file("out.mp4");
    std::filesystem::copy_file(s_dir->file("long.mp4"), src);
    const CliRun r = runCli(
        d,
        {"--input-options", "", "--output-options", " -preset veryfast", "--output", target, src},
        SIGINT, false, 3);
    EXPECT_FALSE(r.timedOut) << r.text;
    int partials = 0;
    partialSize(d.path(), &partials);
    EXPECT_EQ(partials, 0) << "an unfinished output was left behind";
    // Usually the three arrive before the clean stop is done and the program ends at once; when
    // the stop wins, the run ends as stopped with a valid shorter file.
    if (r.status == 128 + SIGINT) {
        EXPECT_NE(r.text.find("interrupted three times"), std::string::npos) << r.text;
    } else {
        EXPECT_EQ(r.status, 1) << r.text;
        EXPECT_LT(probedDuration(target), 29.0);
    }
}

} // namespace

namespace {

// Batches started at the same moment on the same source all plan the same output name; each must
// end with an output of its own (or a clear failure), none replaced by another.
TEST_F(OutputSafetyCliTest, ConcurrentBatchesOnOneSourceEachKeepTheirOutput) {
    struct Row {
        const char* name;
        int runs;
    };
    const Row rows[] = {{"two batches", 2}, {"ten batches", 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder d;
        const std::string src = d.file("src.mp4");
        std::filesystem::copy_file(s_dir->file("short.mp4"), src);
        nlohmann::ordered_json preset = dialogPreset("K1", "MP4");
        writePresetFile(d.file("presets.json"), nlohmann::ordered_json::array({preset}), "K1");
        std::vector<pid_t> pids;
        for (int i = 0; i < row.runs; ++i) {
            ProgramIo io;
            io.folder = d.path().string();
            io.outFile = d.file("run" + std::to_string(i) + ".out");
            io.errFile = d.file("run" + std::to_string(i) + ".err");
            pids.push_back(startProgram(MEDIACONV_CLI,
                                        {"--presets", "presets.json", "--quiet", "src.mp4"}, io));
            ASSERT_GT(pids.back(), 0);
        }
        std::set<std::string> claimed;
        int done = 0;
        for (int i = 0; i < row.runs; ++i) {
            const int status = waitForExit(pids[size_t(i)]);
            const std::string out = readFile(d.file("run" + std::to_string(i) + ".out"));
            const std::string err = readFile(d.file("run" + std::to_string(i) + ".err"));
            // The file this run says it wrote: the name it planned (a run that starts after
            // another has finished plans the next free name), or the one it took instead.
            std::string mine = d.file("src_(new).mp4");
            const std::string planned = " -> ";
            if (const size_t at = out.find(planned); at != std::string::npos)
                mine = out.substr(at + planned.size(),
                                  out.find('\n', at + planned.size()) - at - planned.size());
            const std::string moved = "the output is written as '";
            if (const size_t at = out.find(moved); at != std::string::npos)
                mine = out.substr(at + moved.size(),
                                  out.find('\'', at + moved.size()) - at - moved.size());
            if (status == 0) {
                ++done;
                EXPECT_NE(out.find(": done"), std::string::npos) << out << err;
                EXPECT_TRUE(claimed.insert(mine).second) << "two runs claim " << mine << "\n"
                                                         << out;
                EXPECT_NEAR(probedDuration(mine), 2.0, 0.1) << mine;
            } else {
                EXPECT_NE(out.find("failed: "), std::string::npos) << out << err;
            }
        }
        EXPECT_EQ(done, row.runs) << "every run can take a numbered name of its own";
        int outputs = 0;
        for (const auto& e : std::filesystem::directory_iterator(d.path()))
            if (e.path().filename().string().rfind("src_(new", 0) == 0)
                ++outputs;
        EXPECT_EQ(outputs, done) << "an output was replaced or an extra file left";
    }
}

} // namespace
