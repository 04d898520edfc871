// "不转换" through mediaconv-cli's batch mode: the copied streams of each output are packet for
// packet what the ffmpeg program makes of the command --print shows for the same preset.

#include "RunProgram.h"
#include "TestFolder.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace mc::test;

namespace {

// The MD5 of every packet of the stream type `kind` ("v" or "a"), one a line.
std::string PacketHashes(const std::string& file, const char* kind) {
    // The exit status is dropped, so a failed ffprobe shows up as empty text and callers have to
    // rule that out before comparing. Only the data is hashed: a changed, missing or reordered
    // packet is noticed, a shifted timestamp is not.
    return runProgram("ffprobe", {"-v", "error", "-select_streams", kind, "-show_data_hash", "MD5",
                                  "-show_entries", "packet=data_hash", "-of", "csv=p=0", file})
        .out;
}

// Serves the failure message alone; a file that can't be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(CliCopy, CopiedStreamsArePacketForPacketWhatTheFfmpegProgramMakes) {
    TempFolder dir;
    const std::string mp4 = dir.file("h264.mp4"), mkv = dir.file("h264.mkv");
    // Key frames come at most 12 frames apart, 0.48 s at 25 frames a second, and B-frames make the
    // stored order differ from the shown one, which a copy has to preserve.
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "12",
                                           "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    ASSERT_TRUE(makeClip(mp4, 160, 90, "25", 2.0, true, h264));
    ASSERT_TRUE(makeClip(mkv, 160, 90, "25", 2.0, true, h264));
    struct Row {
        const char* name;
        std::string source;
        nlohmann::ordered_json members;
        const char* ending;
        // These choose the streams to compare. An encoded stream is left out, since only copied
        // packets are expected to match.
        bool videoCopied, audioCopied;
    };
    // Codec value 5 goes with a copied stream in both codec members, while grpFormats decides the
    // ending. In the last row 700000, taken as microseconds, is 0.7 s and falls between the key
    // frames at 0.48 s and 0.96 s.
    const Row rows[] = {
        {"MP4 to MKV, both copied", mp4, {{"grpFormats", 5}, {"grpVideoCodec", 5}, {"grpAudioCodec", 5}},
         ".mkv", true, true},
        {"MKV to MP4, both copied", mkv, {{"grpFormats", 7}, {"grpVideoCodec", 5}, {"grpAudioCodec", 5}},
         ".mp4", true, true},
        {"the sound copied, the picture encoded", mkv,
         {{"grpFormats", 7}, {"grpAudioCodec", 5}, {"grpVideoCodec", 3}}, ".mp4", false, true},
        {"the picture copied, the sound encoded", mp4,
         {{"grpFormats", 6}, {"grpVideoCodec", 5}, {"grpAudioCodec", 1}}, ".mov", true, false},
        {"a cut between key frames", mp4,
         {{"grpFormats", 5}, {"grpVideoCodec", 5}, {"grpAudioCodec", 5}, {"FStartTime", 700000},
          {"FEndTime", 1500000}, {"chkCutClipChecked", true}, {"chkCutClipEnabled", true}},
         ".mkv", true, true},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A folder for each row, because names repeat: the first and the last row both produce
        // "h264_(new).mkv".
        const fs::path out = dir.path() / ("out" + std::to_string(n++));
        fs::create_directories(out / "ffmpeg");
        auto preset = dialogPreset("K", "copy");
        // The row's members replace those of the dialog's preset; the others keep the values
        // dialogPreset gave them.
        for (auto it = r.members.begin(); it != r.members.end(); ++it)
            preset[it.key()] = it.value();
        preset["edtOutPath"] = out.string() + "/";
        const std::string presets =
            writePresetFile(out / "setting.json", nlohmann::ordered_json::array({preset}), "K");

        const ProgramResult ours = runProgram(MEDIACONV_CLI, {"--presets", presets, "--quiet", r.source});
        ASSERT_EQ(ours.status, 0) << ours.err;
        const std::string base = fs::path(r.source).stem().string();
        const std::string ourOutput = (out / (base + "_(new)" + r.ending)).string();
        ASSERT_TRUE(fs::exists(ourOutput)) << ours.out;

        // The same job by the ffmpeg program, from the command --print shows, into a folder of
        // its own.
        preset["edtOutPath"] = (out / "ffmpeg").string() + "/";
        // The second preset file differs from the first in its output folder alone, so both
        // outputs bear the same name without one overwriting the other.
        const std::string printed =
            writePresetFile(out / "print.json", nlohmann::ordered_json::array({preset}), "K");
        const ProgramResult print = runProgram(MEDIACONV_CLI, {"--presets", printed, "--print", r.source});
        const size_t at = print.out.find("command:");
        ASSERT_NE(at, std::string::npos) << print.out << print.err;
        // The 8 is the length of "command:". The text runs to the end of that line; without a
        // newline the count is larger than what remains and substr stops at the end.
        const std::string command = print.out.substr(at + 8, print.out.find('\n', at) - at - 8);
        const std::string log = (out / "ffmpeg.log").string();
        // substr(6) takes off the leading program name, as long as "ffmpeg", so that -nostdin and
        // -v error can go in front of the printed options. The line passes through the shell, so
        // the quoting --print gives has to hold there too.
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error" + command.substr(6) + " </dev/null >" +
                               log + " 2>&1")
                                  .c_str()),
                  0)
            << command << "\n" << ReadAll(log);
        const std::string theirOutput = (out / "ffmpeg" / (base + "_(new)" + r.ending)).string();

        if (r.videoCopied) {
            const std::string v = PacketHashes(ourOutput, "v");
            // Without this check two failed ffprobe runs would compare equal, empty against empty,
            // and the row would pass.
            EXPECT_FALSE(v.empty());
            EXPECT_EQ(v, PacketHashes(theirOutput, "v")) << command;
        }
        if (r.audioCopied) {
            const std::string a = PacketHashes(ourOutput, "a");
            EXPECT_FALSE(a.empty());
            EXPECT_EQ(a, PacketHashes(theirOutput, "a")) << command;
        }
    }
}
