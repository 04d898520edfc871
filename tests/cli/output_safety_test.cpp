// mediaconv-cli --output never loses a file and never hangs: an existing output is refused
// without --overwrite and replaced only by a finished or stopped run, the source is recognised
// under any name, FIFOs and links are refused at once, a run that writes no frame fails and
// leaves no file, and SIGHUP, SIGPIPE and a closed standard output end a run cleanly or not at
// all.

#include "RunProgram.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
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
/// apart) once the output being written holds 100 kB; with `closedStdout` the program's standard
/// output is a pipe whose reader has gone.
CliRun runCli(const TempFolder& dir, const std::vector<std::string>& args, int sig,
              bool closedStdout, int times = 1) {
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
        execProgram(MEDIACONV_CLI, args);
    }
    if (closedStdout) {
        close(pipeFds[0]); // the reader goes away before the program writes anything
        close(pipeFds[1]);
    }
    CliRun r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool signalled = sig == 0;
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
            for (int i = 0; i < times; ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                kill(pid, sig);
            }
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
    enum class After { Absent, Untouched, Complete, Shorter };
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
    };
    auto existing = [](const TempFolder& d) { std::ofstream(d.file("out.mp4")) << "keep me"; };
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
        const CliRun r = runCli(d, args, row.signal, row.closedStdout);
        EXPECT_FALSE(r.timedOut) << r.text;
        EXPECT_EQ(r.status, row.status) << r.text;
        EXPECT_NE(r.text.find(row.text), std::string::npos) << r.text;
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
        struct stat after {};
        const bool exists = ::lstat(target.c_str(), &after) == 0;
        const double expected = row.longSource ? 30.0 : 2.0;
        switch (row.target) {
        case After::Absent:
            EXPECT_FALSE(exists);
            break;
        case After::Untouched:
            EXPECT_EQ(exists, existed);
            if (exists && existed) {
                EXPECT_EQ(after.st_ino, before.st_ino);
                if (S_ISREG(before.st_mode)) {
                    EXPECT_EQ(fingerprint(target), targetBefore);
                }
            }
            break;
        case After::Complete:
            EXPECT_NEAR(probedDuration(target), expected, 0.1);
            break;
        case After::Shorter: {
            const double got = probedDuration(target);
            EXPECT_GT(got, 0.0);
            EXPECT_LT(got, expected - 1);
            EXPECT_FALSE(frameHashes(target).empty());
            break;
        }
        }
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
