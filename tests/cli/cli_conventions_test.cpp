// mediaconv-cli as a command-line user expects it: --help and --version on standard output,
// unknown options named, option values never read as options, --list-presets, progress on
// standard error (plain lines, a terminal's updating lines, nothing with --quiet) and --jobs.

#include "RunProgram.h"
#include "TestFolder.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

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
        fs::create_directory(dir / "sub");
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
    // --jobs says what its default is.
    EXPECT_TRUE(contains(help.out, "(default: one per logical processor)")) << help.out;
    EXPECT_FALSE(contains(help.out, "default: all")) << help.out;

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
        {"no mode", {"--quiet"}, "no run mode given"},
        {"switch bundled with an unknown letter", {"-qx", "v.mp4"}, "unknown option \"-x\""},
        {"value given to a switch", {"--quiet=yes", "v.mp4"}, "--quiet takes no value"},
        {"output is a folder", {"--output", "sub/", "v.mp4"}, "sub/: is a folder"},
        {"output names an existing folder", {"-o", "sub", "v.mp4"}, "sub: is a folder"},
        {"output folder missing",
         {"--output-dir", "nowhere", "--output", "x.avi", "v.mp4"},
         "\"nowhere\" is not a folder"},
        {"output dir and a folder in the file name",
         {"--output-dir", "sub", "--output", "sub/x.avi", "v.mp4"},
         "without a folder"},
        {"unknown progress style",
         {"--progress=xml", "--output", "x.avi", "v.mp4"},
         "--progress takes \"text\" or \"json\""},
        {"preset name not there",
         {"--presets", "presets.json", "--preset", "Big AVI", "--print", "v.mp4"},
         "the preset \"Big AVI\" is not in presets.json"},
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

// The H.264 and H.265 encoders say what they do only through the converter's log: nothing of
// theirs with --quiet, and at the info level libx264's lines in the log's own form.
TEST_F(CliConventions, EncoderMessagesFollowTheLogLevel) {
    for (const char* encoder : {"libx264", "libx265"}) {
        SCOPED_TRACE(encoder);
        const std::string options = std::string(" -c:v ") + encoder + " -preset ultrafast";
        const Result quiet = run({"--quiet", "--overwrite", "--output-options", options, "--output",
                                  "enc.mp4", "v.mp4"});
        EXPECT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
    }
    const Result info = run({"--log-level", "5", "--overwrite", "--output-options",
                             " -c:v libx264 -preset ultrafast", "--output", "enc.mp4", "v.mp4"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.err, "v.mp4: [libx264] using cpu capabilities")) << info.err;
}

TEST_F(CliConventions, JobsLimitsTheBatch) {
    const Result r = run({"--presets", "presets.json", "--jobs", "1", "--quiet", "v.mp4", "w.mp4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "v_(new).avi: done")) << r.out;
    EXPECT_TRUE(contains(r.out, "w_(new).avi: done")) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(CliConventions, ShortOptionsBundleAndTakeAttachedValuesAndDashDashEndsThem) {
    fs::copy_file(dir / "v.mp4", dir / "-dash.mp4", fs::copy_options::overwrite_existing);
    // The same print in the usual spellings: the outputs are named alike, so the texts match.
    const Result plain = run({"--presets", "presets.json", "--preset", "K2", "--print", "v.mp4"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> spellings[] = {
        {"-ppresets.json", "--preset=K2", "--print", "v.mp4"},
        {"--presets=presets.json", "--print", "--preset", "K2", "--", "v.mp4"},
        {"-p", "presets.json", "--print", "--preset", "Small AVI", "v.mp4"},
    };
    for (const auto& args : spellings) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        EXPECT_EQ(r.out, plain.out) << args[0];
    }
    // After "--" a name that begins with "-" is a source.
    const Result dash = run({"-ppresets.json", "--print", "--", "-dash.mp4"});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_TRUE(contains(dash.out, "-dash_(new).avi")) << dash.out;
    // Bundled switches with an attached value last: -q -j 1.
    const Result bundled = run({"-qj1", "-ppresets.json", "-d", "sub", "v.mp4"});
    EXPECT_EQ(bundled.status, 0) << bundled.err;
    EXPECT_EQ(bundled.err, "");
    EXPECT_TRUE(contains(bundled.out, "sub/v_(new).avi: done")) << bundled.out;
    EXPECT_TRUE(fs::exists(dir / "sub" / "v_(new).avi"));
}

TEST_F(CliConventions, OutputDirForOneConversion) {
    fs::create_directory(dir / "outs");
    const Result r = run({"--output-dir", "outs", "-o", "one.avi", "-q", "v.mp4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "outs" / "one.avi"));
    EXPECT_FALSE(fs::exists(dir / "one.avi"));
}

TEST_F(CliConventions, JsonProgressLinesOnStandardError) {
    fs::create_directory(dir / "json");
    // Every line on standard error one JSON object; the states of each job, in order.
    auto parse = [](const std::string& err, int jobs) {
        std::map<int, std::vector<nlohmann::json>> byJob;
        std::istringstream lines(err);
        std::string line;
        while (std::getline(lines, line)) {
            nlohmann::json o;
            EXPECT_NO_THROW(o = nlohmann::json::parse(line)) << "not JSON: " << line;
            if (!o.is_object())
                continue;
            for (const char* key :
                 {"job", "jobs", "state", "percent", "fps", "time", "size", "speed", "eta"})
                EXPECT_TRUE(o.contains(key)) << key << " missing in " << line;
            EXPECT_EQ(o["jobs"], jobs) << line;
            if (!o["percent"].is_null()) {
                EXPECT_TRUE(o["percent"].is_number_integer() && o["percent"] >= 0 &&
                            o["percent"] <= 100)
                    << line;
            }
            byJob[o["job"].get<int>()].push_back(o);
        }
        return byJob;
    };

    const Result batch = run({"--progress=json", "--presets", "presets.json", "-d", "json", "v.mp4",
                              "w.mp4", "--log-level", "2"});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(contains(batch.out, "json/v_(new).avi: done")) << batch.out;
    auto jobs = parse(batch.err, 2);
    for (int job : {1, 2}) {
        ASSERT_FALSE(jobs[job].empty()) << job << "\n" << batch.err;
        const nlohmann::json& last = jobs[job].back(); // the last line of a job is its end
        EXPECT_EQ(last["state"], "done") << last;
        EXPECT_EQ(last["percent"], 100) << last;
        EXPECT_GT(last["size"].get<int64_t>(), 1000) << last;
        for (size_t i = 0; i + 1 < jobs[job].size(); ++i)
            EXPECT_EQ(jobs[job][i]["state"], "running") << jobs[job][i];
    }

    // A longer run reports on its way, with its speed and the time left (held to ten times
    // real time, so that it lasts two seconds however fast the machine is).
    const Result one =
        run({"--progress=json", "--output-options", " -vf scale=1280:720,realtime=speed=10",
             "--output", "json/long.avi", "long.mp4"});
    EXPECT_EQ(one.status, 0) << one.err;
    jobs = parse(one.err, 1);
    ASSERT_GE(jobs[1].size(), 2u) << one.err;
    EXPECT_EQ(jobs[1].front()["state"], "running");
    bool timed = false;
    for (const nlohmann::json& o : jobs[1])
        timed =
            timed || (o["state"] == "running" && o["speed"].is_number() && o["eta"].is_number());
    EXPECT_TRUE(timed) << one.err;
    EXPECT_EQ(jobs[1].back()["state"], "done");
}

// Without --presets the batch reads mediaconv's own preset file: for an installed program the
// one in the user's data folder.
TEST_F(CliConventions, BatchReadsTheWindowProgramsPresetsAndPresetsByName) {
    const fs::path prefix = dir / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/applications");
    std::ofstream(prefix / "share/applications/com.tovalo.mediaconv.desktop")
        << "[Desktop Entry]\n";
    fs::copy_file(MEDIACONV_CLI, prefix / "bin/mediaconv-cli",
                  fs::copy_options::overwrite_existing);
    const fs::path data = dir / "xdg";
    fs::create_directories(data / "Tovalo/mediaconv");
    // The window program's presets: the default MP4-or-so one and an AVI one, "defaultkey" K2.
    nlohmann::ordered_json list = {dialogPreset("K1", "默认模版"), dialogPreset("K2", "Small AVI")};
    list[1]["grpFormats"] = 2;
    writePresetFile(data / "Tovalo/mediaconv/setting.json", list, "K2");
    fs::create_directory(dir / "own");
    fs::copy_file(dir / "v.mp4", dir / "own" / "c.mp4", fs::copy_options::overwrite_existing);
    auto runInstalled = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"XDG_DATA_HOME=" + data.string(), "HOME=" + dir.string(),
                                   (prefix / "bin/mediaconv-cli").string()});
        return runProgram("env", args, dir.string());
    };

    const Result byName = runInstalled({"--print", "--preset", "默认模版", "own/c.mp4"});
    EXPECT_EQ(byName.status, 0) << byName.err;
    EXPECT_TRUE(contains(byName.out, "file:" + (dir / "own" / "c_(new).").string())) << byName.out;
    EXPECT_FALSE(contains(byName.out, ".avi")) << byName.out; // K1, not the default K2
    const Result byDefault = runInstalled({"--print", "own/c.mp4"});
    EXPECT_TRUE(contains(byDefault.out, "c_(new).avi")) << byDefault.out; // "defaultkey" K2

    // Source files alone: a batch with the default preset.
    const Result batch = runInstalled({"-q", "own/c.mp4"});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(fs::exists(dir / "own" / "c_(new).avi")) << batch.out << batch.err;

    // No preset file yet: the message says where mediaconv keeps it.
    fs::remove(data / "Tovalo/mediaconv/setting.json");
    const Result none = runInstalled({"--print", "own/c.mp4"});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(contains(none.err, (data / "Tovalo/mediaconv/setting.json").string())) << none.err;
}

TEST_F(CliConventions, BashCompletionOffersEveryOption) {
    const std::string script = MC_SOURCE_DIR "/desktop/completion/mediaconv-cli";
    const std::string binFolder = fs::path(MEDIACONV_CLI).parent_path().string();
    auto complete = [&](const std::string& words, int cword) {
        const Result r = runProgram(
            "bash",
            {"-c", "PATH='" + binFolder + "':$PATH; source '" + script + "'; COMP_WORDS=(" + words +
                       "); COMP_CWORD=" + std::to_string(cword) +
                       "; _mediaconv_cli; printf '%s\\n' \"${COMPREPLY[@]}\""},
            dir.string());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const std::string all = complete("mediaconv-cli --", 1);
    const Result help = run({"--help"});
    std::istringstream helpLines(help.out);
    std::string line;
    int options = 0;
    while (std::getline(helpLines, line)) {
        const size_t at = line.find("--");
        if (line.rfind("  ", 0) != 0 || at == std::string::npos || at > 10)
            continue;
        const std::string option = line.substr(at, line.find_first_of(" =", at) - at);
        ++options;
        EXPECT_TRUE(contains(all, option + "\n")) << option << " not offered:\n" << all;
    }
    EXPECT_GE(options, 15);
    EXPECT_EQ(complete("mediaconv-cli --progress ''", 2), "text\njson\n");
    EXPECT_EQ(complete("mediaconv-cli -p presets.json --preset S", 4), "Small AVI\n");
    EXPECT_TRUE(contains(complete("mediaconv-cli -d s", 2), "sub"))
        << complete("mediaconv-cli -d s", 2);
}
