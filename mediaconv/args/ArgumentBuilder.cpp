// Output and input option texts of one source file.

#include "ArgumentBuilder.h"
#include "AsciiText.h"
#include "CodecRules.h"
#include "RateControl.h"

namespace mc {

namespace {

// The format item in lower case; refuses a file for which no option text is defined.
std::string CheckedFormat(const ConversionSettings& s) {
    const std::string& format = s.FormatText();
    if (format.empty())
        throw BuildError("No output format is chosen: the file cannot be converted. Choose an "
                         "output format in the options and add the file again.");
    if (s.grpFormats == fmtDVD && s.NormText().empty())
        throw BuildError("DVD output needs a television standard (自动, PAL or NTSC), and none is "
                         "chosen: the file cannot be converted.");
    return LowerAscii(format);
}

// DVD is its own standard: "-target" encodes picture and sound to it.
constexpr const char* kDvdCopyRefusal =
    "DVD output encodes the picture and the sound to the DVD standard, so \"不转换\" (copy "
    "without converting) cannot be used with it: choose a codec, or another format.";

// The encoder name that copies a stream's packets as they are ("不转换").
constexpr const char* kCopy = "copy";

// The values that the format rules may replace before they are written.
struct WorkingValues {
    std::string ChannelsText;
    std::string SampleRateText;
    std::string FrameSizeText;
    std::string FrameRateText;
    std::string AudioCodecName;
    std::string VideoCodecName;
    std::string NameEnding;
};

WorkingValues Derive(const ConversionSettings& s, const std::string& lowerFormat) {
    WorkingValues w;
    if (s.grpAudioChannels > 0)
        w.ChannelsText = std::to_string(s.grpAudioChannels);
    if (s.grpAudioSampleRate > 0)
        w.SampleRateText = s.AudioSampleRateText();
    if (s.cboFrameSize > 0) {
        w.FrameSizeText = s.FrameSizeText();
        const auto blank = w.FrameSizeText.find(' ');
        if (blank != std::string::npos && blank > 0)
            w.FrameSizeText.erase(blank);
    }
    if (s.grpFrameRate > 0)
        w.FrameRateText = s.FrameRateText();
    if (s.grpAudioCodec > 0)
        w.AudioCodecName = s.AudioCopied() ? kCopy : LowerAscii(s.AudioCodecText());
    if (s.grpVideoCodec > 0)
        w.VideoCodecName = s.VideoCopied() ? kCopy : LowerAscii(s.VideoCodecText());
    w.NameEnding = "." + lowerFormat;
    return w;
}

// What choosing an output format adds to the output options and which chosen values it
// replaces. Empty texts leave the user's choice as it is.
struct FormatRow {
    FormatIndex format;
    unsigned flags = 0;
    const char* muxer = "";        // written as "-f <muxer>"; empty: chosen by the name ending
    const char* options = "";      // further options the format needs, written as they are
    const char* videoEncoder = ""; // the video codec item it forces
    const char* audioEncoder = ""; // the audio encoder it forces; kBestAac: the best AAC encoder
    const char* channels = "";
    const char* sampleRate = "";
    const char* frameSize = "";
    const char* frameRate = "";
    const char* nameEnding = ""; // empty: "." and the format item in lower case
};

constexpr const char* kBestAac = "<best aac>";
enum : unsigned {
    kRateIfNone = 1,          // frameRate only when the user chose none
    kAudioOnly = 2,           // the input is read without its video ("-vn")
    kAudioEncoderOptions = 4, // `options` are settings of the audio encoder
};

// In FormatIndex order. DVD adds "-target" with its norm; FLV and SWF keep only the sample
// rates Flash players take (11025, 22050, 44100; others become 44100): both in ApplyFormatRules.
// clang-format off
constexpr FormatRow kFormatRows[] = {
    // format, flags, muxer, options, video, audio, channels, sample rate, size, frame rate, ending
    {fmtDVD},
    {fmt3GP, kAudioEncoderOptions, "", "-b:a 12.2k", "", "", "1", "8000", "128x96"},
    {fmtAVI},
    {fmtFLV},
    {fmtIPod, kRateIfNone, "", "", "mpeg4", kBestAac, "", "", "320x240", "15000/1001", "_ipod.mp4"},
    {fmtMKV, 0, "", "", "libx264"},
    {fmtMOV},
    {fmtMP4},
    {fmtOGG, 0, "", "", "libtheora", "libvorbis"},
    {fmtPSP, 0, "psp", "", "mpeg4", kBestAac, "", "24000", "320x240", "15000/1001", "_psp.mp4"},
    {fmtRM10, 0, "", "", "rv10", "", "", "", "", "", "_rv10.rm"},
    {fmtRM20, 0, "", "", "rv20", "", "", "", "", "", "_rv20.rm"},
    {fmtSWF},
    {fmtWMV, 0, "", "", "wmv2", "wmav2"},
    {fmtWebM, 0, "webm", "", "libvpx", "libvorbis"},
    {fmtM1V},
    {fmtM2V},
    {fmtAAC, kAudioOnly},
    {fmtAC3, kAudioOnly},
    {fmtMP2, kAudioOnly},
    {fmtMP3, kAudioOnly},
    {fmtWAV, kAudioOnly},
    {fmtWMA, kAudioOnly, "", "-vn", "", "wmav2"},
};
// clang-format on

// The row of the chosen format, or null for an index outside the list.
const FormatRow* FormatRowOf(int format) {
    for (const FormatRow& row : kFormatRows)
        if (row.format == format)
            return &row;
    return nullptr;
}

// Replaces `value` with `forced` when the format forces one.
void Force(std::string& value, const char* forced) {
    if (*forced)
        value = forced;
}

// The pieces and replacements of the chosen output format.
void ApplyFormatRules(const ConversionSettings& s, const BuildEnvironment& env, WorkingValues& w,
                      std::string& options) {
    const FormatRow* row = FormatRowOf(s.grpFormats);
    if (!row)
        return;
    if (row->format == fmtDVD)
        AppendOption(options, s.grpNorm == 1   ? "-target pal-dvd"
                              : s.grpNorm == 2 ? "-target ntsc-dvd"
                                               : "-target dvd");
    if (*row->muxer)
        AppendOption(options, std::string("-f ") + row->muxer);
    if (*row->options && !((row->flags & kAudioEncoderOptions) && s.AudioCopied()))
        AppendOption(options, row->options);
    Force(w.ChannelsText, row->channels);
    Force(w.SampleRateText, row->sampleRate);
    if ((row->format == fmtFLV || row->format == fmtSWF) && w.SampleRateText != "11025" &&
        w.SampleRateText != "22050" && w.SampleRateText != "44100")
        w.SampleRateText = "44100";
    Force(w.FrameSizeText, row->frameSize);
    if (!(row->flags & kRateIfNone) || w.FrameRateText.empty())
        Force(w.FrameRateText, row->frameRate);
    // A format that picks its own encoder keeps an appended choice it can hold (the refusal
    // of those it cannot came first); the older choices give way to the format's encoder.
    if (AppendedVideoEncoder(s.grpVideoCodec).empty())
        Force(w.VideoCodecName, row->videoEncoder);
    if (*row->audioEncoder && AppendedAudioEncoder(s.grpAudioCodec).empty())
        w.AudioCodecName =
            row->audioEncoder == kBestAac ? ChooseAacEncoder(env) : row->audioEncoder;
    Force(w.NameEnding, row->nameEnding);
    // A copied stream keeps its codec, size, rate and sound as they are, whatever the format
    // would encode: a format that cannot hold the source's codec refuses the file instead
    // (CopyRefusal).
    if (s.VideoCopied()) {
        w.VideoCodecName = kCopy;
        w.FrameSizeText.clear();
        w.FrameRateText.clear();
    }
    if (s.AudioCopied()) {
        w.AudioCodecName = kCopy;
        w.ChannelsText.clear();
        w.SampleRateText.clear();
    }
}

// The graph inside the double quotes of the option text: a double quote (only possible from a
// file name) is written as \" so that the option text keeps it inside the argument.
std::string QuoteGraph(const std::string& graph) {
    std::string out = "\"";
    for (char c : graph) {
        if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    out += '"';
    return out;
}

} // namespace

void AppendOption(std::string& options, const std::string& piece) {
    options += ' ';
    options += piece;
}

std::string ChooseAacEncoder(const BuildEnvironment& env) {
    for (const char* name : {"libfdk_aac", "libaacplus", "libfaac", "libvo_aacenc"})
        if (env.EncoderExists(name))
            return name;
    return "aac";
}

// The encoder name of a video codec item (after the format rules); DivX, which is mpeg4 with
// options of its own, is left to the caller.
static std::string EncoderOfCodecItem(const std::string& name) {
    if (name == "xvid")
        return "libxvid";
    if (name == "x264")
        return "libx264";
    if (name == "qsv")
        return "h264_qsv";
    if (name == "h.265")
        return "libx265";
    if (name == "av1")
        return "libsvtav1";
    if (name == "vp9")
        return "libvpx-vp9";
    return name;
}

// The audio encoder name of an audio codec item (after the format rules).
static std::string EncoderOfAudioItem(const std::string& name) {
    if (name == "mp3")
        return "libmp3lame";
    if (name == "opus")
        return "libopus";
    return name;
}

FormatContainer ContainerOf(int formatIndex) {
    const FormatRow* row = FormatRowOf(formatIndex);
    if (!row)
        return {};
    FormatContainer c;
    c.muxer = row->format == fmtDVD ? "dvd" : row->muxer;
    c.nameEnding =
        *row->nameEnding ? row->nameEnding : "." + LowerAscii(FormatItems()[formatIndex]);
    c.audioOnly = (row->flags & kAudioOnly) != 0;
    return c;
}

namespace {

// The encoders the options name, after the format rules.
struct ChosenEncoders {
    bool divx = false;      // "-c:v mpeg4" with the DivX tag
    std::string video;      // the "-c:v" name; empty: the format's default
    std::string audio;      // the "-c:a" name; empty: the format's default
    std::string videoInUse; // the video encoder the engine will use (default resolved)
    std::string audioInUse;
    HardwareVideoChoice hardware; // "QSV": what the machine offers
};

ChosenEncoders ChooseEncoders(const ConversionSettings& s, const WorkingValues& w,
                              const BuildEnvironment& env) {
    ChosenEncoders e;
    e.divx = w.VideoCodecName == "divx";
    e.video = e.divx ? std::string() : EncoderOfCodecItem(w.VideoCodecName);
    if (e.video == "h264_qsv") {
        // The hardware choice: the encoder that passed the engine's test encode, else x264.
        e.hardware = env.HardwareH264();
        e.video = e.hardware.encoder.empty() ? "libx264" : e.hardware.encoder;
    }
    e.audio = EncoderOfAudioItem(w.AudioCodecName);
    const FormatContainer c = ContainerOf(s.grpFormats);
    e.videoInUse = e.divx             ? "mpeg4"
                   : !e.video.empty() ? e.video
                                      : env.FormatDefaultEncoder(c.muxer, w.NameEnding, true);
    e.audioInUse =
        !e.audio.empty() ? e.audio : env.FormatDefaultEncoder(c.muxer, w.NameEnding, false);
    return e;
}

// The "-pix_fmt" an encoder gets: 4:2:0, which every player decodes (QSV wants it as NV12);
// VAAPI's frames are uploaded by the filter graph.
std::string PixelFormatFor(const std::string& encoder) {
    if (encoder == "libx264" || encoder == "libx265" || encoder == "libsvtav1" ||
        encoder == "libvpx-vp9" || encoder == "h264_nvenc")
        return "yuv420p";
    if (encoder == "h264_qsv")
        return "nv12";
    return {};
}

// The graph with VAAPI's upload at its end (before a final output label).
std::string WithHardwareUpload(const std::string& graph) {
    const std::string upload = "format=nv12,hwupload";
    if (graph.empty())
        return upload;
    const std::string label = "[out]";
    if (graph.size() > label.size() &&
        graph.compare(graph.size() - label.size(), label.size(), label) == 0)
        return graph.substr(0, graph.size() - label.size()) + "," + upload + label;
    return graph + "," + upload;
}

} // namespace

VideoOutputChoice VideoOutput(const ConversionSettings& s, const BuildEnvironment& env) {
    const std::string format = CheckedFormat(s);
    WorkingValues w = Derive(s, format);
    w.FrameSizeText.clear();
    std::string options;
    ApplyFormatRules(s, env, w, options);
    const ChosenEncoders e = ChooseEncoders(s, w, env);
    VideoOutputChoice c;
    c.encoder = e.divx ? "mpeg4" : e.video;
    c.copied = s.VideoCopied();
    c.pixelFormat = PixelFormatFor(c.encoder);
    c.nameEnding = w.NameEnding;
    c.formatSetsSize = !w.FrameSizeText.empty();
    return c;
}

namespace {

// Step 2, the audio bit rate; in quality mode an encoder's VBR scale instead, in size mode (for
// an audio-only format) the rate that gives the size.
std::string AudioRatePiece(const ConversionSettings& s, const SourceFileFacts& src,
                           const ChosenEncoders& e, bool audioOnly) {
    if (s.grpRateMode == rmQuality) {
        const std::string vbr = QualityOptions(e.videoInUse, e.audioInUse, s.trbQuality).audio;
        if (!vbr.empty())
            return vbr;
    }
    if (s.grpRateMode == rmFileSize && audioOnly)
        return "-b:a " + std::to_string(PlanForSize(s, src, true, 0).audioBitRate / 1000) + "k";
    return "-b:a " + s.edtAudioBitRate + "k";
}

// Step 3: speed, muxing queue and the video's rate: the typed bit rate ("0" and other texts
// before "1" keep the source's), the encoder's quality scale, or the bit rate for a size.
std::string SpeedAndRatePiece(const ConversionSettings& s, const SourceFileFacts& src,
                              const ChosenEncoders& e, bool audioOnly) {
    const bool twoPass = s.grpRateMode == rmFileSize && !audioOnly && TwoPassEncoder(e.videoInUse);
    std::string piece = SpeedPart(e.videoInUse, s.ComboSpeed, s.SpeedText(), twoPass) +
                        "  -max_muxing_queue_size " + s.muxing;
    if (s.grpRateMode == rmQuality) {
        const std::string q = QualityOptions(e.videoInUse, e.audioInUse, s.trbQuality).video;
        if (!q.empty())
            return piece + " " + q;
    }
    if (s.grpRateMode == rmFileSize && !audioOnly) {
        const SizePlan plan = PlanForSize(s, src, false, TypedAudioBitRate(s, src));
        return piece + " -b:v " + std::to_string(plan.videoBitRate / 1000) + "k";
    }
    if (s.edtVideoBitRate.compare("1") < 0)
        return piece + " -b:v   " + std::to_string(src.VideoBitRate);
    return piece + " -b:v " + s.edtVideoBitRate + "k";
}

} // namespace

bool AudioOnlyFormat(int format) {
    const FormatRow* row = FormatRowOf(format);
    return row && (row->flags & kAudioOnly);
}

engine::TOutputOptions OutputOptions(const ConversionSettings& s, const SourceFileFacts& src,
                                     const std::vector<WatermarkItem>* watermarks,
                                     const BuildEnvironment& env, const BatchNames& batchNames) {
    const std::string format = CheckedFormat(s);
    const std::string codecRefusal = CodecChoiceRefusal(s, env);
    if (!codecRefusal.empty())
        throw BuildError(codecRefusal);

    const bool videoCopied = s.VideoCopied(), audioCopied = s.AudioCopied();
    if (s.grpFormats == fmtDVD && (videoCopied || audioCopied))
        throw BuildError(kDvdCopyRefusal);

    engine::TOutputOptions out;
    // The hooks work on decoded frames, which a copied stream does not have.
    out.AudioOutputHook = s.chkAudioHook.checked && !audioCopied;
    out.VideoInputHook = s.chkVideoInputHook.checked && !videoCopied;
    out.VideoOutputHook = s.chkVideoOutputHook.checked && !videoCopied;
    // A file that appears at the output's name during the run is replaced only with
    // chkOverwrite; otherwise the output takes the next free numbered name.
    out.Overwrite = s.chkOverwrite.checked;
    out.NumberWhenTaken = true;
    out.SmartCut = s.SmartCutApplies();
    WorkingValues w = Derive(s, format);
    std::string& o = out.Options;

    // The format's rules decide the encoders, so they are applied first; their pieces go in
    // their place after the cut length.
    std::string formatPieces;
    ApplyFormatRules(s, env, w, formatPieces);
    ChosenEncoders e = ChooseEncoders(s, w, env);
    const FormatContainer container = ContainerOf(s.grpFormats);
    out.TwoPass =
        s.grpRateMode == rmFileSize && !container.audioOnly && TwoPassEncoder(e.videoInUse);
    // Both passes must use the same encoder: a two-pass job names it.
    if (out.TwoPass && e.video.empty() && !e.divx)
        e.video = e.videoInUse;
    out.Note = e.hardware.encoder.empty() ? e.hardware.note : std::string();

    // A copied stream gets no option of an encoder: no bit rate, speed, volume or aspect.
    if (!audioCopied)
        AppendOption(o, AudioRatePiece(s, src, e, container.audioOnly));
    if (videoCopied)
        AppendOption(o, "-max_muxing_queue_size " + s.muxing);
    else
        AppendOption(o, SpeedAndRatePiece(s, src, e, container.audioOnly));
    if (s.chkAudioVolume.checked && !audioCopied)
        AppendOption(o, "-vol " + s.edtAudioVolume);
    if (s.grpAspectRatio > 0 && !videoCopied)
        AppendOption(o, "-aspect " + s.AspectRatioText());
    if (s.CutApplies())
        AppendOption(o, "-t " + FormatSeconds(s.CutClipDuration()));
    o += formatPieces;

    if (!w.ChannelsText.empty())
        AppendOption(o, "-ac " + w.ChannelsText);
    if (!w.SampleRateText.empty())
        AppendOption(o, "-ar " + w.SampleRateText);
    if (!w.FrameRateText.empty())
        AppendOption(o, "-r " + w.FrameRateText);

    if (!e.audio.empty())
        AppendOption(o, "-c:a " + e.audio);
    if (e.audio == "aac")
        AppendOption(o, "-astrict experimental");

    if (e.divx) {
        AppendOption(o, "-c:v mpeg4 -tag:v DIVX -vstrict unofficial");
        if (w.FrameRateText.empty())
            AppendOption(o, "-r 15000/1001");
    }
    if (e.video == "h264_vaapi")
        AppendOption(o, "-vaapi_device " + e.hardware.device);
    if (!e.video.empty())
        AppendOption(o, "-c:v " + e.video);
    // Phones play H.265 from MP4 and MOV only under the hvc1 tag.
    const std::string muxer = !container.muxer.empty() ? container.muxer : w.NameEnding;
    if (e.video == "libx265" && (muxer == ".mp4" || muxer == ".mov" || muxer == "_ipod.mp4"))
        AppendOption(o, "-tag:v hvc1");

    std::string graph =
        videoCopied ? std::string() : VideoFilterGraph(s, src, w.FrameSizeText, watermarks, env);
    if (e.video == "h264_vaapi")
        graph = WithHardwareUpload(graph);
    if (!graph.empty())
        AppendOption(o, "-vf " + QuoteGraph(graph));

    if (e.video == "libx264") {
        const int processors = env.LogicalProcessorCount();
        if (processors > 1)
            AppendOption(o, "-threads " + std::to_string(processors));
    }
    const std::string pixelFormat = PixelFormatFor(e.video);
    if (!pixelFormat.empty())
        AppendOption(o, "-pix_fmt " + pixelFormat);
    const TrackChoice tracks = ChooseTracks(s, src);
    if (!tracks.maps.empty())
        AppendOption(o, tracks.maps.substr(1));
    if (!tracks.subtitlesKept)
        AppendOption(o, "-sn");
    if (!tracks.note.empty())
        out.Note += (out.Note.empty() ? "" : " ") + tracks.note;
    out.BurnSubtitleTrack = tracks.burnPictureTrack;
    // Loudness is measured before the conversion, of the sound the output takes.
    if (s.chkLoudnorm.checked && src.AudioTracks != 0 && s.grpFormats != fmtM1V &&
        s.grpFormats != fmtM2V)
        out.LoudnessTarget = LoudnessTargetLufs(s.grpLoudnessTarget);

    if (out.AudioOutputHook) {
        if (e.audio == "libvo_aacenc")
            AppendOption(o, "-sample_fmt s16");
        else if (format == "mp3" || e.audio == "libmp3lame")
            AppendOption(o, "-sample_fmt s16p");
    }
    out.FileName = OutputFileName(s, src.FileName, w.NameEnding, env, batchNames);
    const FormatRow* row = FormatRowOf(s.grpFormats);
    const std::string refusal =
        CopyRefusal(s, src, row && *row->muxer ? row->muxer : "", out.FileName, env);
    if (!refusal.empty())
        throw BuildError(refusal);
    return out;
}

engine::TInputOptions InputOptions(const ConversionSettings& s, const SourceFileFacts& src) {
    const std::string format = CheckedFormat(s);
    engine::TInputOptions in;
    in.FileName = src.FileName;
    if (!src.ForceFormat.empty())
        in.Options += " -f " + src.ForceFormat;
    if (s.CutApplies())
        in.Options += " -ss " + FormatSeconds(s.CutClipStart());
    if (AudioOnlyFormat(s.grpFormats))
        in.Options += " -vn";
    return in;
}

} // namespace mc
