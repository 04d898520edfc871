// mediaconv-cli --print on small generated clips: the exact option texts and file names for
// presets that exercise every format, the codec choices, cut ranges, filters and corner
// pictures, and the failures.

#include "RunProgram.h"
#include "TestFolder.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace mc::test;

namespace {

using Result = ProgramResult;

// The output without its "command:" lines (checked by running them), and how many there were.
std::string WithoutCommands(const std::string& out, int* commands = nullptr) {
    std::istringstream in(out);
    std::string line, kept;
    int n = 0;
    // getline drops the newline and the loop puts one back on each kept line, so text that ended
    // without a newline gains one, while empty output stays empty. The comparisons below can
    // therefore expect a newline after the last line in either case.
    while (std::getline(in, line)) {
        if (line.rfind("command:", 0) == 0)
            ++n;
        else
            kept += line + "\n";
    }
    if (commands)
        *commands = n;
    return kept;
}

// Replaces the occurrences of from, left to right. The search resumes behind the inserted text, so
// a replacement that itself contains from is not expanded again. from must not be empty, since an
// empty text matches at every position. Replace("{T}/a {T}/b", "{T}", "/x") gives "/x/a /x/b".
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// Fixture whose clips, presets and results live in one folder shared by the whole suite. A file
// that one test leaves there is visible to the next and can change the output name the program
// plans, for example from v_(new).mp4 to v_(new_1).mp4, so a test that really converts must use
// another folder or name, or remove its result.
class PrintCommand : public ::testing::Test {
protected:
    // Owns the shared folder from SetUpTestSuite to TearDownTestSuite; dir is a separate copy of
    // its path, so it is useful only between those two calls.
    static std::unique_ptr<TempFolder> folder;
    static fs::path dir;
    static std::string videoBitRate; // as the demuxer reports the clip's video bit rate

    // Makes the sources once for the suite. A failing ASSERT returns from here at once, so the
    // files that come after it are then not made.
    static void SetUpTestSuite() {
        folder = std::make_unique<TempFolder>();
        dir = folder->path();
        // 0.4 s at 25 frames per second is about ten frames, enough for the cuts of a few tenths
        // of a second below. The codec is named because the failure test expects the message to
        // call this video mpeg4.
        ASSERT_TRUE(makeClip((dir / "v.mp4").string(), 320, 240, "25", 0.4, true,
                             {"-c:v", "mpeg4", "-b:v", "300k", "-c:a", "aac", "-shortest"},
                             "testsrc"));
        // A second source for the cut row in which a late first frame must not move the start
        // point. Its options must come out with the same -ss and -t as those of s.wav in the same
        // batch.
        ASSERT_TRUE(makeClip((dir / "t.ts").string(), 320, 240, "25", 0.2, false, {"-c:v", "mpeg4"},
                             "testsrc"));
        // A source with sound and no picture, for the rows that check what is left out without a
        // video: the scale filter goes and the source bit rate becomes -1.
        ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=22050", "-t", "0.2",
                               (dir / "s.wav").string()}));
        // The copies hold MP4 data under other extensions. b.avi and b.mkv share the base name b,
        // so both plan b_(new).mp4 in one batch and the later one has to take a number.
        for (const char* copy : {"b.avi", "b.mkv", "e.mp4"})
            fs::copy_file(dir / "v.mp4", dir / copy);
        // Occupies the name that e.mp4 would get, which leads to e_(new_1).mp4 without overwriting
        // and to e_(new).mp4 with it.
        std::ofstream(dir / "e_(new).mp4") << "an earlier result";
        // The pictures hold plain text. The corner picture rows look just at the printed filter
        // graph, which needs the file to exist: the row with none.png, which is not made, expects
        // a graph without the overlay.
        std::ofstream(dir / "logo.png") << "picture";
        std::ofstream(dir / "a:b,c.png") << "picture";
        // Has a video's extension but no media in it, so a check of the name alone would accept it
        // while probing fails.
        std::ofstream(dir / "notmedia.avi") << "this is not a video";
        fs::create_directory(dir / "out");

        // The encoder only aims at 300k, so the rate the file really reports has to be read back.
        // With csv=p=0 ffprobe prints the bare number without a section name.
        const ProgramResult bitRate =
            runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=bit_rate", "-of", "csv=p=0", (dir / "v.mp4").string()});
        ASSERT_EQ(bitRate.status, 0) << bitRate.err;
        videoBitRate = bitRate.out;
        // The number is put into the middle of an expected line in place of {BR}, where a line end
        // left over from ffprobe would split that line.
        while (!videoBitRate.empty() &&
               (videoBitRate.back() == '\n' || videoBitRate.back() == '\r'))
            videoBitRate.pop_back();
    }

    static void TearDownTestSuite() { folder.reset(); }

    // Runs the program once per argument list, in the clip folder, a few at a time.
    static std::vector<Result> RunMany(const std::vector<std::vector<std::string>>& runs) {
        // One slot per run is made beforehand, so results[i] belongs to runs[i] whatever order the
        // programs end in. running pairs each process id with that index.
        std::vector<Result> results(runs.size());
        std::vector<std::pair<pid_t, size_t>> running;
        // The names depend on the index alone, so the next RunMany call uses the same files again.
        // The texts must be read into the results before then, which reap does as soon as a
        // program ends.
        auto file = [](size_t i, const char* what) {
            return (dir / ("run" + std::to_string(i) + what)).string();
        };
        // Blocks until one child ends and stores its status and texts. wait() takes any child of
        // this process, so no other child may be running meanwhile: its status would be consumed
        // here, match no entry and be lost.
        auto reap = [&] {
            int status = 0;
            const pid_t pid = wait(&status);
            for (auto it = running.begin(); it != running.end(); ++it) {
                if (it->first != pid)
                    continue;
                Result& r = results[it->second];
                r.status = exitStatus(status);
                r.out = readFile(file(it->second, ".out"));
                r.err = readFile(file(it->second, ".err"));
                // Erasing invalidates the iterator, so the loop has to be left right after it, and
                // it->second has to be read before it.
                running.erase(it);
                break;
            }
        };
        for (size_t i = 0; i < runs.size(); ++i) {
            // A loop rather than a single call, because reap frees no place when the child it
            // collected is not in the list.
            while (running.size() >= 4)
                reap();
            // The three strings are the working folder and the files for standard output and
            // standard error, in this order. The working folder is what lets the tests name
            // sources as plain "v.mp4" while the printed paths start with the clip folder.
            const pid_t pid = startProgram(MEDIACONV_CLI, runs[i],
                                           {dir.string(), file(i, ".out"), file(i, ".err")});
            running.emplace_back(pid, i);
        }
        // Waits for the programs still running when the last one has been started; returning
        // earlier would leave their slots empty and their processes uncollected.
        while (!running.empty())
            reap();
        return results;
    }

    static Result Run(const std::vector<std::string>& args) { return RunMany({args})[0]; }

    // A preset as a fresh option dialog would store it, with a video bit rate of 500 so that
    // most texts do not depend on the clip's own bit rate.
    static ordered_json BasePreset(const std::string& key) { return dialogPreset(key, "test"); }

    // Writes the list into the shared folder and returns the path to give to --presets. A later
    // call with the same name takes the place of the earlier file, so runs that use it must have
    // ended.
    static std::string WritePresets(const std::string& name, const ordered_json& list,
                                    const std::string& defaultKey) {
        return writePresetFile(dir / name, list, defaultKey);
    }
};

std::unique_ptr<TempFolder> PrintCommand::folder;
fs::path PrintCommand::dir;
std::string PrintCommand::videoBitRate;

} // namespace

// Each row becomes a preset R0, R1 and so on in one shared file, is printed by a run of its own
// and is compared character by character. To add a row it is enough to give the members that
// differ from the base preset, the sources and the expected lines.
TEST_F(PrintCommand, ExactTextsForEveryKindOfPreset) {
    // The libx264 rows expect the number of processors online as the thread count, so the text
    // depends on the machine: with 8 processors it is " -threads 8", with one the option is
    // missing altogether.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const std::string threads = processors > 1 ? " -threads " + std::to_string(processors) : "";
    // What the base preset prints before the options of the format. The double spaces are part of
    // the exact text and must stay.
    const std::string B = " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v 500k";
    // {T}: the clip folder. Each expected text holds the three lines of every source.
    auto lines = [](const std::string& in, const std::string& out, const std::string& file) {
        // The option texts follow the colon directly and bring their own leading space. lines("",
        // B + " -sn", "v_(new).avi") therefore gives an empty "input:" line, an "output: -b:a 128k
        // ..." line and "file:{T}/v_(new).avi".
        return "input:" + in + "\noutput:" + out + "\nfile:{T}/" + file + "\n";
    };
    struct Row {
        const char* name;
        // The preset members that replace those of the base preset; {} leaves it as it is, which
        // means MP4 output. A {T} in a text value is replaced before the preset is written.
        ordered_json members;
        std::vector<std::string> sources;
        std::string expected;
    };
    const std::vector<std::string> V = {"v.mp4"};
    // Printing creates no output, so many rows can expect the same v_(new).mp4; numbers appear
    // just for names taken on disk or earlier in the same batch. Times are in microseconds: 200000
    // to 700000 prints -ss 0.2 and -t 0.5, and 3000000000 does not fit a signed 32-bit integer.
    // The sliders are scaled: brightness 5 becomes b=0.5, saturation -33 becomes s=-3.3, and hue
    // 50 becomes half of pi.
    const std::vector<Row> rows = {
        // Every format.
        {"DVD PAL",
         {{"grpFormats", 0}},
         V,
         lines("", B + " -target pal-dvd -sn", "v_(new)_pal_dvd.mpg")},
        {"DVD NTSC",
         {{"grpFormats", 0}, {"grpNorm", 2}},
         V,
         lines("", B + " -target ntsc-dvd -sn", "v_(new)_ntsc_dvd.mpg")},
        {"DVD automatic",
         {{"grpFormats", 0}, {"grpNorm", 0}},
         V,
         lines("", B + " -target dvd -sn", "v_(new)_自动_dvd.mpg")},
        {"3GP",
         {{"grpFormats", 1}},
         V,
         lines("", B + " -b:a 12.2k -ac 1 -ar 8000 -vf \"scale=128:96\" -sn", "v_(new).3gp")},
        {"AVI", {{"grpFormats", 2}}, V, lines("", B + " -sn", "v_(new).avi")},
        {"FLV", {{"grpFormats", 3}}, V, lines("", B + " -ar 44100 -sn", "v_(new).flv")},
        {"iPod",
         {{"grpFormats", 4}},
         V,
         lines("",
               B + " -r 15000/1001 -c:a aac -astrict experimental -c:v mpeg4 -vf "
                   "\"scale=320:240\" -sn",
               "v_(new)_ipod.mp4")},
        {"MKV",
         {{"grpFormats", 5}},
         V,
         lines("", B + " -c:v libx264" + threads + " -pix_fmt yuv420p -sn", "v_(new).mkv")},
        {"MOV", {{"grpFormats", 6}}, V, lines("", B + " -sn", "v_(new).mov")},
        {"MP4", {{"grpFormats", 7}}, V, lines("", B + " -sn", "v_(new).mp4")},
        {"OGG",
         {{"grpFormats", 8}},
         V,
         lines("", B + " -c:a libvorbis -c:v libtheora -sn", "v_(new).ogg")},
        {"PSP",
         {{"grpFormats", 9}},
         V,
         lines("",
               B + " -f psp -ar 24000 -r 15000/1001 -c:a aac -astrict experimental -c:v "
                   "mpeg4 -vf \"scale=320:240\" -sn",
               "v_(new)_psp.mp4")},
        {"RM10", {{"grpFormats", 10}}, V, lines("", B + " -c:v rv10 -sn", "v_(new)_rv10.rm")},
        {"RM20", {{"grpFormats", 11}}, V, lines("", B + " -c:v rv20 -sn", "v_(new)_rv20.rm")},
        {"SWF",
         {{"grpFormats", 12}, {"grpAudioSampleRate", 3}},
         V,
         lines("", B + " -ar 22050 -sn", "v_(new).swf")},
        {"WMV", {{"grpFormats", 13}}, V, lines("", B + " -c:a wmav2 -c:v wmv2 -sn", "v_(new).wmv")},
        {"WebM",
         {{"grpFormats", 14}, {"grpAudioChannels", 1}},
         V,
         lines("", B + " -f webm -ac 1 -c:a libvorbis -c:v libvpx -sn", "v_(new).webm")},
        {"M1V", {{"grpFormats", 15}}, V, lines("", B + " -sn", "v_(new).m1v")},
        {"M2V", {{"grpFormats", 16}}, V, lines("", B + " -sn", "v_(new).m2v")},
        {"AAC", {{"grpFormats", 17}}, V, lines(" -vn", B + " -sn", "v_(new).aac")},
        {"AC3", {{"grpFormats", 18}}, V, lines(" -vn", B + " -sn", "v_(new).ac3")},
        {"MP2", {{"grpFormats", 19}}, V, lines(" -vn", B + " -sn", "v_(new).mp2")},
        {"MP3", {{"grpFormats", 20}}, V, lines(" -vn", B + " -sn", "v_(new).mp3")},
        {"WAV", {{"grpFormats", 21}}, V, lines(" -vn", B + " -sn", "v_(new).wav")},
        {"WMA", {{"grpFormats", 22}}, V, lines(" -vn", B + " -vn -c:a wmav2 -sn", "v_(new).wma")},
        // Codec choices, rates, sizes, speed.
        {"DivX",
         {{"grpVideoCodec", 1}},
         V,
         lines("", B + " -c:v mpeg4 -tag:v DIVX -vstrict unofficial -r 15000/1001 -sn",
               "v_(new).mp4")},
        {"XviD at 25 fps",
         {{"grpVideoCodec", 2}, {"grpFrameRate", 2}},
         V,
         lines("", B + " -r 25 -c:v libxvid -sn", "v_(new).mp4")},
        {"X264",
         {{"grpVideoCodec", 3}},
         V,
         lines("", B + " -c:v libx264" + threads + " -pix_fmt yuv420p -sn", "v_(new).mp4")},
        // This machine has no hardware H.264 encoder that works: QSV falls back to x264.
        {"QSV without a working hardware encoder",
         {{"grpVideoCodec", 4}},
         V,
         lines("", B + " -c:v libx264" + threads + " -pix_fmt yuv420p -sn", "v_(new).mp4")},
        {"audio AAC",
         {{"grpAudioCodec", 1}},
         V,
         lines("", B + " -c:a aac -astrict experimental -sn", "v_(new).mp4")},
        {"audio AC3", {{"grpAudioCodec", 2}}, V, lines("", B + " -c:a ac3 -sn", "v_(new).mp4")},
        {"audio FLAC", {{"grpAudioCodec", 3}}, V, lines("", B + " -c:a flac -sn", "v_(new).mp4")},
        {"audio MP3 with the audio hook",
         {{"grpAudioCodec", 4}, {"chkAudioHook", true}},
         V,
         lines("", B + " -c:a libmp3lame -sn -sample_fmt s16p", "v_(new).mp4")},
        {"stereo, 44100 Hz, 30 fps, 47:20, 1280x720",
         {{"grpAudioChannels", 2},
          {"grpAudioSampleRate", 4},
          {"grpFrameRate", 3},
          {"grpAspectRatio", 4},
          {"cboFrameSize", 27}},
         V,
         lines("", B + " -aspect 47:20 -ac 2 -ar 44100 -r 30 -vf \"scale=1280:720\" -sn",
               "v_(new).mp4")},
        {"speed, muxing and audio bit rate",
         {{"ComboSpeed", 8}, {"muxing", "512"}, {"edtAudioBitRate", "96"}},
         V,
         lines("", " -b:a 96k  -preset placebo  -max_muxing_queue_size 512 -b:v 500k -sn",
               "v_(new).mp4")},
        {"source bit rate",
         {{"edtVideoBitRate", "0"}},
         V,
         lines("", " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v   {BR} -sn",
               "v_(new).mp4")},
        // Cut ranges.
        {"cut 0.2 s to 0.7 s",
         {{"chkCutClipChecked", true},
          {"chkCutClipEnabled", true},
          {"FStartTime", 200000},
          {"FEndTime", 700000}},
         V,
         lines(" -ss 0.2", B + " -t 0.5 -sn", "v_(new).mp4")},
        {"cut on an MP3 output",
         {{"grpFormats", 20},
          {"chkCutClipChecked", true},
          {"chkCutClipEnabled", true},
          {"FStartTime", 12500000},
          {"FEndTime", 20000000}},
         V,
         lines(" -ss 12.5 -vn", B + " -t 7.5 -sn", "v_(new).mp3")},
        {"cut beyond 32 bits",
         {{"chkCutClipChecked", true},
          {"chkCutClipEnabled", true},
          {"FStartTime", 3000000000LL},
          {"FEndTime", 3600000000LL}},
         V,
         lines(" -ss 3000", B + " -t 600 -sn", "v_(new).mp4")},
        {"cut not enabled",
         {{"chkCutClipChecked", true}, {"FStartTime", 200000}, {"FEndTime", 700000}},
         V,
         lines("", B + " -sn", "v_(new).mp4")},
        {"cut stays for every source, a late first frame moves nothing",
         {{"chkCutClipChecked", true},
          {"chkCutClipEnabled", true},
          {"FStartTime", 1500000},
          {"FEndTime", 1600000}},
         {"t.ts", "s.wav"},
         lines(" -ss 1.5", B + " -t 0.1 -sn", "t_(new).mp4") +
             lines(
                 " -ss 1.5",
                 " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v 500k -t 0.1 -sn",
                 "s_(new).mp4")},
        // Filters.
        {"every picture filter",
         {{"chkVertFlip", true},
          {"chkHoriFlip", true},
          {"chkDeinterlace", true},
          {"chkNegate", true},
          {"chkRotate", true},
          {"edtRotate", "90"},
          {"chkBrightness", true},
          {"trbBrightness", 5},
          {"chkSaturation", true},
          {"trbSaturation", -33},
          {"chkHue", true},
          {"trbHue", 50},
          {"cboFrameSize", 7},
          {"chkCrop", true}},
         V,
         lines("",
               B + " -vf \"scale=640:480,vflip,hflip,yadif,negate,transpose=clock,"
                   "hue=b=0.5:s=-3.3:H=1.5707963267949\" -sn",
               "v_(new).mp4")},
        {"no video: no scale, the other filters stay",
         {{"cboFrameSize", 7}, {"chkNegate", true}, {"edtVideoBitRate", "0"}},
         {"s.wav"},
         lines("",
               " -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 -b:v   -1 -vf "
               "\"negate\" -sn",
               "s_(new).mp4")},
        // Corner pictures.
        {"corner picture top left",
         {{"chkWaterMark", true}, {"EditWaterPicPath", "{T}/logo.png"}},
         V,
         lines("",
               B + " -vf \"movie={T}/logo.png [watermark]; [in] [watermark] overlay=10:10 "
                   "[out]\" -sn",
               "v_(new).mp4")},
        {"corner picture top right with a filter",
         {{"chkWaterMark", true},
          {"EditWaterPicPath", "{T}/logo.png"},
          {"ComboWaterPosition", 1},
          {"chkVertFlip", true}},
         V,
         lines("",
               B + " -vf \"movie={T}/logo.png [watermark]; [in] vflip [main]; [main] "
                   "[watermark] overlay=main_w-overlay_w-10:10 [out]\" -sn",
               "v_(new).mp4")},
        {"corner picture bottom left",
         {{"chkWaterMark", true}, {"EditWaterPicPath", "{T}/logo.png"}, {"ComboWaterPosition", 2}},
         V,
         lines("",
               B + " -vf \"movie={T}/logo.png [watermark]; [in] [watermark] "
                   "overlay=10:main_h-overlay_h-10 [out]\" -sn",
               "v_(new).mp4")},
        {"corner picture bottom right, escaped name",
         {{"chkWaterMark", true}, {"EditWaterPicPath", "{T}/a:b,c.png"}, {"ComboWaterPosition", 3}},
         V,
         lines("",
               B + " -vf \"movie={T}/a\\\\:b\\,c.png [watermark]; [in] [watermark] "
                   "overlay=main_w-overlay_w-10:main_h-overlay_h-10 [out]\" -sn",
               "v_(new).mp4")},
        {"corner picture missing",
         {{"chkWaterMark", true}, {"EditWaterPicPath", "{T}/none.png"}, {"chkHoriFlip", true}},
         V,
         lines("", B + " -vf \"[in]hflip [out]\" -sn", "v_(new).mp4")},
        // "不转换" copies the stream, with none of its encoder options.
        {"both copied into MKV",
         {{"grpFormats", 5}, {"grpVideoCodec", 5}, {"grpAudioCodec", 5}, {"chkVertFlip", true}},
         V,
         lines("", " -max_muxing_queue_size 99999 -c:a copy -c:v copy -sn", "v_(new).mkv")},
        {"watermarks on, nothing to draw",
         {{"chkWaterMark", true}},
         V,
         lines("", B + " -sn", "v_(new).mp4")},
        // Names.
        {"chosen folder",
         {{"edtOutPath", "{T}/out/"}},
         V,
         lines("", B + " -sn", "out/v_(new).mp4")},
        {"existing result", {}, {"e.mp4"}, lines("", B + " -sn", "e_(new_1).mp4")},
        {"existing result, overwrite",
         {{"chkOverwrite", true}},
         {"e.mp4"},
         lines("", B + " -sn", "e_(new).mp4")},
        {"one batch, one base name",
         {},
         {"b.avi", "b.mkv", "./b.avi"},
         lines("", B + " -sn", "b_(new).mp4") + lines("", B + " -sn", "b_(new_1).mp4") +
             lines("", B + " -sn", "b_(new_2).mp4")},
    };

    ordered_json list = ordered_json::array();
    for (size_t i = 0; i < rows.size(); ++i) {
        ordered_json p = BasePreset("R" + std::to_string(i));
        // A row with {} holds a JSON null, whose range is empty, so the loop does nothing for it.
        for (auto it = rows[i].members.begin(); it != rows[i].members.end(); ++it) {
            ordered_json v = it.value();
            // Only texts can hold the placeholder. Numbers and booleans pass through unchanged,
            // because turning them into texts would change the member's JSON type.
            if (v.is_string())
                v = Replace(v.get<std::string>(), "{T}", dir.string());
            p[it.key()] = v;
        }
        list.push_back(p);
    }
    // R0 is named as the default merely because the file needs one; each run below chooses its
    // preset with --preset.
    const std::string presets = WritePresets("presets.json", list, "R0");
    // Read after the file is written and before the first run, so that the comparison at the end
    // shows a change made by any of the runs.
    const std::string before = readFile(presets);

    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> args = {"--presets", presets, "--preset", "R" + std::to_string(i),
                                         "--print"};
        for (const auto& s : rows[i].sources)
            args.push_back(s);
        runs.push_back(args);
    }
    // The runs may overlap although they share the folder and the preset file, because --print
    // changes neither the sources nor the presets and makes no output file.
    const std::vector<Result> results = RunMany(runs);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Result& r = results[i];
        // EXPECT rather than ASSERT, so a wrong row is reported under its name and the remaining
        // rows are still compared.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The placeholders are filled in here because the folder and the measured bit rate differ
        // from one test run to the next.
        const std::string expected =
            Replace(Replace(rows[i].expected, "{T}", dir.string()), "{BR}", videoBitRate);
        int commands = 0;
        EXPECT_EQ(WithoutCommands(r.out, &commands), expected);
        // One command per source: the batch of b.avi, b.mkv and ./b.avi must print three, although
        // the first and the last are the same file.
        EXPECT_EQ(commands, int(rows[i].sources.size()));
    }
    // Printing reads the preset file and never writes it.
    EXPECT_EQ(readFile(presets), before);
}

// The default key is written as "other" and the preset is called "OTHER", so the lookup has to
// ignore case. Preset A would give an .mp4 and format 13 gives a .wmv, which makes a wrong choice
// visible in the file name as well as in the codecs.
TEST_F(PrintCommand, DefaultKeyIsUsedWithoutPresetArgument) {
    ordered_json other = BasePreset("OTHER");
    other["grpFormats"] = 13;
    const std::string presets =
        WritePresets("default.json", ordered_json::array({BasePreset("A"), other}), "other");
    const Result r = Run({"--presets", presets, "--print", "v.mp4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutCommands(r.out),
              "input:\noutput: -b:a 128k  -preset ultrafast  -max_muxing_queue_size 99999 "
              "-b:v 500k -c:a wmav2 -c:v wmv2 -sn\nfile:" +
                  dir.string() + "/v_(new).wmv\n");
}

// Each kind of failure must give status 2, a message that names the cause, and nothing at all on
// standard output. The last point matters for the batch of v.mp4 and notmedia.avi: the good source
// comes first, yet its lines must not appear, so printing has to wait until every source has been
// probed.
TEST_F(PrintCommand, FailuresExitWithStatus2AndPrintNoOptionLines) {
    ordered_json bad = BasePreset("BAD");
    bad["grpFormats"] = "abc";
    ordered_json none = BasePreset("NONE");
    none["grpFormats"] = -1;
    ordered_json webmCopy = BasePreset("WEBMCOPY");
    webmCopy["grpFormats"] = 14;
    webmCopy["grpVideoCodec"] = 5;
    ordered_json dvdCopy = BasePreset("DVDCOPY");
    dvdCopy["grpFormats"] = 0;
    dvdCopy["grpAudioCodec"] = 5;
    // The presets that fail share a file with a usable one. The rows that use the default key OK
    // show that a bad neighbour does no harm: they must get as far as the message about the
    // source.
    const std::string presets =
        WritePresets("failing.json",
                     ordered_json::array({BasePreset("OK"), bad, none, webmCopy, dvdCopy}), "OK");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a program reads it.
    std::ofstream(dir / "broken.json") << "{\"list\": [";
    // The list holds only A while the default key is B, for the row whose default names no preset.
    WritePresets("nodefault.json", ordered_json::array({BasePreset("A")}), "B");

    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string error; // part of the message on standard error
    };
    // The source is given as plain notmedia.avi, but the message has to show the full path.
    const std::string notMedia = (dir / "notmedia.avi").string();
    const std::vector<Row> rows = {
        {"unknown key", {"--presets", presets, "--preset", "NOPE", "--print", "v.mp4"}, "NOPE"},
        {"missing preset file",
         {"--presets", (dir / "missing.json").string(), "--print", "v.mp4"},
         "No such file or directory"},
        {"invalid preset file",
         {"--presets", (dir / "broken.json").string(), "--print", "v.mp4"},
         "broken.json is not valid JSON"},
        {"member that does not convert",
         {"--presets", presets, "--preset", "BAD", "--print", "v.mp4"},
         "Preset member \"grpFormats\": cannot convert string \"abc\" to integer"},
        {"no format chosen",
         {"--presets", presets, "--preset", "NONE", "--print", "v.mp4"},
         "No output format is chosen"},
        {"a source that cannot be probed after a good one",
         {"--presets", presets, "--print", "v.mp4", "notmedia.avi"},
         notMedia},
        {"a missing source", {"--presets", presets, "--print", "gone.avi"}, "gone.avi"},
        {"a copied stream the format cannot hold",
         {"--presets", presets, "--preset", "WEBMCOPY", "--print", "v.mp4"},
         "The video of this file is mpeg4, which the format WebM cannot hold"},
        {"DVD takes no copied stream",
         {"--presets", presets, "--preset", "DVDCOPY", "--print", "v.mp4"},
         "DVD output encodes the picture and the sound"},
        {"no source", {"--presets", presets, "--print"}, "Usage"},
        {"no preset file", {"--print", "v.mp4"}, "no preset file"},
        {"unknown argument", {"--presets", presets, "--fast", "--print", "v.mp4"}, "--fast"},
        {"no mode", {"--preset", "OK"}, "Usage"},
        {"default key names no preset",
         {"--presets", (dir / "nodefault.json").string(), "--print", "v.mp4"},
         "names no default preset"},
        {"a folder as preset file",
         {"--presets", dir.string(), "--print", "v.mp4"},
         "Is a directory"},
    };
    std::vector<std::vector<std::string>> runs;
    for (const auto& r : rows)
        runs.push_back(r.args);
    const std::vector<Result> results = RunMany(runs);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const Result& res = results[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(res.status, 2);
        // A caller that reads standard output must not be able to take part of a failed batch for
        // a result.
        EXPECT_EQ(res.out, "");
        EXPECT_NE(res.err.find(r.error), std::string::npos) << res.err;
    }
}

// Runs the printed command through the shell, which tests the quoting and the options together: a
// command that merely looks right would fail to open its files or give the wrong length.
TEST_F(PrintCommand, TheCommandLineConvertsWithTheFfmpegProgram) {
    // A cut and a filter graph with quotes, a source and a folder whose names need quoting.
    fs::create_directories(dir / "it's here");
    fs::copy_file(dir / "v.mp4", dir / "it's here" / "my clip.mp4",
                  fs::copy_options::overwrite_existing);
    ordered_json p = BasePreset("CMD");
    p["grpFormats"] = 2; // AVI
    p["chkVertFlip"] = true;
    // 0.1 s to 0.3 s must give a file of 0.2 s, the length expected at the end of the test.
    p["FStartTime"] = 100000;
    p["FEndTime"] = 300000;
    p["chkCutClipChecked"] = true;
    p["chkCutClipEnabled"] = true;
    p["edtOutPath"] = (dir / "it's here").string() + "/";
    const std::string presets = WritePresets("command.json", ordered_json::array({p}), "CMD");
    const Result r = Run({"--presets", presets, "--print", "it's here/my clip.mp4"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("command:");
    ASSERT_NE(at, std::string::npos) << r.out;
    // 8 is the length of "command:". With the word at 100 and the line end at 150 this takes the
    // 42 characters from 108 on.
    const std::string command = r.out.substr(at + 8, r.out.find('\n', at) - at - 8);
    // The program name has to be first, because the six characters of "ffmpeg" are cut off below
    // to put more options right behind it.
    EXPECT_EQ(command.rfind("ffmpeg ", 0), 0u) << command;
    // Inside single quotes the shell has no escape, so a quote in the name closes the text, adds
    // an escaped quote and opens it again: it's is written as it'\''s. The blanks need nothing
    // more, as the whole path stands in quotes.
    EXPECT_NE(command.find("'" + (dir / "it'\\''s here").string() + "/my clip.mp4'"),
              std::string::npos)
        << command;

    // The added options and the empty standard input keep ffmpeg from waiting for a key, and its
    // messages go to a log that is shown when the command fails.
    const std::string run = "ffmpeg -nostdin -v error" + command.substr(6) + " </dev/null >" +
                            (dir / "cmd.log").string() + " 2>&1";
    // Started from the root folder, where a relative path in the command would not be found. The
    // source was given as a relative path, so this shows that the printed one is absolute.
    ASSERT_EQ(std::system(("cd / && " + run).c_str()), 0) << command << "\n"
                                                          << readFile((dir / "cmd.log").string());
    const fs::path output = dir / "it's here" / "my clip_(new).avi";
    ASSERT_TRUE(fs::exists(output)) << command;
    const ProgramResult duration =
        runProgram("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                               output.string()});
    ASSERT_EQ(duration.status, 0) << duration.err;
    // The tolerance is two frames of 40 ms at 25 frames per second, since a cut can only fall on
    // whole frames.
    EXPECT_NEAR(atof(duration.out.c_str()), 0.2, 0.08) << command;
}

// A smart cut copies most of the video and encodes only its ends: no single ffmpeg command
// does that, so --print says so instead of a command that would convert the whole range. The
// same preset without the tick, or with a converted video, prints the command as before.
TEST_F(PrintCommand, SmartCutIsNotPrintedAsOneFfmpegCommand) {
    struct Row {
        const char* name;
        bool smartCut;
        // Written to grpVideoCodec: 5 copies the video stream, 3 encodes it with libx264, as in
        // the table of exact texts.
        int videoCodec;
        bool command; // an ffmpeg command is printed
    };
    // Only the tick together with a copied video stops the command; the other two rows change one
    // of these conditions each and must still print one.
    const Row rows[] = {
        {"smart cut, video not converted", true, 5, false},
        {"video not converted, no smart cut", false, 5, true},
        {"smart cut ticked, video converted", true, 3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ordered_json p = BasePreset("SC");
        p["grpVideoCodec"] = row.videoCodec;
        p["FStartTime"] = 100000;
        p["FEndTime"] = 300000;
        p["chkCutClipChecked"] = true;
        p["chkCutClipEnabled"] = true;
        // Without the tick the member keeps what the base preset has, which the second row expects
        // to mean an ordinary copy.
        if (row.smartCut)
            p["chkSmartCut"] = true;
        const std::string presets = WritePresets("smart.json", ordered_json::array({p}), "SC");
        const Result r = Run({"--presets", presets, "--print", "v.mp4"});
        ASSERT_EQ(r.status, 0) << r.err;
        // A "command:" line is printed in both cases; what follows the colon tells a real command
        // from the explanation.
        const size_t at = r.out.find("command:");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        // Both sides are booleans, so the check works in both directions: a missing command fails
        // where one is due, and a printed one fails where none may appear.
        EXPECT_EQ(line.rfind("command:ffmpeg ", 0) == 0, row.command) << line;
        if (!row.command) {
            EXPECT_NE(line.find("smart cut"), std::string::npos) << line;
        }
    }
}

// Output names in a batch: a source of the batch is never an output, also when existing files
// may be replaced, and an entry at the name that is not a plain file is never used.
TEST_F(PrintCommand, BatchSourcesAndOtherEntriesAreNeverOutputs) {
    fs::copy_file(dir / "v.mp4", dir / "x.mp4", fs::copy_options::overwrite_existing);
    // This file is a source of the batch and also the name x.mp4 would normally be written to, so
    // taking it as an output would destroy a source.
    fs::copy_file(dir / "v.mp4", dir / "x_(new).mp4", fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "v.mp4", dir / "d.mp4", fs::copy_options::overwrite_existing);
    // create_symlink throws when the name exists, so it is cleared first.
    fs::remove(dir / "d_(new).mp4");
    // The link points to nothing. A test that follows links would call the name free, and writing
    // there would create a file somewhere else.
    fs::create_symlink(dir / "nowhere" / "gone.mp4", dir / "d_(new).mp4");
    // A folder holds the name planned for f.mp4, which therefore has to move on to the next
    // number.
    fs::create_directories(dir / "f_(new).mp4");
    fs::copy_file(dir / "v.mp4", dir / "f.mp4", fs::copy_options::overwrite_existing);
    ordered_json overwrite = BasePreset("OVER");
    overwrite["chkOverwrite"] = true;
    const std::string presets =
        WritePresets("names.json", ordered_json::array({BasePreset("KEEP"), overwrite}), "KEEP");

    struct Row {
        const char* name;
        const char* key;
        std::vector<std::string> sources;
        std::vector<std::string> outputs;
    };
    // In the first row x.mp4 plans x_(new).mp4, finds it among the sources and takes
    // x_(new_1).mp4, while x_(new).mp4 itself becomes x_(new)_(new).mp4. The second row turns the
    // sources round: each must keep its name and just the order of the lines changes.
    const std::vector<Row> rows = {
        {"x.mp4 and x_(new).mp4 with overwrite",
         "OVER",
         {"x.mp4", "x_(new).mp4"},
         {"x_(new_1).mp4", "x_(new)_(new).mp4"}},
        {"x_(new).mp4 and x.mp4 with overwrite",
         "OVER",
         {"x_(new).mp4", "x.mp4"},
         {"x_(new)_(new).mp4", "x_(new_1).mp4"}},
        {"x.mp4 and x_(new).mp4",
         "KEEP",
         {"x.mp4", "x_(new).mp4"},
         {"x_(new_1).mp4", "x_(new)_(new).mp4"}},
        {"dangling link at the name", "OVER", {"d.mp4"}, {"d_(new_1).mp4"}},
        {"folder at the name", "KEEP", {"f.mp4"}, {"f_(new_1).mp4"}},
    };
    std::vector<std::vector<std::string>> runs;
    for (const Row& r : rows) {
        std::vector<std::string> args = {"--presets", presets, "--preset", r.key, "--print"};
        args.insert(args.end(), r.sources.begin(), r.sources.end());
        runs.push_back(args);
    }
    const std::vector<Result> results = RunMany(runs);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        ASSERT_EQ(results[i].status, 0) << results[i].err;
        std::vector<std::string> files;
        std::istringstream lines(results[i].out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("file:", 0) == 0)
                files.push_back(line.substr(5));
        std::vector<std::string> expected;
        for (const std::string& o : rows[i].outputs)
            expected.push_back((dir / o).string());
        // Comparing the whole lists also checks their order and that there is exactly one file
        // line per source.
        EXPECT_EQ(files, expected);
    }
}

// A two-pass job prints both passes; with loudness, the measuring pass comes first and the
// second pass takes the measured filter.
TEST_F(PrintCommand, ATwoPassJobPrintsBothPassesAndTheyConvert) {
    // Both rounds use the same folder and the same preset file name, so each one has to clear away
    // its result before the next.
    for (const bool loudness : {false, true}) {
        SCOPED_TRACE(loudness ? "with loudness" : "without loudness");
        ordered_json p = BasePreset("SIZE");
        p["grpRateMode"] = 2; // 按文件大小
        p["edtTargetSize"] = "0.1";
        p["edtOutPath"] = dir.string() + "/";
        if (loudness)
            p["chkLoudnorm"] = true;
        const std::string presets = WritePresets("size.json", ordered_json::array({p}), "SIZE");
        const Result r = Run({"--presets", presets, "--print", "v.mp4"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("command:", 0) == 0)
                lines.push_back(line.substr(8));
        // Without loudness the commands are pass 1 and pass 2; with it the measuring pass stands
        // in front and moves them to 1 and 2. The expected count is therefore 2 or 3.
        const size_t first = loudness ? 1 : 0;
        ASSERT_EQ(lines.size(), first + 2) << r.out;
        if (loudness) {
            EXPECT_NE(lines[0].find(" -af ebur128=peak=true -f null -"), std::string::npos)
                << lines[0];
            // The loudness filter belongs in the last command, because pass 1 drops the sound with
            // -an.
            EXPECT_NE(lines[2].find("loudnorm=I="), std::string::npos) << lines[2];
        }
        const std::string& pass1 = lines[first];
        const std::string& pass2 = lines[first + 1];
        // The prefix of the statistics file, to which ffmpeg adds "-0.log". Both passes must name
        // the same one, or pass 2 would not find what pass 1 wrote. The brackets in the name are
        // why it is expected in quotes.
        const std::string log = (dir / "v_(new)-passlog").string();
        // Both passes name the encoder (the null muxer's own would write no statistics).
        EXPECT_NE(pass1.find(" -c:v libx264 "), std::string::npos) << pass1;
        EXPECT_NE(pass1.find(" -pass 1 -passlogfile '" + log + "' -an -f null "), std::string::npos)
            << pass1;
        // " /dev/null" has ten characters. The first pass is run for its statistics, so its
        // picture is thrown away.
        EXPECT_EQ(pass1.substr(pass1.size() - 10), " /dev/null") << pass1;
        EXPECT_NE(pass2.find(" -pass 2 -passlogfile '" + log + "' "), std::string::npos) << pass2;
        // The second pass must write the real file.
        EXPECT_EQ(pass2.find("/dev/null"), std::string::npos) << pass2;

        // The ffmpeg program runs them one after the other.
        const fs::path output = dir / "v_(new).mp4";
        // With the result and the statistics of an earlier round gone, the checks for both files
        // below prove that this round made them.
        fs::remove(output);
        fs::remove(log + "-0.log");
        // The order of the printed lines is the order to run them in: pass 2 reads the statistics
        // that pass 1 leaves behind.
        for (const std::string& command : lines) {
            const std::string run = "ffmpeg -nostdin -y -v error" + command.substr(6) +
                                    " </dev/null >" + (dir / "cmd.log").string() + " 2>&1";
            ASSERT_EQ(std::system(("cd / && " + run).c_str()), 0)
                << command << "\n"
                << readFile((dir / "cmd.log").string());
        }
        EXPECT_TRUE(fs::exists(output));
        EXPECT_TRUE(fs::exists(log + "-0.log"));
        // A result left here would make the next round plan v_(new_1).mp4, with a pass log to
        // match, and would also upset other tests in this folder that expect v_(new).mp4.
        fs::remove(output);
    }
}

// A loudness job is printed as two commands of the ffmpeg program, the measuring pass over the
// cut range and the conversion with what was measured, and the two reproduce the job.
TEST_F(PrintCommand, LoudnessJobsPrintTheMeasuringPassAndTheConversion) {
    // Quiet noise whose volume swings between 0.2 and 1.0 once a second, so its loudness lies well
    // away from the target and has to be changed to reach it. The fixed seed gives the same sound
    // each time.
    ASSERT_TRUE(
        runFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=4:c=pink:a=0.02:seed=3", "-af",
                   "volume='0.6+0.4*sin(2*PI*t)':eval=frame", (dir / "quiet.wav").string()}));
    ordered_json p = BasePreset("LOUD");
    p["grpFormats"] = 20; // MP3
    p["chkLoudnorm"] = true;
    p["grpLoudnessTarget"] = 1; // -16 LUFS
    // 0.5 s to 3 s leaves 2.5 s, which the measuring command must show as -t 2.500000. Measuring
    // the whole 4 s would give the values of a different sound.
    p["FStartTime"] = 500000;
    p["FEndTime"] = 3000000;
    p["chkCutClipChecked"] = true;
    p["chkCutClipEnabled"] = true;
    const std::string presets = WritePresets("loud.json", ordered_json::array({p}), "LOUD");
    const Result r = Run({"--presets", presets, "--print", "quiet.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> commands;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("command:", 0) == 0)
            commands.push_back(line.substr(8));
    ASSERT_EQ(commands.size(), 2u) << r.out;
    EXPECT_NE(commands[0].find("-ss 0.5 -vn -i"), std::string::npos) << commands[0];
    EXPECT_NE(commands[0].find("-t 2.500000 -map 0:a:0 -af ebur128=peak=true -f null -"),
              std::string::npos)
        << commands[0];
    EXPECT_NE(commands[1].find("loudnorm=I=-16.0:TP=-1.0:"), std::string::npos) << commands[1];
    // Only the name of the value is checked, as the number comes from the measurement; whether it
    // is right shows in the loudness of the converted file.
    EXPECT_NE(commands[1].find(":measured_I="), std::string::npos) << commands[1];

    // The conversion already contains the measured numbers, so nothing is carried over from the
    // first command; it is run to show that the printed line works as it stands.
    for (const std::string& command : commands) {
        const std::string run = "cd " + quoted(dir.string()) + " && ffmpeg -nostdin -v error" +
                                command.substr(6) + " </dev/null >" +
                                quoted((dir / "loud.log").string()) + " 2>&1";
        ASSERT_EQ(std::system(run.c_str()), 0) << command << "\n"
                                               << readFile((dir / "loud.log").string());
    }
    // The ebur128 summary goes to standard error, hence 2>&1. The first grep keeps the heading
    // with the two lines after it and the second picks the line with the integrated value, so that
    // figures from other sections are not read by mistake.
    const std::string summary = capture(
        "ffmpeg -nostdin -hide_banner -nostats -i " + quoted((dir / "quiet_(new).mp3").string()) +
        " -af ebur128 -f null - 2>&1 | grep -A2 'Integrated loudness' | grep 'I:'");
    const size_t i = summary.find("I:");
    ASSERT_NE(i, std::string::npos) << summary;
    // Reading starts behind "I:"; strtod skips the blanks and stops at the unit. A result between
    // -17 and -15 is accepted for the target of -16.
    EXPECT_NEAR(std::strtod(summary.c_str() + i + 2, nullptr), -16.0, 1.0) << summary;
}

TEST_F(PrintCommand, ACopyJobsCommandCopiesThePacketsWithTheFfmpegProgram) {
    // "不转换" for both streams into MKV, with a cut: the printed command, run by the ffmpeg
    // program, keeps the source's codecs and copies its video packets as they are.
    ordered_json p = BasePreset("COPY");
    p["grpFormats"] = 5; // MKV
    p["grpVideoCodec"] = 5;
    p["grpAudioCodec"] = 5;
    // At 25 frames per second the cut runs from frame 2 to frame 8. A copied stream has to begin
    // with a key frame, so the output may start before the point asked for.
    p["FStartTime"] = 80000;
    p["FEndTime"] = 320000;
    p["chkCutClipChecked"] = true;
    p["chkCutClipEnabled"] = true;
    // A folder of its own for the result keeps v_(new).mkv away from the names that other tests
    // plan beside the clip.
    p["edtOutPath"] = (dir / "out").string() + "/";
    const std::string presets = WritePresets("copy.json", ordered_json::array({p}), "COPY");
    const Result r = Run({"--presets", presets, "--print", "v.mp4"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("command:");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string command = r.out.substr(at + 8, r.out.find('\n', at) - at - 8);
    EXPECT_NE(command.find("-c:v copy"), std::string::npos) << command;
    const std::string run = "ffmpeg -nostdin -v error" + command.substr(6) + " </dev/null >" +
                            (dir / "copy.log").string() + " 2>&1";
    ASSERT_EQ(std::system(("cd / && " + run).c_str()), 0) << command << "\n"
                                                          << readFile((dir / "copy.log").string());
    const std::string output = (dir / "out" / "v_(new).mkv").string();

    // Gives one codec name per stream in file order, so comparing two texts also compares the
    // number of streams and their order.
    auto streams = [](const std::string& file) {
        return runProgram("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                      "csv=p=0", file})
            .out;
    };
    EXPECT_EQ(streams(output), streams((dir / "v.mp4").string()));
    // Gives one MD5 per video packet, in file order. The hashes cover the data alone, so
    // timestamps that changed with the cut or the container do not matter.
    auto videoPackets = [](const std::string& file) {
        return runProgram("ffprobe",
                          {"-v", "error", "-select_streams", "v", "-show_data_hash", "MD5",
                           "-show_entries", "packet=data_hash", "-of", "csv=p=0", file})
            .out;
    };
    const std::string copied = videoPackets(output);
    // An empty text is a prefix of every text, so without this check an output with no video
    // packets would pass the comparison below.
    ASSERT_FALSE(copied.empty());
    // From the key frame at or before the start: the source's packets from its first on.
    EXPECT_EQ(videoPackets((dir / "v.mp4").string()).rfind(copied, 0), 0u) << copied;
}
