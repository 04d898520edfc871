#pragma once
// Every choice that governs how one file is converted, as the option dialog holds it.
//
// Each member is named after the dialog control or field it mirrors. Index settings hold the
// 0-based position of the chosen item or -1 for none; edit texts are UTF-8; check boxes carry both
// their checked and their enabled state; times are signed 64-bit microseconds on the decoder's
// time line. The struct is plain data: the dialog gathers its controls into it, the preset store
// saves and restores a subset of it, and the argument builder reads it.

#include "WatermarkItem.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace mc {

/// Checked and enabled state of one check box.
struct CheckSetting {
    bool checked = false;
    bool enabled = true;
    bool operator==(const CheckSetting& o) const {
        return checked == o.checked && enabled == o.enabled;
    }
    bool operator!=(const CheckSetting& o) const { return !(*this == o); }
};

/// The Same-folder marker of edtOutPath: each output is written next to its source file.
extern const char* const kSameFolderMarker; // "<和原文件相同的目录>"

/// "Unset" values of the cut-range fields.
constexpr int64_t kUnsetStartTime = std::numeric_limits<int64_t>::max();
constexpr int64_t kUnsetEndTime = std::numeric_limits<int64_t>::min();
constexpr int64_t kUnsetFirstPTS = std::numeric_limits<int64_t>::max();

/// Neutral positions of the colour track bars (what the reset buttons restore).
constexpr int kDefaultBrightness = 0;
constexpr int kDefaultSaturation = 10;
constexpr int kDefaultHue = 0;

constexpr int kTrackBarMin = -100;
constexpr int kTrackBarMax = 100;

/// Number of built-in items of cboFrameSize (custom sizes follow them).
constexpr int kBuiltInFrameSizeCount = 32;

/// Indexes of grpFormats.
enum FormatIndex : int {
    fmtDVD = 0,
    fmt3GP,
    fmtAVI,
    fmtFLV,
    fmtIPod,
    fmtMKV,
    fmtMOV,
    fmtMP4,
    fmtOGG,
    fmtPSP,
    fmtRM10,
    fmtRM20,
    fmtSWF,
    fmtWMV,
    fmtWebM,
    fmtM1V,
    fmtM2V,
    fmtAAC,
    fmtAC3,
    fmtMP2,
    fmtMP3,
    fmtWAV,
    fmtWMA
};

/// Indexes of grpVideoCodec. Stored indexes keep their meaning: new choices are appended.
enum VideoCodecIndex : int {
    vcAuto = 0,
    vcDivX,
    vcXviD,
    vcX264,
    vcHardware, ///< "QSV": the machine's hardware H.264 encoder, tried before it is used
    vcCopy,     ///< "不转换"
    vcH265,
    vcAV1,
    vcVP9
};
/// Indexes of grpAudioCodec.
enum AudioCodecIndex : int { acAuto = 0, acAAC, acAC3, acFLAC, acMP3, acCopy, acOpus };
/// Indexes of grpRateMode: how the size of the output is chosen.
enum RateMode : int {
    rmBitRate = 0, ///< "按码率": the bit rates of the edit boxes
    rmQuality,     ///< "按质量": the encoder's quality scale, from trbQuality
    rmFileSize     ///< "按文件大小": the video bit rate that gives edtTargetSize
};
/// trbQuality: 0..100, higher is better; 50 gives each encoder its usual default.
constexpr int kQualityMin = 0;
constexpr int kQualityMax = 100;
constexpr int kDefaultQuality = 50;

// Item lists of the radio groups and drop-down lists, in item order (UTF-8).
const std::vector<std::string>& FormatItems();     ///< grpFormats: 23 items
const std::vector<std::string>& NormItems();       ///< grpNorm
const std::vector<std::string>& VideoCodecItems(); ///< grpVideoCodec
/// Index of "不转换" in grpVideoCodec and in grpAudioCodec: the stream is copied as it is, its
/// packets untouched (no decoder, no encoder).
constexpr int kCopyCodecIndex = 5;
const std::vector<std::string>& AudioCodecItems();      ///< grpAudioCodec
const std::vector<std::string>& RateModeItems();        ///< grpRateMode
const std::vector<std::string>& SpeedItems();           ///< ComboSpeed
const std::vector<std::string>& FrameSizeItems();       ///< cboFrameSize, the 32 built-in items
const std::vector<std::string>& FrameRateItems();       ///< grpFrameRate
const std::vector<std::string>& AspectRatioItems();     ///< grpAspectRatio
const std::vector<std::string>& AudioChannelsItems();   ///< grpAudioChannels
const std::vector<std::string>& AudioSampleRateItems(); ///< grpAudioSampleRate
const std::vector<std::string>& WaterPositionItems();   ///< ComboWaterPosition
const std::vector<std::string>& LoudnessTargetItems();  ///< grpLoudnessTarget
/// The integrated loudness (LUFS) of a grpLoudnessTarget index: 0 -23 (EBU R128, broadcast),
/// 1 -16 (podcasts), 2 -14 (streaming services); other indexes -23.
double LoudnessTargetLufs(int index);

/// Index of a radio group after it was given `index` (e.g. from a preset): beyond the last item
/// selects the last item, below -1 selects none (-1), anything else is kept.
int ClampRadioIndex(int index, int itemCount);
/// Index of a drop-down list after it was given `index`: outside 0..itemCount-1 chooses none (-1).
int ClampComboIndex(int index, int itemCount);
/// A track bar position clamped to -100..100.
int ClampTrackBar(int position);

/// Item text at `index` of `items`, or an empty text when the index chooses no item.
const std::string& ItemText(const std::vector<std::string>& items, int index);

/// One enabling rule: the named controls are enabled exactly while the check box is checked.
struct EnablingRule {
    const char* checkBox;
    std::vector<const char*> controls;
};
/// Every enabling rule of the dialog, in a fixed order.
const std::vector<EnablingRule>& EnablingRules();

/// One choice rule: the named controls (a group stands for everything in it) are disabled while
/// the radio group has the item chosen, and say why in their tool tip. The check-box rules of
/// the controls inside keep their own state and apply again once the item is left.
struct ChoiceRule {
    const char* radioGroup;
    int item;
    const char* reason; ///< the tool tip, in the program's own words (translated by the dialog)
    std::vector<const char*> controls;
};
/// Every choice rule of the dialog, in a fixed order.
const std::vector<ChoiceRule>& ChoiceRules();

struct ConversionSettings {
    // Format and encoding
    int grpFormats = fmtMP4;
    int grpNorm = 1;
    int grpVideoCodec = 0;
    int grpAudioCodec = 0;
    int ComboSpeed = 0;
    std::string muxing = "99999";

    // Video
    int cboFrameSize = -1;
    /// Custom items of cboFrameSize added during the run (they follow the built-in ones, never
    /// stored in presets).
    std::vector<std::string> FCustomFrameSizes;
    int grpFrameRate = 0;
    int grpAspectRatio = 0;
    std::string edtVideoBitRate = "0";
    int grpRateMode = rmBitRate;
    int trbQuality = kDefaultQuality;
    /// Wanted output size in MB (1 MB = 1,000,000 bytes), as typed; read in 按文件大小.
    std::string edtTargetSize = "25";
    CheckSetting chkCrop;
    std::string edtCropTop = "0", edtCropBottom = "0", edtCropLeft = "0", edtCropRight = "0";
    CheckSetting chkPad;
    std::string edtPadTop = "0", edtPadBottom = "0", edtPadLeft = "0", edtPadRight = "0";
    CheckSetting chkVertFlip;
    CheckSetting chkHoriFlip;
    CheckSetting chkNegate;
    CheckSetting chkDeinterlace;
    CheckSetting chkRotate;
    std::string edtRotate = "45";
    CheckSetting chkBrightness;
    int trbBrightness = kDefaultBrightness;
    CheckSetting chkSaturation;
    int trbSaturation = kDefaultSaturation;
    CheckSetting chkHue;
    int trbHue = kDefaultHue;

    // Audio
    int grpAudioChannels = 0;
    int grpAudioSampleRate = 0;
    std::string edtAudioBitRate = "128";
    CheckSetting chkAudioVolume;
    std::string edtAudioVolume = "256";

    // Loudness normalisation to the target loudness of grpLoudnessTarget
    CheckSetting chkLoudnorm;
    int grpLoudnessTarget = 0;

    // Tracks: keep every audio track and the subtitles the output format can hold (on in a new
    // default preset, off in stored presets that lack it); burn the subtitle track of this
    // place among the source's subtitle streams into the picture (-1: none).
    CheckSetting chkKeepAllTracks{true, true};
    int cboBurnSubtitle = -1;

    // Cut range (set by the clip cutter)
    CheckSetting chkCutClip{false, false};
    /// "精确快速剪切": the cut copies the video and encodes again only the frames at its ends.
    /// Enabled by the option dialog when the video is not converted ("不转换"), the source's
    /// video is H.264 or H.265 and the format is MP4, MOV, MKV or a transport stream; stored in a
    /// preset only when checked (key "chkSmartCut").
    CheckSetting chkSmartCut{false, false};
    int64_t FStartTime = kUnsetStartTime;
    int64_t FEndTime = kUnsetEndTime;
    int64_t FFirstPTS = kUnsetFirstPTS;

    // Streams of the file last given to the dialog
    int FVideoStreamIndex = 0;
    int FAudioStreamIndex = 0;

    // Output
    std::string edtOutPath = kSameFolderMarker;
    CheckSetting chkOverwrite;

    // Watermarks (the dialog hands the editor's item list to the builder separately; here it is
    // only carried to and from the preset store)
    CheckSetting chkWaterMark;
    std::string EditWaterPicPath;
    int ComboWaterPosition = 0;
    /// The watermark editor's saved items, as stored with the preset ("WaterItems").
    std::vector<WatermarkItem> FWaterItems;

    // Frame hooks
    CheckSetting chkVideoInputHook;
    CheckSetting chkVideoOutputHook;
    CheckSetting chkAudioHook;

    // Preset identity
    std::string FTempleteKey;
    std::string FTempleteName;
    std::string FDefautTempleteKey;

    // ---- Item texts (empty when no item is chosen) ----
    const std::string& FormatText() const { return ItemText(FormatItems(), grpFormats); }
    const std::string& NormText() const { return ItemText(NormItems(), grpNorm); }
    const std::string& VideoCodecText() const { return ItemText(VideoCodecItems(), grpVideoCodec); }
    const std::string& AudioCodecText() const { return ItemText(AudioCodecItems(), grpAudioCodec); }
    const std::string& SpeedText() const { return ItemText(SpeedItems(), ComboSpeed); }
    const std::string& FrameRateText() const { return ItemText(FrameRateItems(), grpFrameRate); }
    const std::string& AspectRatioText() const {
        return ItemText(AspectRatioItems(), grpAspectRatio);
    }
    const std::string& AudioSampleRateText() const {
        return ItemText(AudioSampleRateItems(), grpAudioSampleRate);
    }
    const std::string& WaterPositionText() const {
        return ItemText(WaterPositionItems(), ComboWaterPosition);
    }
    /// Built-in frame sizes followed by the custom ones.
    std::vector<std::string> AllFrameSizeItems() const;
    /// Text of the chosen cboFrameSize item (built-in or custom), empty when none.
    std::string FrameSizeText() const;

    // ---- Enabling rules (controls enabled exactly while their check box is checked) ----
    bool edtAudioVolumeEnabled() const { return chkAudioVolume.checked; }
    bool CropEditsEnabled() const { return chkCrop.checked; }
    bool PadEditsEnabled() const { return chkPad.checked; }
    bool edtRotateEnabled() const { return chkRotate.checked; }
    bool BrightnessControlsEnabled() const { return chkBrightness.checked; } // trb + btn
    bool SaturationControlsEnabled() const { return chkSaturation.checked; }
    bool HueControlsEnabled() const { return chkHue.checked; }
    /// "不转换": the video or the audio is copied without decoding.
    bool VideoCopied() const { return grpVideoCodec == kCopyCodecIndex; }
    bool AudioCopied() const { return grpAudioCodec == kCopyCodecIndex; }

    // ---- Cut range ----
    /// Where reading starts: FStartTime - FFirstPTS when FFirstPTS is set and negative,
    /// otherwise FStartTime.
    int64_t CutClipStart() const;
    /// FEndTime - FStartTime (wraps instead of overflowing for the unset values).
    int64_t CutClipDuration() const;
    /// The chosen format is one a smart cut writes: MP4, MOV, MKV or a transport stream.
    bool SmartCutFormat() const;
    /// The cut is a smart cut: chkSmartCut checked, a cut applies, the video is not converted
    /// (grpVideoCodec "不转换") and SmartCutFormat(). Whether the source's video is H.264 or
    /// H.265 is for the dialog (which enables chkSmartCut) and the engine (which refuses the
    /// task otherwise) to say.
    bool SmartCutApplies() const;
    /// Whether the dialog enables chkSmartCut for a source whose video the decoder names
    /// `videoCodec` ("h264", "hevc"; empty without video): the video is not converted
    /// ("不转换"), SmartCutFormat(), and the source's video is H.264 or H.265.
    bool SmartCutAllowed(const std::string& videoCodec) const;
    /// chkCutClip enabled and checked and FStartTime < FEndTime.
    bool CutApplies() const;
    /// Clip-state reset: FFirstPTS and FStartTime, FEndTime unset; chkCutClip unchecked and
    /// disabled.
    void ResetClipState();
    /// Start or end point set by the clip cutter; chkCutClip is enabled exactly when the start
    /// lies before the end, its checked state is left alone.
    void SetStartPoint(int64_t pts);
    void SetEndPoint(int64_t pts);

    // ---- Clamping of values that came from outside (presets) ----
    /// Brings every index and track bar position into its control's range, the way the controls
    /// take a stored value.
    void ClampToControls();
};

} // namespace mc
