/*
 * Builds one table that ties each setting's name to its kind, its holder and its member in
 * ConversionSettings, and offers lookup, clamping and copying that work from a row of it. Small
 * helpers each build a row and set just the member pointer that fits the kind. A caller takes the
 * whole table or finds a row by name, then passes that row with settings objects to ClampField or
 * CopyField. Apart from the constant table, no state is kept between calls.
 */
#include "SettingsFields.h"

namespace mc {

namespace {

using S = ConversionSettings;
using ItemsFn = const std::vector<std::string>& (*)();

// Turns an item list function into a plain function of the signature itemCount needs. The list is
// a template argument because a function pointer cannot carry it as data; the settings are
// ignored, since these counts do not depend on them.
template <ItemsFn Items> int countOf(const S&) {
    return static_cast<int>(Items().size());
}
// Custom sizes count after the built-in ones, so the valid range grows with the settings passed
// in: with 10 built-in and 2 custom sizes the count is 12 and the last index 11.
int frameSizeCount(const S& s) {
    return static_cast<int>(FrameSizeItems().size() + s.FCustomFrameSizes.size());
}

// The member pointers not assigned here keep their null defaults, and CopyField relies on that to
// pick the right one.
SettingsField check(const char* name, CheckSetting S::*m,
                    FieldHolder holder = FieldHolder::Control) {
    SettingsField f{name, FieldKind::Check, holder};
    f.check = m;
    return f;
}
// Shared by all int kinds. `count` may stay null only for TrackBar and Integer rows, because
// ClampField calls it unchecked for Radio and List.
SettingsField number(const char* name, FieldKind kind, int S::*m, int (*count)(const S&) = nullptr,
                     FieldHolder holder = FieldHolder::Control) {
    SettingsField f{name, kind, holder};
    f.number = m;
    f.itemCount = count;
    return f;
}
SettingsField radio(const char* name, int S::*m, int (*count)(const S&)) {
    return number(name, FieldKind::Radio, m, count);
}
SettingsField list(const char* name, int S::*m, int (*count)(const S&)) {
    return number(name, FieldKind::List, m, count);
}
// A row that names no range gets the common track bar limits; trbQuality passes its own.
SettingsField trackBar(const char* name, int S::*m, int minimum = kTrackBarMin,
                       int maximum = kTrackBarMax) {
    SettingsField f = number(name, FieldKind::TrackBar, m);
    f.minimum = minimum;
    f.maximum = maximum;
    return f;
}
SettingsField text(const char* name, std::string S::*m, FieldHolder holder = FieldHolder::Control) {
    SettingsField f{name, FieldKind::Text, holder};
    f.text = m;
    return f;
}
SettingsField time(const char* name, int64_t S::*m) {
    SettingsField f{name, FieldKind::Time, FieldHolder::Cutter};
    f.time = m;
    return f;
}

} // namespace

// The table is a function-local static, built on the first call and kept until the program ends,
// so references to it and pointers to its rows stay valid. A new setting needs a row here, or code
// that loops over the table will pass it by.
const std::vector<SettingsField>& SettingsFields() {
    static const std::vector<SettingsField> fields = {
        radio("grpFormats", &S::grpFormats, countOf<FormatItems>),
        radio("grpNorm", &S::grpNorm, countOf<NormItems>),
        radio("grpVideoCodec", &S::grpVideoCodec, countOf<VideoCodecItems>),
        radio("grpAudioCodec", &S::grpAudioCodec, countOf<AudioCodecItems>),
        list("ComboSpeed", &S::ComboSpeed, countOf<SpeedItems>),
        text("muxing", &S::muxing),

        list("cboFrameSize", &S::cboFrameSize, frameSizeCount),
        radio("grpFrameRate", &S::grpFrameRate, countOf<FrameRateItems>),
        radio("grpAspectRatio", &S::grpAspectRatio, countOf<AspectRatioItems>),
        text("edtVideoBitRate", &S::edtVideoBitRate),
        radio("grpRateMode", &S::grpRateMode, countOf<RateModeItems>),
        trackBar("trbQuality", &S::trbQuality, kQualityMin, kQualityMax),
        text("edtTargetSize", &S::edtTargetSize),
        text("edtCropTop", &S::edtCropTop),
        text("edtCropBottom", &S::edtCropBottom),
        text("edtCropLeft", &S::edtCropLeft),
        text("edtCropRight", &S::edtCropRight),
        check("chkCrop", &S::chkCrop),
        text("edtPadTop", &S::edtPadTop),
        text("edtPadBottom", &S::edtPadBottom),
        text("edtPadLeft", &S::edtPadLeft),
        text("edtPadRight", &S::edtPadRight),
        check("chkPad", &S::chkPad),
        check("chkVertFlip", &S::chkVertFlip),
        check("chkHoriFlip", &S::chkHoriFlip),
        check("chkNegate", &S::chkNegate),
        check("chkDeinterlace", &S::chkDeinterlace),
        text("edtRotate", &S::edtRotate),
        check("chkRotate", &S::chkRotate),
        trackBar("trbBrightness", &S::trbBrightness),
        check("chkBrightness", &S::chkBrightness),
        trackBar("trbSaturation", &S::trbSaturation),
        check("chkSaturation", &S::chkSaturation),
        trackBar("trbHue", &S::trbHue),
        check("chkHue", &S::chkHue),

        radio("grpAudioChannels", &S::grpAudioChannels, countOf<AudioChannelsItems>),
        radio("grpAudioSampleRate", &S::grpAudioSampleRate, countOf<AudioSampleRateItems>),
        text("edtAudioBitRate", &S::edtAudioBitRate),
        text("edtAudioVolume", &S::edtAudioVolume),
        check("chkAudioVolume", &S::chkAudioVolume),

        check("chkLoudnorm", &S::chkLoudnorm),
        radio("grpLoudnessTarget", &S::grpLoudnessTarget, countOf<LoudnessTargetItems>),
        check("chkKeepAllTracks", &S::chkKeepAllTracks),
        number("cboBurnSubtitle", FieldKind::Integer, &S::cboBurnSubtitle, nullptr,
               FieldHolder::Widget),

        check("chkCutClip", &S::chkCutClip, FieldHolder::Cutter),
        check("chkSmartCut", &S::chkSmartCut, FieldHolder::Cutter),
        time("FStartTime", &S::FStartTime),
        time("FEndTime", &S::FEndTime),
        time("FFirstPTS", &S::FFirstPTS),

        text("edtOutPath", &S::edtOutPath),
        check("chkOverwrite", &S::chkOverwrite),

        check("chkWaterMark", &S::chkWaterMark),
        text("EditWaterPicPath", &S::EditWaterPicPath),
        list("ComboWaterPosition", &S::ComboWaterPosition, countOf<WaterPositionItems>),

        check("chkVideoInputHook", &S::chkVideoInputHook),
        check("chkVideoOutputHook", &S::chkVideoOutputHook),
        check("chkAudioHook", &S::chkAudioHook),

        number("FVideoStreamIndex", FieldKind::Integer, &S::FVideoStreamIndex, nullptr,
               FieldHolder::Dialog),
        number("FAudioStreamIndex", FieldKind::Integer, &S::FAudioStreamIndex, nullptr,
               FieldHolder::Dialog),
        text("FTempleteKey", &S::FTempleteKey, FieldHolder::Dialog),
        text("FTempleteName", &S::FTempleteName, FieldHolder::Dialog),
        text("FDefautTempleteKey", &S::FDefautTempleteKey, FieldHolder::Dialog),
    };
    return fields;
}

// Compares the characters, case included, in a linear scan; the pointer returned refers to the
// static table and must not be freed.
const SettingsField* FindSettingsField(std::string_view name) {
    for (const SettingsField& f : SettingsFields())
        if (name == f.name)
            return &f;
    return nullptr;
}

// The settings matter only through itemCount, so clamp cboFrameSize against the object that
// already holds the custom sizes.
int ClampField(const SettingsField& field, const ConversionSettings& settings, int value) {
    switch (field.kind) {
    case FieldKind::Radio:
        return ClampRadioIndex(value, field.itemCount(settings));
    case FieldKind::List:
        return ClampComboIndex(value, field.itemCount(settings));
    case FieldKind::TrackBar:
        // Both ends are inclusive: with a range of 1 to 31, 0 becomes 1 and 40 becomes 31.
        return value < field.minimum ? field.minimum : value > field.maximum ? field.maximum : value;
    default:
        return value;
    }
}

// Chooses by the non-null member pointer, not by `kind`, so a row with none set would copy
// nothing. The value goes across unclamped. In `to.*field.check` the plain dot binds first, so it
// reads as `to.*(field.check)`.
void CopyField(const SettingsField& field, const ConversionSettings& from, ConversionSettings& to) {
    if (field.check)
        to.*field.check = from.*field.check;
    if (field.number)
        to.*field.number = from.*field.number;
    if (field.text)
        to.*field.text = from.*field.text;
    if (field.time)
        to.*field.time = from.*field.time;
}

} // namespace mc
