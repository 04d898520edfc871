/*
 * Supplies the item lists and rule tables of the option dialog and the decisions derived from a
 * ConversionSettings. Settings store positions, not texts, so the order of each list is part of
 * the meaning of a stored value; ItemText turns a position back into its text. For a cut, the
 * start and end points decide whether chkCutClip is enabled, CutApplies combines that with the
 * check mark, and SmartCutApplies adds the conditions on codec and format. The lists and tables
 * are built on the first call and then shared by reference.
 */
#include "ConversionSettings.h"
#include "SettingsFields.h"

// The item lists are the program's own words; the option dialog shows them translated (context
// "mc::ConversionSettings") while the settings and the builder keep these texts. This file does
// not use Qt: the marker only tells the translation tools which texts to collect.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace mc {

const char* const kSameFolderMarker =
    QT_TRANSLATE_NOOP("mc::ConversionSettings", "<和原文件相同的目录>");

// The order must match FormatIndex: "MP4" is at position 7, which is fmtMP4.
const std::vector<std::string>& FormatItems() {
    static const std::vector<std::string> items = {
        "DVD", "3GP", "AVI",  "FLV", "iPod", "MKV", "MOV", "MP4", "OGG", "PSP", "RM10", "RM20",
        "SWF", "WMV", "WebM", "M1V", "M2V",  "AAC", "AC3", "MP2", "MP3", "WAV", "WMA"};
    return items;
}

const std::vector<std::string>& NormItems() {
    static const std::vector<std::string> items = {
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "自动"), "PAL", "NTSC"};
    return items;
}

// The order must match VideoCodecIndex, and "不转换" has to stay at position 5, because
// kCopyCodecIndex is compared with the stored index. Inserting an item before it would turn
// copying into another choice.
const std::vector<std::string>& VideoCodecItems() {
    static const std::vector<std::string> items = {
        "Auto",
        "DivX",
        "XviD",
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "X264"),
        "QSV",
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "不转换"),
        "H.265",
        "AV1",
        "VP9"};
    return items;
}

// "不转换" is at position 5 here as well, since the audio group shares kCopyCodecIndex with the video
// group.
const std::vector<std::string>& AudioCodecItems() {
    static const std::vector<std::string> items = {
        "Auto", "AAC", "AC3", "FLAC", "MP3", QT_TRANSLATE_NOOP("mc::ConversionSettings", "不转换"),
        "Opus"};
    return items;
}

const std::vector<std::string>& RateModeItems() {
    static const std::vector<std::string> items = {
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "按码率"),
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "按质量"),
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "按文件大小")};
    return items;
}

const std::vector<std::string>& SpeedItems() {
    static const std::vector<std::string> items = {"ultrafast", "veryfast", "faster",
                                                   "fast",      "medium",   "slow",
                                                   "slower",    "veryslow", "placebo"};
    return items;
}

// The number of entries must equal kBuiltInFrameSizeCount, as custom sizes are numbered from 32
// on. Some labels and sizes occur more than once (three entries end in "hd1080", two begin with
// 852x480), so an entry is identified by its position.
const std::vector<std::string>& FrameSizeItems() {
    static const std::vector<std::string> items = {
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "自动 - 原始尺寸"),
        "128x96 - sqcif",
        "176x144 - qcif",
        "352x288 - cif",
        "704x576 - 4cif",
        "160x120 - qqvga",
        "320x240 - qvga",
        "640x480 - vga",
        "800x600 - svga",
        "1024x768 - xga",
        "1600x1200 - uxga",
        "2048x1536 - qxga",
        "1280x1024 - sxga",
        "2560x2048 - qsxga",
        "5120x4096 - hsxga",
        "852x480 - wvga",
        "1366x768 - wxga",
        "1600x1024 - wsxga",
        "1920x1200 - wuxga",
        "2560x1600 - woxga",
        "3200x2048 - wqsxga",
        "3840x2400 - wquxga",
        "6400x4096 - whsxga",
        "7680x4800 - whuxga",
        "320x200 - cga",
        "640x350 - ega",
        "852x480 - hd480",
        "1280x720 - hd720",
        "1920x1080 - hd1080",
        "1080x1080 - hd1080",
        "810x1080 - hd1080",
        "960x544"};
    return items;
}

const std::vector<std::string>& FrameRateItems() {
    static const std::vector<std::string> items = {
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "自动"), "15", "25", "30"};
    return items;
}

const std::vector<std::string>& AspectRatioItems() {
    static const std::vector<std::string> items = {
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "自动"), "4:3", "16:9", "37:20", "47:20"};
    return items;
}

const std::vector<std::string>& AudioChannelsItems() {
    static const std::vector<std::string> items = {
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "自动"),
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "单声"),
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "双声")};
    return items;
}

const std::vector<std::string>& AudioSampleRateItems() {
    static const std::vector<std::string> items = {"Auto", "8000", "11025", "22050", "44100"};
    return items;
}

const std::vector<std::string>& LoudnessTargetItems() {
    static const std::vector<std::string> items = {"-23 LUFS", "-16 LUFS", "-14 LUFS"};
    return items;
}

// The cases follow the order of LoudnessTargetItems and must change together with it. Index 0 and
// "none chosen" (-1) both take the default branch.
double LoudnessTargetLufs(int index) {
    switch (index) {
    case 1:
        return -16;
    case 2:
        return -14;
    default:
        return -23;
    }
}

const std::vector<std::string>& WaterPositionItems() {
    static const std::vector<std::string> items = {
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "左上角"),
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "右上角"),
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "左下角"),
        QT_TRANSLATE_NOOP("mc::ConversionSettings", "右下角")};
    return items;
}

// With 23 items, 30 becomes 22 and -5 becomes -1.
int ClampRadioIndex(int index, int itemCount) {
    if (index < -1)
        return -1;
    if (index >= itemCount)
        return itemCount - 1; // an empty group has nothing to select: -1
    return index;
}

// Unlike ClampRadioIndex, a value past the end is not moved to the last item: with 32 items, 40
// becomes -1.
int ClampComboIndex(int index, int itemCount) {
    if (index < 0 || index >= itemCount)
        return -1;
    return index;
}

int ClampTrackBar(int position) {
    if (position < kTrackBarMin)
        return kTrackBarMin;
    if (position > kTrackBarMax)
        return kTrackBarMax;
    return position;
}

// The result refers into `items`, or to a static empty text, so the list passed in must outlive
// the use of the result; a temporary list would leave it dangling.
const std::string& ItemText(const std::vector<std::string>& items, int index) {
    static const std::string empty;
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        return empty;
    return items[static_cast<size_t>(index)];
}

// The strings are control names, so renaming a control in the dialog means renaming it here too.
const std::vector<EnablingRule>& EnablingRules() {
    static const std::vector<EnablingRule> rules = {
        {"chkAudioVolume", {"edtAudioVolume"}},
        {"chkCrop", {"edtCropLeft", "edtCropRight", "edtCropTop", "edtCropBottom"}},
        {"chkPad", {"edtPadLeft", "edtPadRight", "edtPadTop", "edtPadBottom"}},
        {"chkRotate", {"edtRotate"}},
        {"chkBrightness", {"trbBrightness", "btnBrightness"}},
        {"chkSaturation", {"trbSaturation", "btnSaturation"}},
        {"chkHue", {"trbHue", "btnHue"}},
        {"chkLoudnorm", {"grpLoudnessTarget"}},
    };
    return rules;
}

const char* const kVideoCopyReason =
    QT_TRANSLATE_NOOP("mc::ConversionSettings", "直接复制时不能改变画面");
const char* const kAudioCopyReason =
    QT_TRANSLATE_NOOP("mc::ConversionSettings", "直接复制时不能改变声音");

const std::vector<ChoiceRule>& ChoiceRules() {
    // What a copied stream cannot have: everything that needs its frames decoded and encoded
    // again. Groups stand for all their controls; the output folder, the mux queue and the cut
    // range stay, they work on packets.
    static const std::vector<ChoiceRule> rules = {
        {"grpVideoCodec",
         kCopyCodecIndex,
         kVideoCopyReason,
         {"grpFrameSize", "grpCustomFrameSize", "grpFrameRate", "grpAspectRatio",
          "lblVideoBitRateCaption", "edtVideoBitRate", "lblVideoBitRate", "grpRateMode",
          "grpPadCrop", "grpVideoFilter", "lblSpeed", "ComboSpeed", "lblSpeedNote"}},
        {"grpAudioCodec",
         kCopyCodecIndex,
         kAudioCopyReason,
         {"grpAudioChannels", "grpAudioSampleRate", "grpAudioVolume", "lblAudioBitRate",
          "edtAudioBitRate", "chkLoudnorm"}},
    };
    return rules;
}

// The built-in sizes come first, so an index into the returned copy means the same as
// cboFrameSize.
std::vector<std::string> ConversionSettings::AllFrameSizeItems() const {
    std::vector<std::string> all = FrameSizeItems();
    all.insert(all.end(), FCustomFrameSizes.begin(), FCustomFrameSizes.end());
    return all;
}

// Uses the numbering of AllFrameSizeItems without building the joined list. Index 33 is past the
// 32 built-in items and gives FCustomFrameSizes[1]; an index past the custom sizes gives an empty
// text.
std::string ConversionSettings::FrameSizeText() const {
    if (cboFrameSize < 0)
        return {};
    const auto index = static_cast<size_t>(cboFrameSize);
    const auto& builtIn = FrameSizeItems();
    if (index < builtIn.size())
        return builtIn[index];
    // The subtraction cannot wrap below zero, because smaller indexes have already returned.
    if (index - builtIn.size() < FCustomFrameSizes.size())
        return FCustomFrameSizes[index - builtIn.size()];
    return {};
}

// A negative first time stamp moves the start later by its size: FStartTime 5,000,000 with
// FFirstPTS -200,000 gives 5,200,000. The subtraction is done unsigned because FStartTime may
// still be the largest int64_t, where signed arithmetic would overflow.
int64_t ConversionSettings::CutClipStart() const {
    if (FFirstPTS != kUnsetFirstPTS && FFirstPTS < 0)
        return static_cast<int64_t>(static_cast<uint64_t>(FStartTime) -
                                    static_cast<uint64_t>(FFirstPTS));
    return FStartTime;
}

// With both ends unset the wrapped result is 1, not 0 or a negative number, so the duration alone
// does not tell whether a range exists; CutApplies does.
int64_t ConversionSettings::CutClipDuration() const {
    return static_cast<int64_t>(static_cast<uint64_t>(FEndTime) -
                                static_cast<uint64_t>(FStartTime));
}

// The unset start is the largest value and the unset end the smallest, so an untouched range fails
// the comparison without a separate test.
bool ConversionSettings::CutApplies() const {
    return chkCutClip.enabled && chkCutClip.checked && FStartTime < FEndTime;
}

// Compares the item's text, so no chosen format (an empty text) gives false.
bool ConversionSettings::SmartCutFormat() const {
    const std::string f = FormatText();
    return f == "MP4" || f == "MOV" || f == "MKV" || f == "TS" || f == "M2TS" || f == "MTS";
}

// Reads only the codec and format indexes, so a caller can fill in just those two, as
// enableSmartCut does. The cut range and the check marks play no part.
bool ConversionSettings::SmartCutAllowed(const std::string& videoCodec) const {
    return grpVideoCodec == kCopyCodecIndex && SmartCutFormat() &&
           (videoCodec == "h264" || videoCodec == "hevc");
}

bool ConversionSettings::SmartCutApplies() const {
    return chkSmartCut.checked && CutApplies() && grpVideoCodec == kCopyCodecIndex &&
           SmartCutFormat();
}

// Leaves chkSmartCut as it is; SmartCutApplies is false anyway until a cut applies again.
void ConversionSettings::ResetClipState() {
    FFirstPTS = kUnsetFirstPTS;
    FStartTime = kUnsetStartTime;
    FEndTime = kUnsetEndTime;
    chkCutClip.checked = false;
    chkCutClip.enabled = false;
}

// The two points may be set in either order. After a reset the first one alone leaves the box
// disabled, because the other end is still at its unset extreme. Moving the start past the end
// disables the box but keeps its check mark, so a later valid point makes the cut apply again.
void ConversionSettings::SetStartPoint(int64_t pts) {
    FStartTime = pts;
    chkCutClip.enabled = FStartTime < FEndTime;
}

void ConversionSettings::SetEndPoint(int64_t pts) {
    FEndTime = pts;
    chkCutClip.enabled = FStartTime < FEndTime;
}

void ConversionSettings::ClampToControls() {
    // `number` is a pointer to an index or position member and is null for fields without one,
    // which are skipped. ClampField also receives the whole object, in which the fields earlier in
    // the table are already clamped.
    for (const SettingsField& f : SettingsFields())
        if (f.number)
            this->*f.number = ClampField(f, *this, this->*f.number);
}

} // namespace mc
