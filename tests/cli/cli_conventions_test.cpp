// mediaconv-cli as a command-line user expects it: --help and --version on standard output,
// unknown options named, option values never read as options, --list-presets, progress on
// standard error (plain lines, a terminal's updating lines, nothing with --quiet) and --jobs.

#include "RunProgram.h"
#include "TestFolder.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace mc::test;

namespace {

using Result = ProgramResult;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CliConventions : public ::testing::Test {
protected:
    static std::unique_ptr<TempFolder> folder;
    static fs::path dir;

    static void SetUpTestSuite() {
        folder = std::make_unique<TempFolder>();
        dir = folder->path();
        ASSERT_TRUE(makeClip((dir / "v.mp4").string(), 160, 120, "25", 1.0, true,
                             {"-c:v", "mpeg4", "-c:a", "aac", "-shortest"}, "testsrc"));
        fs::copy_file(dir / "v.mp4", dir / "w.mp4");
        // Long enough to be converting while progress is shown.
        ASSERT_TRUE(makeClip((dir / "long.mp4").string(), 160, 120, "25", 20.0, false,
                             {"-c:v", "mpeg4"}, "testsrc"));
        // Two presets as the option dialog stores them (AVI output).
        nlohmann::ordered_json list = {dialogPreset("K1", "默认模版"),
                                       dialogPreset("K2", "Small AVI")};
        for (auto& preset : list) {
            preset["edtVideoBitRate"] = "300";
            preset["grpFormats"] = 2;
        }
        writePresetFile(dir / "presets.json", list, "K2");
    }
    static void TearDownTestSuite() { folder.reset(); }

    /// Runs the program in the clip folder; with `terminal`, standard error (and output) is a
    /// pseudo terminal whose text lands in `out`.
    static Result run(const std::vector<std::string>& args, bool terminal = false) {
        if (!terminal)
            return runProgram(MEDIACONV_CLI, args, dir.string());
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            execProgram(MEDIACONV_CLI, args);
        }
        Result r;
        char buf[4096];
        for (;;) {
            const ssize_t got = read(master, buf, sizeof buf);
            if (got <= 0)
                break;
            r.out.append(buf, size_t(got));
        }
        close(master);
        r.status = waitForExit(pid);
        return r;
    }
};

std::unique_ptr<TempFolder> CliConventions::folder;
fs::path CliConventions::dir;

} // namespace

TEST_F(CliConventions, HelpVersionAndArgumentErrors) {
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option :
         {"--output", "--input-options", "--output-options", "--presets", "--preset", "--print",
          "--list-presets", "--jobs", "--quiet", "--log-level", "--help", "--version",
          "Exit status", "  0 ", "  1 ", "  2 "})
        EXPECT_TRUE(contains(help.out, option)) << option << "\n" << help.out;
    EXPECT_EQ(run({"-h"}).out, help.out);

    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(std::string("mediaconv-cli ") + MC_VERSION + "\n", 0), 0u)
        << version.out;

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string error; // part of the message on standard error
    } rows[] = {
        {"unknown option", {"--bogus", "v.mp4"}, "unknown option \"--bogus\""},
        {"unknown short option", {"-x"}, "unknown option \"-x\""},
        {"option without its value", {"v.mp4", "--output"}, "--output needs a value"},
        {"no mode", {"v.mp4"}, "no run mode given"},
        {"option of another mode",
         {"--output", "x.avi", "--preset", "K1", "v.mp4"},
         "--preset does not apply"},
        {"jobs not a number",
         {"--presets", "presets.json", "--jobs", "two", "v.mp4"},
         "--jobs needs a whole number"},
        {"jobs zero",
         {"--presets", "presets.json", "--jobs", "0", "v.mp4"},
         "--jobs needs a whole number"},
        {"list with a source", {"--list-presets", "presets.json", "v.mp4"}, "takes no source"},
        {"list of a missing file", {"--list-presets", "none.json"}, "none.json"},
    };
    for (const auto& r : rows) {
        const Result res = run(r.args);
        EXPECT_EQ(res.status, 2) << r.name;
        EXPECT_EQ(res.out, "") << r.name;
        EXPECT_TRUE(contains(res.err, r.error)) << r.name << "\n" << res.err;
    }
}

TEST_F(CliConventions, OptionValuesAreNeverReadAsOptions) {
    // Values that look like this program's options reach the converter as option texts: the
    // run is a conversion (here refused by the converter, which names the option), never the
    // help or version text.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* refused;
    } rows[] = {
        {"-h as input options", {"--input-options", "-h", "--output", "h.avi", "v.mp4"}, "'-h'"},
        {"--help as input options",
         {"--input-options", "--help", "--output", "help.avi", "v.mp4"},
         "'--help'"},
        {"--version as output options",
         {"--output-options", "--version", "--output", "ver.avi", "v.mp4"},
         "'--version'"},
        {"=value form", {"--output=eq.avi", "--input-options=-h", "v.mp4"}, "'-h'"},
    };
    for (const auto& r : rows) {
        const Result res = run(r.args);
        EXPECT_EQ(res.status, 2) << r.name << "\n" << res.out << res.err;
        EXPECT_FALSE(contains(res.out + res.err, "Usage")) << r.name;
        EXPECT_FALSE(contains(res.out, "mediaconv-cli " MC_VERSION)) << r.name;
        EXPECT_TRUE(contains(res.err, std::string("Unrecognized option ") + r.refused))
            << r.name << "\n"
            << res.err;
    }
    // Options after the source and the =value form work like the others.
    const Result ok = run({"v.mp4", "--output=ok.avi", "--input-options= -ss 0.2", "--quiet"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(fs::exists(dir / "ok.avi"));
}

TEST_F(CliConventions, ListPresets) {
    const Result r = run({"--list-presets", "presets.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "K1\t默认模版\nK2\tSmall AVI\tdefault\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliConventions, ProgressGoesToStandardErrorResultsToStandardOutput) {
    // Not a terminal: plain progress lines on standard error, results on standard output.
    const Result plain = run({"--output", "p.avi", "v.mp4"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(contains(plain.out, "[1/1] p.avi: done")) << plain.out;
    EXPECT_FALSE(contains(plain.out, "fps=")) << plain.out;
    EXPECT_TRUE(contains(plain.err, "[1/1] ")) << plain.err;
    EXPECT_TRUE(contains(plain.err, "% fps=")) << plain.err;
    EXPECT_FALSE(contains(plain.err, "\x1b[")) << plain.err;

    // --quiet: nothing but the results.
    const Result quiet = run({"--quiet", "--output", "q.avi", "v.mp4"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(contains(quiet.out, "[1/1] q.avi: done")) << quiet.out;
    EXPECT_EQ(quiet.err, "");

    // A terminal: the progress line is rewritten in place.
    // (Scaled up so that it runs long enough to show progress.)
    const Result tty =
        run({"--output-options", " -vf scale=1280:720", "--output", "t.avi", "long.mp4"}, true);
    EXPECT_EQ(tty.status, 0) << tty.out;
    EXPECT_TRUE(contains(tty.out, "\r\x1b[2K[1/1] ")) << tty.out;
    EXPECT_TRUE(contains(tty.out, "t.avi: done")) << tty.out;
}

TEST_F(CliConventions, JobsLimitsTheBatch) {
    const Result r = run({"--presets", "presets.json", "--jobs", "1", "--quiet", "v.mp4", "w.mp4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "v_(new).avi: done")) << r.out;
    EXPECT_TRUE(contains(r.out, "w_(new).avi: done")) << r.out;
    EXPECT_EQ(r.err, "");
}
