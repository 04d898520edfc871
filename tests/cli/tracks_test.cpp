// Keeping what the source holds: a film with two languages, a text and a picture subtitle track,
// chapters, a title and a recording date, converted by mediaconv-cli with a preset that keeps
// every track, into MKV, MP4 and WebM, as ffprobe sees the results.

#include "RunProgram.h"
#include "TestFolder.h"
#include "TestMedia.h"
#include "TestPresets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using namespace mc::test;

namespace {

// Checks the command-line converter from the outside: each test builds a small source with ffmpeg
// in a temporary folder, writes a preset file, runs the converter and inspects the file it leaves.
// keptOf goes through probeAll and tag to boil a file down to a Kept value, which can be compared
// with expected lists or with another Kept. Two of the tests also run the ffmpeg command that
// --print gives and hold its result to the same checks. Both results land on the same path, so the
// first one has to be removed before the second is made.
json probeAll(const std::string& path) {
    const ProgramResult r = runProgram("ffprobe", {"-v", "error", "-show_streams", "-show_chapters",
                                                   "-show_format", "-of", "json", path});
    // With exceptions switched off, text that is not valid JSON gives a discarded value, and a
    // failed ffprobe gives null. Neither is an object, which is what keptOf tests for.
    return r.status == 0 ? json::parse(r.out, nullptr, false) : json();
}

// A missing tag reads as an empty string, so callers can push the result without a check and still
// get one entry per stream. The key has to match ffprobe's spelling exactly, case included.
std::string tag(const json& j, const char* key) {
    if (!j.contains("tags") || !j["tags"].contains(key))
        return "";
    return j["tags"][key].get<std::string>();
}

// What a converted file kept, as ffprobe sees it; the track names read from `titleTag`.
struct Kept {
    // Stays false when the file could not be probed, which sets that case apart from a file that
    // was read but holds no tracks.
    bool ok = false;
    int video = 0;
    // Entries follow the stream order of the file. audioLanguages and audioTitles grow together,
    // as do subtitles and subtitleLanguages, so the same index in a pair means the same track.
    std::vector<std::string> audioLanguages, audioTitles, subtitles, subtitleLanguages, chapters;
    std::string title, created;
    // The comparison between the converter's file and the printed command's file rests on this, so
    // a field added to Kept goes unchecked there until it is added here too.
    bool operator==(const Kept& o) const {
        return ok == o.ok && video == o.video && audioLanguages == o.audioLanguages &&
               audioTitles == o.audioTitles && subtitles == o.subtitles &&
               subtitleLanguages == o.subtitleLanguages && chapters == o.chapters &&
               title == o.title && created == o.created;
    }
};

Kept keptOf(const std::string& path, const char* titleTag) {
    const json j = probeAll(path);
    Kept k;
    if (!j.is_object() || !j.contains("streams"))
        return k;
    k.ok = true;
    for (const json& s : j["streams"]) {
        const std::string type = s["codec_type"];
        // Counts every stream that ffprobe calls video, so a cover picture stored as a video
        // stream would raise the number as well.
        if (type == "video")
            ++k.video;
        if (type == "audio") {
            k.audioLanguages.push_back(tag(s, "language"));
            k.audioTitles.push_back(tag(s, titleTag));
        }
        if (type == "subtitle") {
            k.subtitles.push_back(s["codec_name"]);
            k.subtitleLanguages.push_back(tag(s, "language"));
        }
    }
    // Only titles and their order are kept; the start and end times of chapters are not compared.
    if (j.contains("chapters"))
        for (const json& c : j["chapters"])
            k.chapters.push_back(tag(c, "title"));
    if (j.contains("format")) {
        k.title = tag(j["format"], "title");
        k.created = tag(j["format"], "creation_time");
    }
    return k;
}

} // namespace

TEST(KeepTracks, EveryAudioTrackTheSubtitlesAChapterAndTheFileTagsCarryOver) {
    TempFolder dir;
    const std::string srt = dir.file("t.srt"), sup = dir.file("t.sup"),
                      chapters = dir.file("chapters.txt"), src = dir.file("film.mkv");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before ffmpeg opens it.
    std::ofstream(srt) << "1\n00:00:00,200 --> 00:00:01,500\nHello\n\n"
                          "2\n00:00:01,600 --> 00:00:02,800\nWorld\n";
    ASSERT_TRUE(writePgs(sup));
    // The title ahead of the first [CHAPTER] belongs to the whole file, the later ones to their
    // chapters. With a time base of 1/1000, START=1500 means 1.5 s, so the two chapters share the
    // 3 s film evenly.
    std::ofstream(chapters) << ";FFMETADATA1\ntitle=Film\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Opening\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=End\n";
    std::string errors;
    // Inputs are numbered in the order given: 0 the picture, 1 and 2 the tones, 3 the text
    // subtitles, 4 the picture subtitles, 5 the chapter file. The -map options and the per-track
    // settings such as s:a:1 rely on that order, so an input put in between shifts the numbers
    // after it.
    ASSERT_TRUE(runFfmpeg({"-f",
                           "lavfi",
                           "-i",
                           "testsrc=s=320x240:r=25:d=3",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=f=440:d=3",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=f=660:d=3",
                           "-i",
                           srt,
                           "-i",
                           sup,
                           "-i",
                           chapters,
                           "-map",
                           "0:v",
                           "-map",
                           "1:a",
                           "-map",
                           "2:a",
                           "-map",
                           "3:s",
                           "-map",
                           "4:s",
                           "-map_metadata",
                           "5",
                           "-map_chapters",
                           "5",
                           "-metadata",
                           "creation_time=2024-05-01T10:00:00Z",
                           "-metadata:s:a:0",
                           "language=eng",
                           "-metadata:s:a:0",
                           "title=English",
                           "-metadata:s:a:1",
                           "language=ger",
                           "-metadata:s:a:1",
                           "title=Deutsch",
                           "-metadata:s:s:0",
                           "language=eng",
                           "-metadata:s:s:1",
                           "language=fre",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-c:a",
                           "aac",
                           "-c:s:0",
                           "srt",
                           "-c:s:1",
                           "copy",
                           src},
                          &errors))
        << errors;

    struct Row {
        const char* name;
        int format;
        const char* ending;
        std::vector<std::string> subtitles; // codecs, in order
        const char* titleTag;               // where the container keeps a track's name
    };
    // Only the MKV row expects both subtitle tracks. The other two expect the text track alone,
    // converted to the container's own codec.
    const Row rows[] = {
        {"MP4", 7, ".mp4", {"mov_text"}, "handler_name"},
        {"WebM", 14, ".webm", {"webvtt"}, "title"},
        {"MKV", 5, ".mkv", {"subrip", "hdmv_pgs_subtitle"}, "title"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ordered_json p = dialogPreset("KEEP", "keep");
        p["grpFormats"] = r.format;
        p["chkKeepAllTracks"] = true;
        const std::string presets =
            writePresetFile(dir.file("keep.json"), ordered_json::array({p}), "KEEP");
        const ProgramResult run = runProgram(MEDIACONV_CLI, {"--presets", presets, src});
        // A failed ASSERT leaves the whole test, not just this round, so the rows after it do not
        // run.
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string output = dir.file(std::string("film_(new)") + r.ending);
        const Kept ours = keptOf(output, r.titleTag);
        ASSERT_TRUE(ours.ok) << output;
        EXPECT_EQ(ours.video, 1);
        EXPECT_EQ(ours.audioLanguages, (std::vector<std::string>{"eng", "ger"}));
        EXPECT_EQ(ours.audioTitles, (std::vector<std::string>{"English", "Deutsch"}));
        EXPECT_EQ(ours.subtitles, r.subtitles);
        // The test for an empty list keeps a file without subtitles from being indexed, and makes
        // it fail as a plain mismatch. The second language, present only in MKV, is covered by the
        // comparison of the two files further down.
        EXPECT_EQ(ours.subtitleLanguages.empty() ? "" : ours.subtitleLanguages[0], "eng");
        // Fewer than two expected subtitles means a track was dropped, and the converter has to
        // say so on its error output.
        if (r.subtitles.size() < 2) {
            EXPECT_NE(run.err.find("are left out"), std::string::npos) << run.err;
        }
        // chapters and the file's tags
        EXPECT_EQ(ours.chapters, (std::vector<std::string>{"Opening", "End"}));
        EXPECT_EQ(ours.title, "Film");
        // Searched for rather than compared whole, since ffprobe may print fractions of a second
        // and a zone after the time.
        EXPECT_NE(ours.created.find("2024-05-01T10:00:00"), std::string::npos);

        // The printed command of the ffmpeg program keeps the same.
        fs::remove(output);
        // The converter's file is gone by now, so what keptOf reads later cannot be a leftover of
        // the first run.
        const ProgramResult print =
            runProgram(MEDIACONV_CLI, {"--presets", presets, "--print", src});
        ASSERT_EQ(print.status, 0) << print.err;
        const size_t at = print.out.find("command:ffmpeg ");
        ASSERT_NE(at, std::string::npos) << print.out;
        // The text searched for is 15 characters long, so the arguments start at at + 15 and run
        // to the line's end. With at = 10 and the newline at 60, that is 35 characters from
        // position 25. Without a newline the count is huge and substr stops at the end of the
        // text.
        const std::string command = print.out.substr(at + 15, print.out.find('\n', at) - at - 15);
        // The program name was cut off above so that extra options can go in front of the
        // arguments. The command passes through a shell, so the quoting that was printed is tested
        // too.
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error " + command + " </dev/null").c_str()), 0)
            << command;
        Kept theirs = keptOf(output, r.titleTag);
        ASSERT_TRUE(theirs.ok) << command;
        // Copied for every row, so the comparison below leaves track names out and still covers
        // all other fields.
        theirs.audioTitles = ours.audioTitles; // the ffmpeg program names MP4 tracks by handler
        EXPECT_EQ(theirs, ours) << command;
        fs::remove(output);
    }
}

// A burned subtitle, text or picture, is drawn at the source's own times, also when the job
// cuts the file and the file name holds what filter graphs treat specially.
TEST(BurnSubtitle, TheTrackIsDrawnWhenItIsShownAfterACut) {
    TempFolder dir;
    const std::string srt = dir.file("b.srt"), sup = dir.file("b.sup");
    std::ofstream(srt) << "1\n00:00:01,600 --> 00:00:02,500\nHELLO WORLD\n";
    ASSERT_TRUE(writePgs(sup)); // shown 0.2-1.5 s and 1.6-2.8 s
    struct Row {
        const char* name;
        // Points at one of the path strings above, which outlive the table.
        const std::string* subtitles;
        const char* codec;
    };
    const Row rows[] = {{"text", &srt, "srt"}, {"picture", &sup, "copy"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // In a filter graph the quote, colon, comma, brackets and semicolon all have a meaning of
        // their own, and the quote and the space matter to the shell that runs the printed
        // command.
        const std::string src = dir.file(std::string("it's: dark, [1];") + r.name + ".mkv");
        ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=black:s=320x240:r=25:d=3", "-i",
                               *r.subtitles, "-map", "0", "-map", "1", "-c:v", "libx264", "-preset",
                               "ultrafast", "-c:s", r.codec, src}));
        ordered_json p = dialogPreset("BURN", "burn");
        p["grpFormats"] = 7; // MP4
        // The source has a single subtitle track, the one at index 0.
        p["cboBurnSubtitle"] = 0;
        // Times are in microseconds: the cut runs from 1 s to 3 s of the source, so a moment in
        // the output lies 1 s later in the source.
        p["FStartTime"] = 1000000;
        p["FEndTime"] = 3000000;
        p["chkCutClipChecked"] = true;
        p["chkCutClipEnabled"] = true;
        const std::string presets =
            writePresetFile(dir.file("burn.json"), ordered_json::array({p}), "BURN");
        const std::string out = dir.file(std::string("it's: dark, [1];") + r.name + "_(new).mp4");
        // The command of the ffmpeg program that --print gives, before our output takes the name.
        const ProgramResult print =
            runProgram(MEDIACONV_CLI, {"--presets", presets, "--print", src});
        ASSERT_EQ(print.status, 0) << print.err;
        const size_t at = print.out.find("command:ffmpeg ");
        ASSERT_NE(at, std::string::npos) << print.out;
        const std::string command = print.out.substr(at + 15, print.out.find('\n', at) - at - 15);

        const ProgramResult run = runProgram(MEDIACONV_CLI, {"--presets", presets, src});
        ASSERT_EQ(run.status, 0) << run.err;
        // The brightest grey value of the frame at `seconds` of the output.
        auto brightest = [&](const char* seconds) {
            // Grey raw video has one byte per pixel, so a 320x240 frame arrives as 76800 bytes on
            // the standard output.
            const ProgramResult grey =
                runProgram("ffmpeg", {"-v", "error", "-ss", seconds, "-i", out, "-frames:v", "1",
                                      "-vf", "format=gray", "-f", "rawvideo", "-"});
            // Lies below every grey value, and is what remains if no frame came out; the check for
            // a bright frame then fails.
            int most = -1;
            // Read as unsigned because a plain char may be signed, which would turn a grey of 200
            // into -56.
            for (unsigned char c : grey.out)
                most = std::max(most, int(c));
            return most;
        };
        // source 1.3 s: no text yet; the first picture began before the cut, and only what
        // the cut reads is drawn
        EXPECT_LT(brightest("0.3"), 40);
        // Both subtitles are on at this moment: the text from 1.6 to 2.5 s, the second picture
        // from 1.6 to 2.8 s. The limits of 40 and 200 leave room for what encoding does to black
        // and white.
        EXPECT_GT(brightest("1.0"), 200); // source 2.0 s: shown
        // This catches a subtitle timed by the output's clock instead of the source's: 1.9 s falls
        // inside both spans, so it would still be drawn here.
        EXPECT_LT(brightest("1.9"), 40);  // source 2.9 s: over

        // the same from the printed command
        fs::remove(out);
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error " + command + " </dev/null").c_str()), 0)
            << command;
        // The lambda reads the path in out at each call, so it now sees the file made by the
        // printed command.
        EXPECT_LT(brightest("0.3"), 40) << command;
        EXPECT_GT(brightest("1.0"), 200) << command;
        EXPECT_LT(brightest("1.9"), 40) << command;
    }
}

// A phone video shown turned by 90 degrees stays upright when its tracks are kept: the picture
// is turned once, and no turn is left for the player to apply again.
TEST(KeepTracks, APhoneVideosTurnStaysRight) {
    TempFolder dir;
    const std::string src = dir.file("phone.mp4");
    // the sound first, so that the picture's track header is the file's last
    ASSERT_TRUE(runFfmpeg({"-f",      "lavfi",     "-i",   "sine=f=440:d=1",
                           "-f",      "lavfi",     "-i",   "sine=f=660:d=1",
                           "-f",      "lavfi",     "-i",   "testsrc=s=160x96:r=25:d=1",
                           "-map",    "0",         "-map", "1",
                           "-map",    "2",         "-c:v", "libx264",
                           "-preset", "ultrafast", "-c:a", "aac",
                           src}));
    // Has to come after ffmpeg has finished, as it changes the finished file in place.
    ASSERT_TRUE(markMp4Rotated(src));
    ordered_json p = dialogPreset("KEEP", "keep");
    p["chkKeepAllTracks"] = true;
    const std::string presets =
        writePresetFile(dir.file("keep.json"), ordered_json::array({p}), "KEEP");
    const ProgramResult run = runProgram(MEDIACONV_CLI, {"--presets", presets, src});
    ASSERT_EQ(run.status, 0) << run.err;
    // Asks for the stored size and the rotation entry together, since an upright picture needs
    // both to be right.
    const ProgramResult shown =
        runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=width,height:stream_side_data=rotation", "-of", "json",
                               dir.file("phone_(new).mp4")});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const json j = json::parse(shown.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << shown.out;
    const json& v = j["streams"][0];
    // The source is stored as 160x96, so one turn by 90 degrees swaps the sides to 96x160.
    EXPECT_EQ(v["width"], 96);
    EXPECT_EQ(v["height"], 160);
    // With only the rotation asked for, a list here would mean that a turn is still recorded, and
    // a player would turn the picture a second time.
    EXPECT_FALSE(v.contains("side_data_list")) << shown.out;
    // Which tag is named does not matter here: audioTitles gets one entry per audio track even
    // when the tag is missing, and only the count is used.
    const Kept kept = keptOf(dir.file("phone_(new).mp4"), "language");
    EXPECT_EQ(kept.audioTitles.size(), 2u);
}
