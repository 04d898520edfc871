// Which streams of the source an output keeps, and the subtitle track burned into its picture.

#include "ArgumentBuilder.h"

namespace mc {

namespace {

// Copy: every subtitle track as it is; MovText, WebVtt: text tracks in that format.
enum class SubtitleForm { None, Copy, MovText, WebVtt };

struct ContainerTracks {
    FormatIndex format;
    SubtitleForm subtitles;
    const char* name; // for the notes
};

// The containers that hold several audio tracks, and what they make of subtitles.
constexpr ContainerTracks kContainers[] = {
    {fmtMKV, SubtitleForm::Copy, "MKV"},    {fmtMOV, SubtitleForm::MovText, "MOV"},
    {fmtMP4, SubtitleForm::MovText, "MP4"}, {fmtWebM, SubtitleForm::WebVtt, "WebM"},
    {fmtOGG, SubtitleForm::None, "OGG"},    {fmtAVI, SubtitleForm::None, "AVI"},
};

const ContainerTracks* containerOf(int format) {
    for (const ContainerTracks& c : kContainers)
        if (c.format == format)
            return &c;
    return nullptr;
}

std::string trackName(size_t place, const engine::TSubtitleStreamInfo& t) {
    std::string name = std::to_string(place + 1);
    if (!t.CodecName.empty())
        name += " (" + t.CodecName + ")";
    return name;
}

void addNote(std::string& note, const std::string& text) {
    if (!note.empty())
        note += " ";
    note += text;
}

} // namespace

TrackChoice ChooseTracks(const ConversionSettings& s, const SourceFileFacts& src) {
    TrackChoice c;
    const ContainerTracks* container = containerOf(s.grpFormats);
    if (s.chkKeepAllTracks.checked && container) {
        c.maps = " -map 0:v:0? -map 0:a?";
        std::string leftOut;
        for (size_t i = 0; i < src.Subtitles.size(); ++i) {
            const engine::TSubtitleStreamInfo& t = src.Subtitles[i];
            const bool fits = container->subtitles == SubtitleForm::Copy ||
                              (container->subtitles != SubtitleForm::None && !t.Image);
            if (!fits) {
                leftOut += (leftOut.empty() ? "" : ", ") + trackName(i, t);
                continue;
            }
            c.maps += " -map 0:s:" + std::to_string(i) + "?";
            c.subtitlesKept = true;
        }
        // One audio track and no subtitle: the default streams are the same ones.
        if (!c.subtitlesKept && src.AudioTracks <= 1)
            c.maps.clear();
        if (c.subtitlesKept)
            c.maps += container->subtitles == SubtitleForm::Copy      ? " -c:s copy"
                      : container->subtitles == SubtitleForm::MovText ? " -c:s mov_text"
                                                                      : " -c:s webvtt";
        const std::string why =
            std::string(container->name) + " cannot hold " +
            (container->subtitles == SubtitleForm::None ? "subtitles." : "picture subtitles.");
        if (!leftOut.empty())
            addNote(c.note, "Subtitle tracks " + leftOut + " are left out: " + why);
    }

    const int burn = s.cboBurnSubtitle;
    if (burn >= 0 && src.Width > 0 && src.Height > 0 && s.grpFormats < fmtAAC) {
        if (size_t(burn) >= src.Subtitles.size()) {
            addNote(c.note, "No subtitle track " + std::to_string(burn + 1) +
                                " in this file: nothing is burned into the picture.");
        } else if (src.Subtitles[size_t(burn)].Image) {
            c.burnPictureTrack = burn;
        } else {
            std::string f = "subtitles=filename=" + EscapeFilterPath(src.FileName) +
                            ":si=" + std::to_string(burn);
            // After an input seek the frames start at 0; the filter reads the file's own times.
            if (s.CutApplies()) {
                const std::string start = FormatSeconds(s.CutClipStart());
                f = "setpts=PTS+" + start + "/TB," + f + ",setpts=PTS-" + start + "/TB";
            }
            c.burnFilter = f;
        }
    }
    return c;
}

} // namespace mc
