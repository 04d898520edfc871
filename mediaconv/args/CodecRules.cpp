// Codec choices, the formats that hold them, and each encoder's speed and quality scales.

#include "CodecRules.h"

#include <cmath>

namespace mc {

// An empty result means the choice lies outside this group, and CodecChoiceRefusal then skips its
// container check.
std::string AppendedVideoEncoder(int grpVideoCodec) {
    switch (grpVideoCodec) {
    case vcH265:
        return "libx265";
    case vcAV1:
        return "libsvtav1";
    case vcVP9:
        return "libvpx-vp9";
    default:
        return {};
    }
}

std::string AppendedAudioEncoder(int grpAudioCodec) {
    return grpAudioCodec == acOpus ? "libopus" : std::string();
}

// Unknown counts as holding, so a format is refused only on a definite DoesNotFit. FormatsHolding
// is stricter and wants Fits: a format whose muxer gives no answer is neither refused here nor
// suggested there.
bool FormatHolds(int formatIndex, const std::string& encoder, const BuildEnvironment& env) {
    const FormatContainer c = ContainerOf(formatIndex);
    return env.FormatHoldsCodec(c.muxer, c.nameEnding, encoder) != CodecFit::DoesNotFit;
}

std::vector<std::string> FormatsHolding(const std::string& encoder, bool video,
                                        const BuildEnvironment& env) {
    std::vector<std::string> out;
    const std::vector<std::string>& items = FormatItems();
    for (size_t i = 0; i < items.size(); ++i) {
        // The position in FormatItems doubles as the format index, so that list and ContainerOf
        // must keep the same order.
        const FormatContainer c = ContainerOf(static_cast<int>(i));
        if (video && c.audioOnly)
            continue;
        if (env.FormatHoldsCodec(c.muxer, c.nameEnding, encoder) == CodecFit::Fits)
            out.push_back(items[i]);
    }
    return out;
}

namespace {

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::string Refusal(const std::string& codec, const std::string& format,
                    const std::vector<std::string>& holding) {
    std::string text = "The output format " + format + " cannot hold " + codec + " ";
    text +=
        holding.empty() ? "(no output format can)" : "(formats that can: " + Joined(holding) + ")";
    return text + ": choose another codec or format and add the file again.";
}

} // namespace

// Video is checked before audio and the first refusal is returned, so when both choices fail the
// user reads about the audio codec only after changing the video one. The list of suitable formats
// is gathered only once a refusal is certain.
std::string CodecChoiceRefusal(const ConversionSettings& s, const BuildEnvironment& env) {
    const FormatContainer c = ContainerOf(s.grpFormats);
    const std::string video = AppendedVideoEncoder(s.grpVideoCodec);
    if (!video.empty() && !c.audioOnly && !FormatHolds(s.grpFormats, video, env))
        return Refusal(s.VideoCodecText(), s.FormatText(), FormatsHolding(video, true, env));
    const std::string audio = AppendedAudioEncoder(s.grpAudioCodec);
    if (!audio.empty() && !FormatHolds(s.grpFormats, audio, env))
        return Refusal(s.AudioCodecText(), s.FormatText(), FormatsHolding(audio, false, env));
    return {};
}

std::string SpeedPart(const std::string& encoder, int speedIndex, const std::string& speedText,
                      bool twoPass) {
    // ComboSpeed's nine steps, fastest first, on each encoder's own scale.
    static const char* const svtav1[] = {"12", "10", "9", "8", "6", "5", "4", "2", "0"};
    // Each entry is the value of "-deadline" and may carry a second option behind it: step 2 gives
    // " -deadline good -cpu-used 5". The order matters for two passes, where steps 0 and 1 are
    // raised to entry 2, the first that is not realtime.
    static const char* const vp9[] = {
        "realtime -cpu-used 8", "realtime -cpu-used 6", "good -cpu-used 5",
        "good -cpu-used 4",     "good -cpu-used 3",     "good -cpu-used 2",
        "good -cpu-used 1",     "good -cpu-used 0",     "best"};
    // There are seven presets for nine steps, so the three slowest steps share p7.
    static const char* const nvenc[] = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p7", "p7"};
    static const char* const qsv[] = {"veryfast", "veryfast", "faster",   "fast",    "medium",
                                      "slow",     "slower",   "veryslow", "veryslow"};
    // Guards the table reads: each table has nine entries, and an index outside 0..8 falls through
    // to speedText at the end.
    const bool known = speedIndex >= 0 && speedIndex < 9;
    // Tested without regard to the index, since otherwise an unknown index would reach the last
    // return and give this encoder a "-preset".
    if (encoder == "h264_vaapi")
        return {};
    if (known && encoder == "libsvtav1")
        return std::string(" -preset ") + svtav1[speedIndex];
    // libvpx's realtime mode has no second pass: a two-pass encode starts at "good".
    if (known && encoder == "libvpx-vp9")
        return std::string(" -deadline ") + vp9[twoPass && speedIndex < 2 ? 2 : speedIndex];
    if (known && encoder == "h264_nvenc")
        return std::string(" -preset ") + nvenc[speedIndex];
    if (known && encoder == "h264_qsv")
        return std::string(" -preset ") + qsv[speedIndex];
    return " -preset " + speedText;
}

namespace {

// One encoder's quality scale: the value for trbQuality 0, 50 and 100, and how it is written
// ("%" stands for the value).
struct QualityScale {
    const char* encoder;
    const char* form;
    // The numbers may fall or rise towards better quality: libx264 goes from 51 down to 10,
    // libtheora from 0 up to 10. The interpolation takes the direction from their differences, so
    // no flag is needed.
    double worst, usual, best;
};

// clang-format off
const QualityScale kVideoScales[] = {
    {"libx264",    "-crf %",              51, 23, 10},
    {"libx265",    "-crf %",              51, 28, 12},
    {"libsvtav1",  "-crf %",              63, 35, 15},
    {"libvpx-vp9", "-crf % -b:v 0",       63, 31, 10},
    {"libvpx",     "-crf % -b:v 0",       63, 10, 4},
    {"h264_nvenc", "-rc vbr -cq % -b:v 0", 51, 23, 10},
    {"h264_qsv",   "-global_quality %",   51, 23, 10},
    {"h264_vaapi", "-rc_mode CQP -qp %",  51, 23, 10},
    {"libtheora",  "-q:v %",              0, 6, 10},
    // The encoders of FFmpeg's MPEG family take the quantizer scale 2..31.
    {"mpeg4",      "-q:v %",              31, 5, 2},
    {"libxvid",    "-q:v %",              31, 5, 2},
    {"msmpeg4",    "-q:v %",              31, 5, 2},
    {"msmpeg4v2",  "-q:v %",              31, 5, 2},
    {"wmv1",       "-q:v %",              31, 5, 2},
    {"wmv2",       "-q:v %",              31, 5, 2},
    {"flv",        "-q:v %",              31, 5, 2},
    {"rv10",       "-q:v %",              31, 5, 2},
    {"rv20",       "-q:v %",              31, 5, 2},
    {"h263",       "-q:v %",              31, 5, 2},
    {"h263p",      "-q:v %",              31, 5, 2},
    {"mpeg1video", "-q:v %",              31, 5, 2},
    {"mpeg2video", "-q:v %",              31, 5, 2},
};
// The libopus numbers are bit rates, with the "k" supplied by the form; the other rows hold steps
// on the encoder's own quality scale.
const QualityScale kAudioScales[] = {
    {"libmp3lame", "-q:a %",          9, 4, 0},
    {"libvorbis",  "-q:a %",          0, 3, 10},
    {"libopus",    "-vbr on -b:a %k", 24, 96, 256},
    {"libfdk_aac", "-vbr %",          1, 3, 5},
};
// clang-format on

template <size_t N>
std::string Written(const QualityScale (&scales)[N], const std::string& encoder, int quality) {
    // Finds the encoder's row by exact name and interpolates in two straight pieces that meet at
    // quality 50, where both give the usual value. For libx264, quality 25 gives 51 - 28 * 25 / 50
    // = 37 and quality 75 gives 23 - 13 * 25 / 50 = 16.5, rounded to 17, hence "-crf 17".
    for (const QualityScale& q : scales) {
        if (encoder != q.encoder)
            continue;
        // Clamping keeps the result between worst and best, because the formula would run past the
        // ends of the scale.
        const int at = quality < kQualityMin   ? kQualityMin
                       : quality > kQualityMax ? kQualityMax
                                               : quality;
        const double value = at <= 50 ? q.worst + (q.usual - q.worst) * at / 50.0
                                      : q.usual + (q.best - q.usual) * (at - 50) / 50.0;
        const std::string number = std::to_string(static_cast<long>(std::lround(value)));
        std::string text = q.form;
        // Replaces one "%" only. Every form in the tables must hold one, as replace throws
        // std::out_of_range when find returns npos.
        text.replace(text.find('%'), 1, number);
        return text;
    }
    // An encoder without a row gets an empty text.
    return {};
}

} // namespace

// The two lookups are independent, so one piece can be empty while the other is filled.
QualityPieces QualityOptions(const std::string& videoEncoder, const std::string& audioEncoder,
                             int quality) {
    return {Written(kVideoScales, videoEncoder, quality),
            Written(kAudioScales, audioEncoder, quality)};
}

// Names are compared exactly, so "h264_nvenc" or an empty name counts as single pass.
bool TwoPassEncoder(const std::string& encoder) {
    return encoder == "libx264" || encoder == "libx265" || encoder == "libvpx-vp9" ||
           encoder == "libvpx" || encoder == "mpeg4";
}

} // namespace mc
