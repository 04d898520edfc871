// Output and input option texts of one source file.

#include "args/ArgumentBuilder.h"
#include "settings/AsciiText.h"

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
        w.AudioCodecName = LowerAscii(s.AudioCodecText());
    if (s.grpVideoCodec > 0)
        w.VideoCodecName = LowerAscii(s.VideoCodecText());
    w.NameEnding = "." + lowerFormat;
    return w;
}

void FlvSampleRate(WorkingValues& w) {
    if (w.SampleRateText != "11025" && w.SampleRateText != "22050" && w.SampleRateText != "44100")
        w.SampleRateText = "44100";
}

// The pieces and replacements of the chosen output format.
void ApplyFormatRules(const ConversionSettings& s, const BuildEnvironment& env, WorkingValues& w,
                      std::string& options) {
    switch (s.grpFormats) {
    case fmtDVD:
        if (s.grpNorm == 1)
            AppendOption(options, "-target pal-dvd");
        else if (s.grpNorm == 2)
            AppendOption(options, "-target ntsc-dvd");
        else
            AppendOption(options, "-target dvd");
        break;
    case fmt3GP:
        AppendOption(options, "-b:a 12.2k");
        w.ChannelsText = "1";
        w.SampleRateText = "8000";
        w.FrameSizeText = "128x96";
        break;
    case fmtFLV:
    case fmtSWF:
        FlvSampleRate(w);
        break;
    case fmtIPod:
        w.VideoCodecName = "mpeg4";
        w.AudioCodecName = ChooseAacEncoder(env);
        w.FrameSizeText = "320x240";
        if (w.FrameRateText.empty())
            w.FrameRateText = "15000/1001";
        w.NameEnding = "_ipod.mp4";
        break;
    case fmtMKV:
        w.VideoCodecName = "libx264";
        break;
    case fmtOGG:
        w.AudioCodecName = "libvorbis";
        w.VideoCodecName = "libtheora";
        break;
    case fmtPSP:
        AppendOption(options, "-f psp");
        w.VideoCodecName = "mpeg4";
        w.AudioCodecName = ChooseAacEncoder(env);
        w.FrameSizeText = "320x240";
        w.SampleRateText = "24000";
        w.FrameRateText = "15000/1001";
        w.NameEnding = "_psp.mp4";
        break;
    case fmtRM10:
        w.VideoCodecName = "rv10";
        w.NameEnding = "_rv10.rm";
        break;
    case fmtRM20:
        w.VideoCodecName = "rv20";
        w.NameEnding = "_rv20.rm";
        break;
    case fmtWMV:
        w.VideoCodecName = "wmv2";
        w.AudioCodecName = "wmav2";
        break;
    case fmtWebM:
        AppendOption(options, "-f webm");
        w.VideoCodecName = "libvpx";
        w.AudioCodecName = "libvorbis";
        break;
    case fmtWMA:
        AppendOption(options, "-vn");
        w.AudioCodecName = "wmav2";
        break;
    default:
        break; // AVI, MOV, MP4, M1V, M2V, AAC, AC3, MP2, MP3, WAV: nothing to add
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
    return name;
}

VideoOutputChoice VideoOutput(const ConversionSettings& s, const BuildEnvironment& env) {
    const std::string format = CheckedFormat(s);
    WorkingValues w = Derive(s, format);
    w.FrameSizeText.clear();
    std::string options;
    ApplyFormatRules(s, env, w, options);
    VideoOutputChoice c;
    c.encoder = w.VideoCodecName == "divx" ? "mpeg4" : EncoderOfCodecItem(w.VideoCodecName);
    if (c.encoder == "libx264")
        c.pixelFormat = "yuv420p";
    c.nameEnding = w.NameEnding;
    c.formatSetsSize = !w.FrameSizeText.empty();
    return c;
}

engine::TOutputOptions OutputOptions(const ConversionSettings& s, const SourceFileFacts& src,
                                     const std::vector<WatermarkItem>* watermarks,
                                     const BuildEnvironment& env, const BatchNames& batchNames) {
    const std::string format = CheckedFormat(s);

    engine::TOutputOptions out;
    out.AudioOutputHook = s.chkAudioHook.checked;
    out.VideoInputHook = s.chkVideoInputHook.checked;
    out.VideoOutputHook = s.chkVideoOutputHook.checked;
    // A file that appears at the output's name during the run is replaced only with
    // chkOverwrite; otherwise the output takes the next free numbered name.
    out.Overwrite = s.chkOverwrite.checked;
    out.NumberWhenTaken = true;
    WorkingValues w = Derive(s, format);
    std::string& o = out.Options;

    AppendOption(o, "-b:a " + s.edtAudioBitRate + "k");
    // A video bit rate that sorts before "1" ("0", empty, "0800", "-5" ...) keeps the source's.
    if (s.edtVideoBitRate.compare("1") < 0)
        AppendOption(o, " -preset " + s.SpeedText() + "  -max_muxing_queue_size " + s.muxing +
                            " -b:v   " + std::to_string(src.VideoBitRate));
    else
        AppendOption(o, " -preset " + s.SpeedText() + "  -max_muxing_queue_size " + s.muxing +
                            " -b:v " + s.edtVideoBitRate + "k");
    if (s.chkAudioVolume.checked)
        AppendOption(o, "-vol " + s.edtAudioVolume);
    if (s.grpAspectRatio > 0)
        AppendOption(o, "-aspect " + s.AspectRatioText());
    if (s.CutApplies())
        AppendOption(o, "-t " + FormatSeconds(s.CutClipDuration()));

    ApplyFormatRules(s, env, w, o);

    if (!w.ChannelsText.empty())
        AppendOption(o, "-ac " + w.ChannelsText);
    if (!w.SampleRateText.empty())
        AppendOption(o, "-ar " + w.SampleRateText);
    if (!w.FrameRateText.empty())
        AppendOption(o, "-r " + w.FrameRateText);

    if (w.AudioCodecName == "mp3")
        w.AudioCodecName = "libmp3lame";
    if (!w.AudioCodecName.empty())
        AppendOption(o, "-c:a " + w.AudioCodecName);
    if (w.AudioCodecName == "aac")
        AppendOption(o, "-astrict experimental");

    if (w.VideoCodecName == "divx") {
        w.VideoCodecName.clear();
        AppendOption(o, "-c:v mpeg4 -tag:v DIVX -vstrict unofficial");
        if (w.FrameRateText.empty())
            AppendOption(o, "-r 15000/1001");
    } else {
        w.VideoCodecName = EncoderOfCodecItem(w.VideoCodecName);
    }
    if (!w.VideoCodecName.empty())
        AppendOption(o, "-c:v " + w.VideoCodecName);

    const std::string graph = VideoFilterGraph(s, src, w.FrameSizeText, watermarks, env);
    if (!graph.empty())
        AppendOption(o, "-vf " + QuoteGraph(graph));

    if (w.VideoCodecName == "libx264") {
        const int processors = env.LogicalProcessorCount();
        if (processors > 1)
            AppendOption(o, "-threads " + std::to_string(processors));
        AppendOption(o, "-pix_fmt yuv420p");
    }
    AppendOption(o, "-sn");

    if (s.chkAudioHook.checked) {
        if (w.AudioCodecName == "libvo_aacenc")
            AppendOption(o, "-sample_fmt s16");
        else if (format == "mp3" || w.AudioCodecName == "libmp3lame")
            AppendOption(o, "-sample_fmt s16p");
    }

    out.FileName = OutputFileName(s, src.FileName, w.NameEnding, env, batchNames);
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
    if (std::string("aac ac3 mp2 mp3 wav wma").find(format) != std::string::npos)
        in.Options += " -vn";
    return in;
}

} // namespace mc
