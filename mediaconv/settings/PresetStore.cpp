#include "settings/PresetStore.h"

#include "settings/AsciiText.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace mc {

using nlohmann::ordered_json;

const char* const kDefaultPresetKey = "8EC970CDA31C47098F7BA0B93F81EEDC";
const char* const kDefaultPresetName = "默认模版";

namespace {

// ---------------------------------------------------------------------------------------------
// The stored members, in the order of the file. One row per member: key, kind and the setting.

enum class MemberKind {
    Checked, // boolean: a check box's checked state
    Enabled, // boolean: a check box's enabled state
    Index,   // integer: a list index, track bar position or plain integer field
    Time,    // integer: a time in microseconds
    Text     // string: an edit box text
};

using ClampFn = int (*)(const ConversionSettings&, int);

struct PresetMember {
    const char* key;
    MemberKind kind;
    CheckSetting ConversionSettings::*check;
    int ConversionSettings::*index;
    int64_t ConversionSettings::*time;
    std::string ConversionSettings::*text;
    ClampFn clamp;
};

template <const std::vector<std::string>& (*Items)()> int radio(const ConversionSettings&, int v) {
    return ClampRadioIndex(v, static_cast<int>(Items().size()));
}
template <const std::vector<std::string>& (*Items)()> int combo(const ConversionSettings&, int v) {
    return ClampComboIndex(v, static_cast<int>(Items().size()));
}
int frameSizeCombo(const ConversionSettings& s, int v) {
    return ClampComboIndex(v,
                           static_cast<int>(FrameSizeItems().size() + s.FCustomFrameSizes.size()));
}
int trackBar(const ConversionSettings&, int v) {
    return ClampTrackBar(v);
}

using S = ConversionSettings;

PresetMember checked(const char* key, CheckSetting S::*m) {
    return {key, MemberKind::Checked, m, nullptr, nullptr, nullptr, nullptr};
}
PresetMember enabled(const char* key, CheckSetting S::*m) {
    return {key, MemberKind::Enabled, m, nullptr, nullptr, nullptr, nullptr};
}
PresetMember index(const char* key, int S::*m, ClampFn clamp) {
    return {key, MemberKind::Index, nullptr, m, nullptr, nullptr, clamp};
}
PresetMember time(const char* key, int64_t S::*m) {
    return {key, MemberKind::Time, nullptr, nullptr, m, nullptr, nullptr};
}
PresetMember text(const char* key, std::string S::*m) {
    return {key, MemberKind::Text, nullptr, nullptr, nullptr, m, nullptr};
}

const std::vector<PresetMember>& Members() {
    static const std::vector<PresetMember> members = {
        checked("AudioOutputHook", &S::chkAudioHook),
        checked("VideoInputHook", &S::chkVideoInputHook),
        checked("VideoOutputHook", &S::chkVideoOutputHook),
        index("grpAudioChannels", &S::grpAudioChannels, radio<AudioChannelsItems>),
        index("grpAudioSampleRate", &S::grpAudioSampleRate, radio<AudioSampleRateItems>),
        index("cboFrameSize", &S::cboFrameSize, frameSizeCombo),
        index("ComboSpeed", &S::ComboSpeed, combo<SpeedItems>),
        index("ComboWaterPosition", &S::ComboWaterPosition, combo<WaterPositionItems>),
        index("grpFrameRate", &S::grpFrameRate, radio<FrameRateItems>),
        index("grpAudioCodec", &S::grpAudioCodec, radio<AudioCodecItems>),
        index("grpVideoCodec", &S::grpVideoCodec, radio<VideoCodecItems>),
        text("edtAudioBitRate", &S::edtAudioBitRate),
        text("edtVideoBitRate", &S::edtVideoBitRate),
        text("muxing", &S::muxing),
        index("grpAspectRatio", &S::grpAspectRatio, radio<AspectRatioItems>),
        checked("chkCutClipChecked", &S::chkCutClip),
        enabled("chkCutClipEnabled", &S::chkCutClip),
        index("grpFormats", &S::grpFormats, radio<FormatItems>),
        time("FEndTime", &S::FEndTime),
        time("FStartTime", &S::FStartTime),
        checked("chkCrop", &S::chkCrop),
        index("FVideoStreamIndex", &S::FVideoStreamIndex, nullptr),
        checked("chkVertFlip", &S::chkVertFlip),
        checked("chkHoriFlip", &S::chkHoriFlip),
        checked("chkDeinterlace", &S::chkDeinterlace),
        checked("chkNegate", &S::chkNegate),
        checked("chkRotate", &S::chkRotate),
        text("edtRotate", &S::edtRotate),
        checked("chkBrightness", &S::chkBrightness),
        checked("chkSaturation", &S::chkSaturation),
        checked("chkHue", &S::chkHue),
        index("trbBrightness", &S::trbBrightness, trackBar),
        index("trbSaturation", &S::trbSaturation, trackBar),
        index("trbHue", &S::trbHue, trackBar),
        checked("chkWaterMark", &S::chkWaterMark),
        text("EditWaterPicPath", &S::EditWaterPicPath),
        checked("chkAudioHook", &S::chkAudioHook),
        index("grpNorm", &S::grpNorm, radio<NormItems>),
        text("edtOutPath", &S::edtOutPath),
        checked("chkOverwrite", &S::chkOverwrite),
    };
    return members;
}

// ---------------------------------------------------------------------------------------------
// Conversions of stored values, with the error texts the user sees.

[[noreturn]] void ConversionError(const char* member, const ordered_json* v, const char* wanted) {
    std::string msg = "Preset member \"";
    msg += member;
    msg += "\": cannot convert ";
    if (!v) {
        msg += "a missing value";
    } else {
        msg += JsonTypeName(*v);
        if (v->is_string()) {
            msg += " \"" + v->get<std::string>() + "\"";
        }
    }
    msg += " to ";
    msg += wanted;
    throw PresetStoreError(msg);
}

// Whole decimal number with an optional sign, surrounded by blanks at most.
bool ParseInt64(const std::string& text, int64_t& out) {
    const std::string t = TrimBlanks(text);
    if (t.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i == t.size())
        return false;
    uint64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(t[i] - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1)
            return false;
        out = static_cast<int64_t>(0 - magnitude);
    } else {
        if (magnitude > static_cast<uint64_t>(INT64_MAX))
            return false;
        out = static_cast<int64_t>(magnitude);
    }
    return true;
}

int64_t ReadInteger(const char* member, const ordered_json* v) {
    if (!v)
        ConversionError(member, v, "integer");
    switch (v->type()) {
    case ordered_json::value_t::null:
        return 0;
    case ordered_json::value_t::boolean:
        return v->get<bool>() ? 1 : 0;
    case ordered_json::value_t::number_integer:
        return v->get<int64_t>();
    case ordered_json::value_t::number_unsigned: {
        const uint64_t u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX))
            ConversionError(member, v, "integer");
        return static_cast<int64_t>(u);
    }
    case ordered_json::value_t::number_float: {
        const double d = v->get<double>();
        if (!(d > -9.2e18 && d < 9.2e18))
            ConversionError(member, v, "integer");
        return static_cast<int64_t>(d);
    }
    case ordered_json::value_t::string: {
        int64_t out = 0;
        if (!ParseInt64(v->get<std::string>(), out))
            ConversionError(member, v, "integer");
        return out;
    }
    default:
        ConversionError(member, v, "integer");
    }
}

bool ReadBoolean(const char* member, const ordered_json* v) {
    if (!v)
        ConversionError(member, v, "boolean");
    switch (v->type()) {
    case ordered_json::value_t::boolean:
        return v->get<bool>();
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float:
        return v->get<double>() != 0.0;
    case ordered_json::value_t::string: {
        const std::string t = LowerAscii(TrimBlanks(v->get<std::string>()));
        if (t == "true")
            return true;
        if (t == "false")
            return false;
        int64_t n = 0;
        if (ParseInt64(t, n))
            return n != 0;
        ConversionError(member, v, "boolean");
    }
    default:
        ConversionError(member, v, "boolean");
    }
}

std::string ReadText(const ordered_json* v) {
    if (!v || v->is_null())
        return {};
    if (v->is_string())
        return v->get<std::string>();
    return v->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

int SaturateToInt(int64_t v) {
    if (v < INT_MIN)
        return INT_MIN;
    if (v > INT_MAX)
        return INT_MAX;
    return static_cast<int>(v);
}

// Times are written as signed 32-bit numbers when they fit, the unset values as -1 and 0 (as
// files of earlier versions hold them); a cut point beyond 35 min 47 s keeps its full 64 bits.
int64_t StoredTime(int64_t t) {
    if (t == kUnsetStartTime)
        return -1;
    if (t == kUnsetEndTime)
        return 0;
    return t;
}

const ordered_json* Member(const ordered_json& preset, const char* key) {
    const auto it = preset.find(key);
    return it == preset.end() ? nullptr : &*it;
}

} // namespace

// -------------------------------------------------------------------------------------------------

const std::vector<std::string>& PresetMemberKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const auto& m : Members())
            k.emplace_back(m.key);
        return k;
    }();
    return keys;
}

// -------------------------------------------------------------------------------------------------

PresetStore::PresetStore(std::string path, bool readOnly)
    : m_path(std::move(path)), m_readOnly(readOnly) {}

void PresetStore::OpenPresetStore(ConversionSettings& settings) {
    if (m_open)
        return;
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        ordered_json doc = ReadPresetFile(m_path); // throws; the store stays closed
        m_doc = std::move(doc);
        m_open = true;
        settings.FDefautTempleteKey = ReadText(Member(m_doc, "defaultkey"));
        LoadFileSetting(settings, settings.FDefautTempleteKey);
    } else {
        if (errno != ENOENT || m_readOnly) {
            const int err = errno;
            throw PresetStoreError("Cannot read the preset file " + m_path + ": " +
                                   std::strerror(err));
        }
        ordered_json doc = ordered_json::object();
        doc["filelist"] = ordered_json::array();
        doc["list"] = ordered_json::array();
        WritePresetFile(m_path, doc); // throws; the store stays closed
        m_doc = std::move(doc);
        m_open = true;
        settings.FDefautTempleteKey = kDefaultPresetKey;
        SaveFileSetting(settings, kDefaultPresetKey, kDefaultPresetName);
    }
}

ordered_json* PresetStore::findPreset(const std::string& key) {
    auto it = m_doc.find("list");
    if (it == m_doc.end() || !it->is_array())
        return nullptr;
    const std::string wanted = LowerAscii(key);
    for (auto& element : *it) {
        if (!element.is_object())
            continue;
        if (LowerAscii(ReadText(Member(element, "key"))) == wanted)
            return &element;
    }
    return nullptr;
}

const ordered_json* PresetStore::FindFileExtJsonNode(ConversionSettings& settings,
                                                     const std::string& key) {
    OpenPresetStore(settings);
    return findPreset(key);
}

bool PresetStore::LoadFileSetting(ConversionSettings& settings, const std::string& key) {
    OpenPresetStore(settings);
    const ordered_json* found = findPreset(key);
    if (!found)
        return false;
    const ordered_json preset = *found; // changing the root may move the element
    m_doc["defaultkey"] = key;
    WriteFile(); // before anything is applied: a failed write leaves the settings alone

    for (const PresetMember& m : Members()) {
        const ordered_json* v = Member(preset, m.key);
        switch (m.kind) {
        case MemberKind::Checked:
            (settings.*m.check).checked = ReadBoolean(m.key, v);
            break;
        case MemberKind::Enabled:
            (settings.*m.check).enabled = ReadBoolean(m.key, v);
            break;
        case MemberKind::Index: {
            const int value = SaturateToInt(ReadInteger(m.key, v));
            settings.*m.index = m.clamp ? m.clamp(settings, value) : value;
            break;
        }
        case MemberKind::Time:
            settings.*m.time = ReadInteger(m.key, v);
            break;
        case MemberKind::Text:
            settings.*m.text = ReadText(v);
            break;
        }
    }
    return true;
}

void PresetStore::SaveFileSetting(const ConversionSettings& settings, const std::string& key,
                                  const std::string& name) {
    if (!m_open) {
        // Saving needs the document; opening may load the default preset into a copy only.
        ConversionSettings scratch = settings;
        OpenPresetStore(scratch);
    }
    m_doc["defaultkey"] = key;
    ordered_json* preset = findPreset(key);
    if (!preset) {
        auto& list = m_doc["list"];
        if (!list.is_array())
            list = ordered_json::array();
        list.push_back(ordered_json::object());
        preset = &list.back();
    }
    ordered_json& p = *preset;
    p["key"] = key;
    p["tempname"] = name;
    for (const PresetMember& m : Members()) {
        switch (m.kind) {
        case MemberKind::Checked:
            p[m.key] = (settings.*m.check).checked;
            break;
        case MemberKind::Enabled:
            p[m.key] = (settings.*m.check).enabled;
            break;
        case MemberKind::Index:
            p[m.key] = settings.*m.index;
            break;
        case MemberKind::Time:
            p[m.key] = StoredTime(settings.*m.time);
            break;
        case MemberKind::Text:
            p[m.key] = settings.*m.text;
            break;
        }
    }
    WriteFile();
}

bool PresetStore::DeleteSetting(ConversionSettings& settings, const std::string& key) {
    try {
        OpenPresetStore(settings);
        auto it = m_doc.find("list");
        if (it != m_doc.end() && it->is_array()) {
            const std::string wanted = LowerAscii(key);
            for (size_t i = 0; i < it->size(); ++i) {
                const auto& element = (*it)[i];
                if (element.is_object() && LowerAscii(ReadText(Member(element, "key"))) == wanted) {
                    it->erase(i);
                    break;
                }
            }
        }
        WriteFile();
        m_lastError.clear();
        return true;
    } catch (const std::exception& e) {
        m_lastError = e.what();
        return false;
    }
}

void PresetStore::WriteFile() {
    if (!m_open || m_readOnly)
        return;
    WritePresetFile(m_path, m_doc);
}

} // namespace mc
