// mediaconv-cli's conversion modes as a user runs them: one task with option texts, a batch from
// a preset file, and Ctrl-C during a batch.

#include "LargePicture.h"
#include "RunProgram.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace mc::test;

namespace {

struct CliResult {
    int status = -1;
    std::string out, err;
};

/// Runs mediaconv-cli with `args`. With `interruptWhenWritten` given, sends SIGINT once each of
/// those outputs holds at least 100 kB in its temporary file (the batch is then surely
/// converting).
CliResult runCli(const std::vector<std::string>& args,
                 const std::vector<std::string>& interruptWhenWritten = {}) {
    TempFolder tmp;
    ProgramIo io;
    io.outFile = tmp.file("out.txt");
    io.errFile = tmp.file("err.txt");
    const pid_t pid = startProgram(MEDIACONV_CLI, args, io);
    if (!interruptWhenWritten.empty()) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // an output is written under a temporary name (".stem.partNNNN.ext") until it ends
        auto sizeSoFar = [](const std::filesystem::path& f) {
            const std::string prefix = "." + f.stem().string() + ".part";
            std::uintmax_t size = 0;
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(f.parent_path(), ec))
                if (e.path().filename().string().rfind(prefix, 0) == 0)
                    size = std::max(size, std::filesystem::file_size(e.path(), ec));
            return size;
        };
        auto written = [&] {
            for (const auto& f : interruptWhenWritten)
                if (sizeSoFar(f) < 100 * 1024)
                    return false;
            return true;
        };
        while (!written() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, SIGINT);
    }
    CliResult r;
    r.status = waitForExit(pid);
    r.out = readFile(io.outFile);
    r.err = readFile(io.errFile);
    return r;
}

/// A preset file holding one preset with the option dialog's defaults and `format`.
std::string writePresets(const TempFolder& dir, int format) {
    nlohmann::ordered_json preset = dialogPreset("K1", "t");
    preset["edtVideoBitRate"] = "0";
    preset["grpFormats"] = format;
    preset["edtOutPath"] = dir.path().string() + "/";
    return writePresetFile(dir.file("setting.json"), nlohmann::ordered_json::array({preset}), "K1");
}

TEST(CliRunTest, OneTaskExitsZeroOnlyWhenTheOutputIsComplete) {
    TempFolder dir;
    const std::string src = dir.file("src.mp4");
    ASSERT_TRUE(makeClip(src, 320, 240, "25", 2.0));
    const CliResult ok =
        runCli({"--input-options", " -ss 0.5", "--output-options",
                " -b:a 96k -preset ultrafast -sn", "--output", dir.file("one.mp4"), src});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("done"), std::string::npos) << ok.out;
    EXPECT_NEAR(probedDuration(dir.file("one.mp4")), 1.5, 0.1);

    const CliResult badOption =
        runCli({"--output-options", " -c:v nosuchencoder", "--output", dir.file("two.mp4"), src});
    EXPECT_NE(badOption.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("two.mp4")));
    const CliResult badFolder =
        runCli({"--output-options", "", "--output", dir.file("no/such/folder/x.avi"), src});
    EXPECT_NE(badFolder.status, 0);
}

TEST(CliRunTest, ADamagedSourceGivesItsReasonAndAnExitStatusOfItsOwn) {
    TempFolder dir;
    const std::string clean = dir.file("clean.mp4"), truncated = dir.file("truncated.mp4"),
                      corrupt = dir.file("corrupt.mp4");
    ASSERT_TRUE(makeDamagedClips(clean, truncated, corrupt));
    struct Case {
        std::string source;
        int status;
        const char* says;
    } cases[] = {
        {clean, 0, ": done\n"},
        {truncated, 3, ": done with problems: "},
        {corrupt, 3, ": done with problems: "},
    };
    for (const Case& c : cases) {
        const std::string output = c.source + ".mkv";
        const CliResult r = runCli(
            {"--output-options", " -c:v libx264 -preset ultrafast", "--output", output, c.source});
        EXPECT_EQ(r.status, c.status) << c.source << "\n" << r.out;
        EXPECT_NE(r.out.find(output + c.says), std::string::npos) << r.out;
        EXPECT_GT(probedDuration(output), 1.0) << c.source;
    }
    // A batch with one damaged source among clean ones ends with the same status.
    const std::string presets = writePresets(dir, 2); // AVI
    const CliResult batch = runCli({"--presets", presets, clean, truncated});
    EXPECT_EQ(batch.status, 3) << batch.out;
    EXPECT_NE(batch.out.find("truncated_(new).avi: done with problems: "), std::string::npos)
        << batch.out;
}

TEST(CliRunTest, APictureLargerThanTheLimitIsRefusedWhenAddedInBothModes) {
    // A small file that declares a picture wider than any frame the program converts: refused
    // before anything is decoded or written, with the size and the limit in the message.
    TempFolder dir;
    const std::string huge = dir.file("wide.png");
    ASSERT_TRUE(writeGreyPng(huge, 20000, 8));
    const std::string presets = writePresets(dir, 2); // AVI
    struct Case {
        const char* mode;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"--output",
         {"--output-options", "", "--output", dir.file("one.avi"), huge},
         dir.file("one.avi")},
        {"--presets", {"--presets", presets, huge}, dir.file("wide_(new).avi")},
    };
    for (const Case& c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.status, 2) << c.mode << "\n" << r.err;
        EXPECT_NE(r.err.find("20000x8 pixels, larger than the 16384x16384 pixels"),
                  std::string::npos)
            << c.mode << "\n"
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(c.output)) << c.mode;
    }
}

TEST(CliRunTest, BatchFromPresetsAndCtrlCStopsCleanly) {
    TempFolder dir;
    const std::string a = dir.file("a.mp4"), b = dir.file("b.mkv");
    ASSERT_TRUE(makeClip(a, 320, 240, "25", 2.0));
    ASSERT_TRUE(makeClip(b, 320, 240, "25", 2.0));
    const std::string presets = writePresets(dir, 2); // AVI
    const CliResult batch = runCli({"--presets", presets, a, b});
    EXPECT_EQ(batch.status, 0) << batch.out;
    for (const char* name : {"a_(new).avi", "b_(new).avi"}) {
        EXPECT_NEAR(probedDuration(dir.file(name)), 2.0, 0.1) << name << "\n" << batch.out;
        EXPECT_NE(batch.out.find(std::string(name) + ": done"), std::string::npos) << batch.out;
    }

    // Ctrl-C during a long batch: exit status not 0, both outputs valid and shorter
    const std::string l1 = dir.file("l1.mp4"), l2 = dir.file("l2.mp4");
    ASSERT_TRUE(makeClip(l1, 640, 360, "25", 60.0));
    std::filesystem::copy_file(l1, l2);
    const std::string mkvPresets = writePresets(dir, 5); // MKV: libx264
    const CliResult stopped = runCli({"--presets", mkvPresets, l1, l2},
                                     {dir.file("l1_(new).mkv"), dir.file("l2_(new).mkv")});
    EXPECT_EQ(stopped.status, 1) << stopped.out;
    for (const char* name : {"l1_(new).mkv", "l2_(new).mkv"}) {
        const double d = probedDuration(dir.file(name));
        EXPECT_GT(d, 0.0) << name << "\n" << stopped.out;
        EXPECT_LT(d, 59.0) << name;
        EXPECT_NE(stopped.out.find(std::string(name) + ": stopped"), std::string::npos)
            << stopped.out;
    }
}

// A preset that asks for a smart cut ("精确快速剪切", the video not converted, a cut range) gives
// one in the preset mode too: the marked frames, with the source's own packets between the ends.
// A source whose video is not H.264 or H.265 is refused when added, with the reason.
TEST(CliRunTest, PresetWithSmartCutCutsOnTheMarkedFrames) {
    TempFolder dir;
    const std::string h264 = dir.file("h.mp4"), mpeg4 = dir.file("m.mp4");
    ASSERT_TRUE(makeClip(h264, 160, 120, "25", 3.0, true,
                         {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-c:a", "aac"}));
    ASSERT_TRUE(makeClip(mpeg4, 160, 120, "25", 3.0, true, {"-c:v", "mpeg4", "-c:a", "aac"}));
    nlohmann::ordered_json p = dialogPreset("SC", "smart cut");
    p["grpVideoCodec"] = 5; // 不转换
    p["FStartTime"] = 600000; // frame 15, between the key frames 12 and 24
    p["FEndTime"] = 2120000;  // frame 53
    p["chkCutClipChecked"] = true;
    p["chkCutClipEnabled"] = true;
    p["chkSmartCut"] = true;
    const std::string presets =
        writePresetFile(dir.path() / "smart.json", nlohmann::ordered_json::array({p}), "SC");

    const CliResult cut = runCli({"--presets", presets, h264});
    ASSERT_EQ(cut.status, 0) << cut.out << cut.err;
    const std::string out = dir.file("h_(new).mp4");
    EXPECT_EQ(capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=nb_read_frames -of csv=p=0 " +
                      quoted(out)),
              "38\n");
    // The key frame at 0.96 s (frame 24) is copied as it is.
    const auto hashes = [](const std::string& path) {
        return capture("ffprobe -v error -select_streams v:0 -show_data_hash md5 -show_entries "
                       "packet=data_hash -of csv=p=0 " +
                       quoted(path));
    };
    const std::string source = hashes(h264);
    const std::string packets = capture("ffprobe -v error -select_streams v:0 -show_data_hash md5 "
                                        "-show_entries packet=pts_time,flags,data_hash "
                                        "-of csv=p=0 " +
                                        quoted(h264));
    const size_t at = packets.find("0.960000,K");
    ASSERT_NE(at, std::string::npos) << packets;
    const size_t hashAt = packets.find("MD5:", at);
    const std::string key = packets.substr(hashAt, packets.find('\n', hashAt) - hashAt);
    ASSERT_NE(source.find(key), std::string::npos) << key;
    EXPECT_NE(hashes(out).find(key), std::string::npos) << key;

    const CliResult refused = runCli({"--presets", presets, mpeg4});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("H.264 or H.265"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("m_(new).mp4")));
}

} // namespace
