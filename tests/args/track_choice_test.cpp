// Which tracks an output keeps, which subtitle is burned, and the loudness target, as the
// option text and the task record carry them.

#include "ArgumentBuilder.h"
#include "FakeEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mc;

namespace {

// Checks what ChooseTracks derives from the settings and the source: the -map options, the note on
// tracks left out and the filter that burns in a subtitle. It then checks that OutputOptions and
// VideoFilterGraph carry these on unchanged. Film() is the common source, and rows alter it or the
// settings before the calls. Subtitle tracks count from 0 in settings and maps but from 1 in
// notes. The last test covers the loudness target, which travels as a number beside the option
// text.
engine::TSubtitleStreamInfo Sub(bool image, const char* codec) {
    engine::TSubtitleStreamInfo t;
    t.Image = image;
    t.CodecName = codec;
    return t;
}

// A film with two languages, a text and a picture subtitle track.
SourceFileFacts Film() {
    SourceFileFacts f;
    // The apostrophe, the colon and the blanks are deliberate: the burn filter has to carry this
    // name through the escaping of filter texts.
    f.FileName = "/films/it's: a film.mkv";
    f.Width = 1280;
    f.Height = 720;
    f.VideoBitRate = 1500000;
    f.AudioTracks = 2;
    // The order sets the indexes: the text track is 0:s:0 and "track 1" in notes, the picture
    // track is 0:s:1 and "track 2".
    f.Subtitles = {Sub(false, "subrip"), Sub(true, "dvd_subtitle")};
    return f;
}

// The maps must match exactly, while noteHas needs to be only a part of the note.
struct Row {
    const char* name;
    std::function<void(ConversionSettings&, SourceFileFacts&)> setup;
    const char* maps;
    bool subtitlesKept;
    const char* noteHas; // "" for no note
};

} // namespace

TEST(TrackChoice, KeptStreamsFollowWhatTheContainerHolds) {
    using S = ConversionSettings;
    using F = SourceFileFacts;
    // The "?" makes a map optional, so a missing stream is no error. Rows that leave grpFormats
    // alone rely on MP4 being the default. Empty maps mean the default stream selection is enough.
    const Row rows[] = {
        {"MKV keeps and copies every subtitle", [](S& s, F&) { s.grpFormats = fmtMKV; },
         " -map 0:v:0? -map 0:a? -map 0:s:0? -map 0:s:1? -c:s copy", true, ""},
        {"MP4 keeps text as mov_text, not pictures", [](S& s, F&) { s.grpFormats = fmtMP4; },
         " -map 0:v:0? -map 0:a? -map 0:s:0? -c:s mov_text", true,
         "Subtitle tracks 2 (dvd_subtitle) are left out: MP4 cannot hold picture subtitles."},
        {"MOV as MP4", [](S& s, F&) { s.grpFormats = fmtMOV; },
         " -map 0:v:0? -map 0:a? -map 0:s:0? -c:s mov_text", true, "MOV cannot hold picture"},
        {"WebM keeps text as WebVTT", [](S& s, F&) { s.grpFormats = fmtWebM; },
         " -map 0:v:0? -map 0:a? -map 0:s:0? -c:s webvtt", true, "WebM cannot hold picture"},
        {"AVI keeps the sound only", [](S& s, F&) { s.grpFormats = fmtAVI; },
         " -map 0:v:0? -map 0:a?", false,
         "Subtitle tracks 1 (subrip), 2 (dvd_subtitle) are left out: AVI cannot hold subtitles."},
        {"one audio track and only a picture subtitle in MP4: the default streams",
         [](S&, F& f) {
             f.AudioTracks = 1;
             // The only subtitle cannot go into MP4 and there is one audio track, so no map is
             // needed, yet the note must still name what is lost.
             f.Subtitles = {Sub(true, "hdmv_pgs_subtitle")};
         },
         "", false, "MP4 cannot hold picture subtitles"},
        {"one audio track and a text subtitle",
         [](S&, F& f) {
             f.AudioTracks = 1;
             // Removes the picture track and leaves the text one. A single subtitle that can be
             // kept is enough to need maps, even with one audio track, and with nothing dropped
             // there is no note.
             f.Subtitles.pop_back();
         },
         " -map 0:v:0? -map 0:a? -map 0:s:0? -c:s mov_text", true, ""},
        {"not asked for", [](S& s, F&) { s.chkKeepAllTracks.checked = false; }, "", false, ""},
        {"a container of one track per kind", [](S& s, F&) { s.grpFormats = fmtWMV; }, "", false,
         ""},
        {"an audio-only format", [](S& s, F&) { s.grpFormats = fmtMP3; }, "", false, ""},
    };
    FakeEnvironment env;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        SourceFileFacts f = Film();
        r.setup(s, f);
        const TrackChoice c = ChooseTracks(s, f);
        EXPECT_EQ(c.maps, r.maps);
        EXPECT_EQ(c.subtitlesKept, r.subtitlesKept);
        // An empty noteHas needs its own branch, since searching for an empty text succeeds in any
        // note.
        if (*r.noteHas)
            EXPECT_NE(c.note.find(r.noteHas), std::string::npos) << c.note;
        else
            EXPECT_EQ(c.note, "");
        // The option text: the maps where "-sn" stood, and "-sn" only while no subtitle is kept.
        const engine::TOutputOptions out = OutputOptions(s, f, nullptr, env, {});
        // For AVI this gives " -map 0:v:0? -map 0:a? -sn", and with empty maps just " -sn".
        const std::string tail = std::string(r.maps) + (r.subtitlesKept ? "" : " -sn");
        EXPECT_NE(out.Options.find(tail), std::string::npos) << out.Options;
        // The search for the tail would not notice a stray "-sn" beside kept subtitles, which
        // would drop them again, so its presence is checked on its own.
        EXPECT_EQ(out.Options.find(" -sn") != std::string::npos, !r.subtitlesKept);
        EXPECT_EQ(out.Note, c.note);
    }
}

// The output's one note holds both what the encoder choice says and what the tracks say.
TEST(TrackChoice, TheTracksNoteFollowsTheHardwareNote) {
    ConversionSettings s;
    s.grpFormats = fmtAVI;
    s.grpVideoCodec = vcHardware;
    FakeEnvironment env;
    // The text in the last field has to open the note, with the tracks' sentence after it and one
    // blank between.
    env.hardware = {{}, {}, "No hardware H.264 encoder works."};
    EXPECT_EQ(OutputOptions(s, Film(), nullptr, env, {}).Note,
              "No hardware H.264 encoder works. Subtitle tracks 1 (subrip), 2 (dvd_subtitle) are "
              "left out: AVI cannot hold subtitles.");
}

TEST(TrackChoice, BurnedSubtitleIsDrawnFromTheSourceAtItsOwnTimes) {
    struct BurnRow {
        const char* name;
        // Counted from 0, with -1 for no burning. Index 4 is past the two tracks of Film() and is
        // reported as track 5.
        int track;
        bool cut;
        const char* filter;
        const char* noteHas;
    };
    // The name is escaped twice, for the filter's options and then for the graph: ' becomes \' and
    // then \\\', and : becomes \: and then \\:. After a cut at 2500000 microseconds the frames
    // start again near 0, so setpts adds 2.5 s to let the filter find the lines of the source's
    // own times, then takes it off again.
    const BurnRow rows[] = {
        {"text track", 0, false, "subtitles=filename=/films/it\\\\\\'s\\\\: a film.mkv:si=0", ""},
        {"text track after a cut at 2.5 s", 0, true,
         "setpts=PTS+2.5/TB,subtitles=filename=/films/it\\\\\\'s\\\\: a film.mkv:si=0,"
         "setpts=PTS-2.5/TB",
         ""},
        {"picture track: drawn by the engine", 1, false, "", ""},
        {"a track the file lacks", 4, false, "", "No subtitle track 5"},
        {"none", -1, false, "", ""},
    };
    for (const BurnRow& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        // With this on, the note would also report the picture subtitle that MP4 cannot hold, and
        // the rows expecting an empty note would fail.
        s.chkKeepAllTracks.checked = false;
        s.cboBurnSubtitle = r.track;
        if (r.cut) {
            s.chkCutClip = {true, true};
            s.SetStartPoint(2500000);
            s.SetEndPoint(9000000);
        }
        const SourceFileFacts f = Film();
        const TrackChoice c = ChooseTracks(s, f);
        EXPECT_EQ(c.burnFilter, r.filter);
        if (*r.noteHas)
            EXPECT_NE(c.note.find(r.noteHas), std::string::npos) << c.note;
        else
            EXPECT_EQ(c.note, "");
        // The burned track ends the picture's chain.
        FakeEnvironment env;
        // No other picture setting is on, so the whole graph must equal the burn filter, and must
        // be empty where there is none.
        const std::string graph = VideoFilterGraph(s, f, "", nullptr, env);
        EXPECT_EQ(graph, r.filter);
    }
}

TEST(TrackChoice, LoudnessTargetGoesWithOutputsThatHaveSound) {
    struct LoudRow {
        const char* name;
        bool on;
        int target;
        int format;
        int audioTracks;
        double lufs;
    };
    // Targets 0, 1 and 2 stand for -23, -16 and -14 LUFS, and a result of 0 means no target. An
    // audio track count of -1 is unknown and still gets the target; only a known 0 or a format
    // without sound drops it.
    const LoudRow rows[] = {
        {"off", false, 0, fmtMP4, 1, 0},
        {"broadcast", true, 0, fmtMP4, 1, -23},
        {"podcast", true, 1, fmtMP3, 1, -16},
        {"streaming", true, 2, fmtMKV, 2, -14},
        {"no sound", true, 0, fmtMP4, 0, 0},
        {"picture-only format", true, 0, fmtM2V, 1, 0},
        {"sound not known", true, 2, fmtWAV, -1, -14},
    };
    FakeEnvironment env;
    for (const LoudRow& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        s.chkLoudnorm.checked = r.on;
        s.grpLoudnessTarget = r.target;
        s.grpFormats = r.format;
        SourceFileFacts f = Film();
        f.AudioTracks = r.audioTracks;
        f.Subtitles.clear();
        const engine::TOutputOptions out = OutputOptions(s, f, nullptr, env, {});
        EXPECT_EQ(out.LoudnessTarget, r.lufs);
        // the conversion's own options carry no loudness filter: the engine adds it after its
        // measuring pass
        EXPECT_EQ(out.Options.find("loudnorm"), std::string::npos);
    }
}
