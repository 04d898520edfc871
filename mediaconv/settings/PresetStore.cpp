/*
 * Keeps the conversion presets of one JSON file in memory and copies them to and from
 * ConversionSettings. Two tables drive both directions: one row per stored settings member and one
 * per watermark member, so loading and saving walk the same rows. Every public operation on
 * presets first makes sure the document is open; opening an existing file also applies its default
 * preset. Loading checks paths and watermarks, records the preset as default and writes the file
 * before it fills the settings. Saving and deleting change the shared document m_doc and then
 * write it out whole.
 */
#include "PresetStore.h"

#include "AsciiText.h"
#include "SettingsFields.h"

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

// OpenPresetStore saves the first preset of a newly created file under this key and makes it the
// default.
const char* const kDefaultPresetKey = "8EC970CDA31C47098F7BA0B93F81EEDC";
const char* const kDefaultPresetName = "默认模版";

namespace {

// ---------------------------------------------------------------------------------------------
// The stored members, in the order of the file. Each is a field of the field table, saved under
// the field's name unless the file spells it otherwise; a check box is stored as its checked
// state, chkCutClip as both of its states under two keys. chkAudioHook is written twice (first as
// "AudioOutputHook"); on loading the later one counts.

enum class StoredPart { Value, Checked, Enabled };

// One row as written by hand, naming its field by text. Members() resolves the rows into
// PresetMember once, and the rest of the code works on the resolved form.
struct FileMember {
    const char* field;
    const char* key = nullptr; // the field's name when not given
    StoredPart part = StoredPart::Value;
    // A member that presets made before it existed lack: stored only when its value is not
    // `absent` (a check box: 1 checked, 0 not), and taken as `absent` when missing.
    bool optional = false;
    int absent = 0;
};

// The JSON type keeps insertion order, so a newly added preset gets its members in this order,
// while one saved again keeps the places of the members it already has. A row that is not optional
// must be present on loading unless it is a text: a missing number, time or check box refuses the
// preset.
const FileMember kFileMembers[] = {
    {"chkAudioHook", "AudioOutputHook"},
    {"chkVideoInputHook", "VideoInputHook"},
    {"chkVideoOutputHook", "VideoOutputHook"},
    {"grpAudioChannels"},
    {"grpAudioSampleRate"},
    {"cboFrameSize"},
    {"ComboSpeed"},
    {"ComboWaterPosition"},
    {"grpFrameRate"},
    {"grpAudioCodec"},
    {"grpVideoCodec"},
    {"edtAudioBitRate"},
    {"edtVideoBitRate"},
    {"muxing"},
    {"grpAspectRatio"},
    {"chkCutClip", "chkCutClipChecked", StoredPart::Checked},
    {"chkCutClip", "chkCutClipEnabled", StoredPart::Enabled},
    {"grpFormats"},
    {"FEndTime"},
    {"FStartTime"},
    {"chkCrop"},
    {"FVideoStreamIndex"},
    {"chkVertFlip"},
    {"chkHoriFlip"},
    {"chkDeinterlace"},
    {"chkNegate"},
    {"chkRotate"},
    {"edtRotate"},
    {"chkBrightness"},
    {"chkSaturation"},
    {"chkHue"},
    {"trbBrightness"},
    {"trbSaturation"},
    {"trbHue"},
    {"chkWaterMark"},
    {"EditWaterPicPath"},
    {"chkAudioHook"},
    {"grpNorm"},
    {"edtOutPath"},
    {"chkOverwrite"},
    {"chkLoudnorm", nullptr, StoredPart::Value, true, 0},
    {"grpLoudnessTarget", nullptr, StoredPart::Value, true, 0},
    {"chkKeepAllTracks", nullptr, StoredPart::Value, true, 0},
    {"cboBurnSubtitle", nullptr, StoredPart::Value, true, -1},
    {"grpRateMode", nullptr, StoredPart::Value, true, rmBitRate},
    {"trbQuality", nullptr, StoredPart::Value, true, kDefaultQuality},
    {"edtTargetSize", nullptr, StoredPart::Value, true}, // a text: absent is its default
};

// A FileMember with its field looked up, its key settled and its check-box part decided. The
// strings and the field are only pointed to, so they have to outlive the list, which lives until
// the program ends.
struct PresetMember {
    const char* key;
    const SettingsField* field;
    StoredPart part;
    bool optional;
    int absent;
};

// Built on the first call and shared afterwards. A row whose name is in no settings field throws
// logic_error, so a misspelt row shows up at the first load or save instead of silently dropping a
// member.
const std::vector<PresetMember>& Members() {
    static const std::vector<PresetMember> members = [] {
        std::vector<PresetMember> out;
        for (const FileMember& m : kFileMembers) {
            const SettingsField* field = FindSettingsField(m.field);
            if (!field)
                throw std::logic_error(std::string("Preset member of no settings field: ") +
                                       m.field);
            StoredPart part = m.part;
            // A check-box row that names no part means the checked state. The enabled state is
            // stored only where a row asks for it, as the second chkCutClip row does.
            if (field->kind == FieldKind::Check && part == StoredPart::Value)
                part = StoredPart::Checked;
            out.push_back({m.key ? m.key : field->name, field, part, m.optional, m.absent});
        }
        return out;
    }();
    return members;
}

// An optional member at the value its absence means (a check box only by its checked state).
bool IsAbsent(const PresetMember& m, const ConversionSettings& settings) {
    // The default text comes from a freshly constructed ConversionSettings, so `absent` plays no
    // part for texts.
    if (m.field->text)
        return settings.*m.field->text == ConversionSettings().*m.field->text;
    if (m.field->check)
        return (settings.*m.field->check).checked == (m.absent != 0);
    // A field that is neither text, check box nor number, such as a time, never counts as absent
    // and would be written even if its row were optional.
    return m.field->number && settings.*m.field->number == m.absent;
}

// The counterpart of IsAbsent: what saving leaves out because IsAbsent held, loading puts back
// here. The two must agree for each kind of field, or a preset would change by being saved and
// loaded. Of a check box only the checked state is set; enabled stays as it was.
void SetAbsent(const PresetMember& m, ConversionSettings& settings) {
    if (m.field->text)
        settings.*m.field->text = ConversionSettings().*m.field->text;
    else if (m.field->check)
        (settings.*m.field->check).checked = m.absent != 0;
    else if (m.field->number)
        settings.*m.field->number = m.absent;
}

// ---------------------------------------------------------------------------------------------
// Conversions of stored values, with the error texts the user sees.

[[noreturn]] void ConversionError(const char* member, const ordered_json* v, const char* wanted) {
    // A null `v` stands for a member that is not in the file. The value itself is quoted only for
    // strings, giving for example: Preset member "muxing": cannot convert string "abc" to integer.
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
    // A sign with no digit after it is not a number.
    if (i == t.size())
        return false;
    uint64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(t[i] - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. With magnitude
        // 1844674407370955161, a digit 5 still passes and gives exactly UINT64_MAX, while for a
        // digit 6 the bound drops to 1844674407370955160 and the text is refused.
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // The negative range reaches one further than the positive one: "-9223372036854775808" is
        // accepted, the same digits without the sign are not. Subtracting from 0 in unsigned
        // arithmetic avoids negating a signed value that has no positive counterpart.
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

// Accepts each scalar kind a file may hold for a number. A JSON null counts as 0, but a missing
// member is an error, which is why the callers pass a pointer. Arrays and objects are refused.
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
        // A larger value would turn negative in the cast below.
        if (u > static_cast<uint64_t>(INT64_MAX))
            ConversionError(member, v, "integer");
        return static_cast<int64_t>(u);
    }
    case ordered_json::value_t::number_float: {
        const double d = v->get<double>();
        // Casting a double outside the int64_t range is undefined, so the bounds lie slightly
        // inside it (the limit is about 9.22e18). Written as a negation, the test also refuses
        // NaN. What passes is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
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

// Stricter than ReadInteger in that null is refused like a missing member. Numbers are true when
// not zero, so 0.5 is true. Texts may be "true" or "false" in either letter case, or a whole
// number: "2" is true, while "0.5" and a blank text are errors.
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

// Never refuses a value: missing and null become an empty text, and other kinds their compact JSON
// form, so a key stored as the number 12 is found as "12". With the replace handler, invalid UTF-8
// inside such a value does not make dump throw.
std::string ReadText(const ordered_json* v) {
    if (!v || v->is_null())
        return {};
    if (v->is_string())
        return v->get<std::string>();
    return v->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Clamps instead of letting the cast wrap: 3000000000 becomes 2147483647, not a negative number.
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

// Null means that the member is missing; a JSON null comes back as a pointer to a null value, and
// the readers treat the two differently. The pointer leads into `preset` and is good only while
// that object is not changed.
const ordered_json* Member(const ordered_json& preset, const char* key) {
    const auto it = preset.find(key);
    return it == preset.end() ? nullptr : &*it;
}

// Members that name files or folders: a control character (a NUL above all) cannot be part of a
// path the user meant, and a NUL would cut the name the file system sees.
const char* const kPathMembers[] = {"edtOutPath", "EditWaterPicPath"};

// Where the first control character of a text is (a byte below 0x20, or 0x7F); npos if none.
size_t FirstControlCharacter(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Without the unsigned cast, the bytes of a UTF-8 character (0x80 and up) would be
        // negative where char is signed and would be taken for control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return i;
    }
    return std::string::npos;
}

// The character's code as the message shows it ("U+0000").
std::string CharacterCode(char c) {
    char code[8];
    snprintf(code, sizeof code, "U+%04X", static_cast<unsigned char>(c));
    return code;
}

// Throws at the first offending path member. Only strings are examined, missing members pass, and
// the position in the message counts from 1.
void RefuseControlCharacters(const ordered_json& preset) {
    for (const char* key : kPathMembers) {
        const ordered_json* v = Member(preset, key);
        if (!v || !v->is_string())
            continue;
        const std::string& text = v->get_ref<const std::string&>();
        const size_t i = FirstControlCharacter(text);
        if (i != std::string::npos)
            throw PresetStoreError("Preset \"" + ReadText(Member(preset, "tempname")) +
                                   "\": member \"" + key + "\" holds the control character " +
                                   CharacterCode(text[i]) + " at byte " + std::to_string(i + 1) +
                                   ", which no path may hold; the preset is not loaded");
    }
}

// ---------------------------------------------------------------------------------------------
// The watermark items, stored under their own key only when the preset has any, so that a preset
// without them is written as before. Each item is an object of the members below.

const char* const kWaterItemsKey = "WaterItems";
// Written only when checked, so that a preset without a smart cut is as before.
const char* const kSmartCutKey = "chkSmartCut";

enum class ItemPart { Flag, Number, Colour, Text };

// Exactly one of the four member pointers is set in a row, the one that `part` names. Reading and
// writing choose the pointer by `part` without testing it, so a row whose part and pointer
// disagree would go through a null member pointer.
struct ItemMember {
    const char* key;
    ItemPart part;
    bool WatermarkItem::*flag = nullptr;
    int32_t WatermarkItem::*number = nullptr;
    uint32_t WatermarkItem::*colour = nullptr;
    std::string WatermarkItem::*text = nullptr;
};

// The initialisers are positional (flag, number, colour, text), so a text row needs three nullptr
// before its pointer. A row added here is both saved and loaded.
const ItemMember kItemMembers[] = {
    {"Key", ItemPart::Text, nullptr, nullptr, nullptr, &WatermarkItem::Key},
    {"ImageShow", ItemPart::Flag, &WatermarkItem::ImageShow},
    {"Text", ItemPart::Text, nullptr, nullptr, nullptr, &WatermarkItem::Text},
    {"FontFamily", ItemPart::Text, nullptr, nullptr, nullptr, &WatermarkItem::FontFamily},
    {"FontSize", ItemPart::Number, nullptr, &WatermarkItem::FontSize},
    {"FontColor", ItemPart::Colour, nullptr, nullptr, &WatermarkItem::FontColor},
    {"FontPixels", ItemPart::Number, nullptr, &WatermarkItem::FontPixels},
    {"FontAscent", ItemPart::Number, nullptr, &WatermarkItem::FontAscent},
    {"SourcePath", ItemPart::Text, nullptr, nullptr, nullptr, &WatermarkItem::SourcePath},
    {"ImagePath", ItemPart::Text, nullptr, nullptr, nullptr, &WatermarkItem::ImagePath},
    {"ImageLeft", ItemPart::Number, nullptr, &WatermarkItem::ImageLeft},
    {"ImageTop", ItemPart::Number, nullptr, &WatermarkItem::ImageTop},
    {"ImageW", ItemPart::Number, nullptr, &WatermarkItem::ImageW},
    {"ImageH", ItemPart::Number, nullptr, &WatermarkItem::ImageH},
    {"FrameW", ItemPart::Number, nullptr, &WatermarkItem::FrameW},
    {"FrameH", ItemPart::Number, nullptr, &WatermarkItem::FrameH},
};

// Writes every member of every item, defaults included; leaving out an empty list is up to
// SaveFileSetting.
ordered_json StoredItems(const std::vector<WatermarkItem>& items) {
    ordered_json out = ordered_json::array();
    for (const WatermarkItem& item : items) {
        ordered_json o = ordered_json::object();
        for (const ItemMember& m : kItemMembers) {
            switch (m.part) {
            case ItemPart::Flag:
                o[m.key] = item.*m.flag;
                break;
            case ItemPart::Number:
                o[m.key] = item.*m.number;
                break;
            case ItemPart::Colour:
                o[m.key] = item.*m.colour;
                break;
            case ItemPart::Text:
                o[m.key] = item.*m.text;
                break;
            }
        }
        out.push_back(std::move(o));
    }
    return out;
}

// `index` counts from 0 and the message from 1, so list element 0 is reported as watermark 1.
[[noreturn]] void ItemError(const ordered_json& preset, size_t index, const std::string& why) {
    throw PresetStoreError("Preset \"" + ReadText(Member(preset, "tempname")) + "\": watermark " +
                           std::to_string(index + 1) + " " + why + "; the preset is not loaded");
}

// The items of a preset, checked before anything is applied: the paths the conversion reads and
// the key that names the item's files in the working folder come from the file and may not lead
// anywhere else.
std::vector<WatermarkItem> ReadItems(const ordered_json& preset) {
    std::vector<WatermarkItem> items;
    const ordered_json* list = Member(preset, kWaterItemsKey);
    // Presets without watermarks have no such member, which gives an empty list and no error.
    if (!list || list->is_null())
        return items;
    if (!list->is_array())
        ConversionError(kWaterItemsKey, list, "a list of watermarks");
    for (size_t i = 0; i < list->size(); ++i) {
        const ordered_json& o = (*list)[i];
        if (!o.is_object())
            ItemError(preset, i, std::string("is ") + JsonTypeName(o) + ", not an object");
        WatermarkItem item;
        for (const ItemMember& m : kItemMembers) {
            const ordered_json* v = Member(o, m.key);
            if (!v)
                continue; // the item's default
            // The list's name is put in front, so that an error reads "WaterItems.FontSize" and
            // cannot be mistaken for a member of the preset itself.
            const std::string name = std::string(kWaterItemsKey) + "." + m.key;
            switch (m.part) {
            case ItemPart::Flag:
                item.*m.flag = ReadBoolean(name.c_str(), v);
                break;
            case ItemPart::Number:
                item.*m.number = SaturateToInt(ReadInteger(name.c_str(), v));
                break;
            case ItemPart::Colour:
                // Only the low 24 bits are kept: 0x1FF8000 becomes 0xFF8000, and -1 becomes
                // 0xFFFFFF.
                item.*m.colour = static_cast<uint32_t>(ReadInteger(name.c_str(), v)) & 0xFFFFFF;
                break;
            case ItemPart::Text:
                item.*m.text = ReadText(v);
                break;
            }
        }
        for (const std::string* path : {&item.SourcePath, &item.ImagePath}) {
            const size_t k = FirstControlCharacter(*path);
            if (k != std::string::npos)
                ItemError(preset, i,
                          "holds the control character " + CharacterCode((*path)[k]) +
                              " in its picture path, which no path may hold");
        }
        // Allowing 1 to 64 hexadecimal digits leaves no room for a slash or a dot, so a key such
        // as "../a" cannot lead a file name out of its folder. An item without a "Key" member is
        // judged by the default key.
        const bool hexKey =
            !item.Key.empty() && item.Key.size() <= 64 &&
            item.Key.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
        if (!hexKey)
            ItemError(preset, i, "has the key \"" + item.Key + "\", which is not hexadecimal");
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

// -------------------------------------------------------------------------------------------------

const std::vector<std::string>& PresetMemberKeys() {
    // Optional members are left out because a valid preset may lack them. A field stored under two
    // keys appears with both, as "AudioOutputHook" and "chkAudioHook" do.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const auto& m : Members())
            if (!m.optional)
                k.emplace_back(m.key);
        return k;
    }();
    return keys;
}

// -------------------------------------------------------------------------------------------------

PresetStore::PresetStore(std::string path, bool readOnly)
    : m_path(std::move(path)), m_readOnly(readOnly) {}

// Does its work once; later calls return at once and leave `settings` alone. The first call
// changes `settings`: it applies the file's default preset or, when it creates the file, sets the
// default key.
void PresetStore::OpenPresetStore(ConversionSettings& settings) {
    if (m_open)
        return;
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        ordered_json doc = ReadPresetFile(m_path); // throws; the store stays closed
        m_doc = std::move(doc);
        // Must be set before LoadFileSetting, which calls this method again: with the store still
        // marked closed, the two would call each other without end.
        m_open = true;
        settings.FDefautTempleteKey = ReadText(Member(m_doc, "defaultkey"));
        // The result is not needed: when the default key matches no preset, the settings keep the
        // values they came with.
        LoadFileSetting(settings, settings.FDefautTempleteKey);
    } else {
        // Only a file that does not exist is created, and only by a writable store. Any other
        // error, such as a folder without access, is reported, so a file that is merely out of
        // reach is not replaced by an empty one.
        if (errno != ENOENT || m_readOnly) {
            const int err = errno;
            throw PresetStoreError("Cannot read the preset file " + m_path + ": " +
                                   std::strerror(err));
        }
        // "list" has to be there from the start, since ReadPresetFile refuses a document without
        // it.
        ordered_json doc = ordered_json::object();
        doc["filelist"] = ordered_json::array();
        doc["list"] = ordered_json::array();
        WritePresetFile(m_path, doc); // throws; the store stays closed
        m_doc = std::move(doc);
        m_open = true;
        settings.FDefautTempleteKey = kDefaultPresetKey;
        // The settings as passed in become the first preset. This writes the file a second time,
        // now with that preset in it.
        SaveFileSetting(settings, kDefaultPresetKey, m_defaultName);
    }
}

// Compares keys without regard to ASCII letter case and returns the first match, or null. The
// pointer leads into m_doc, so adding or erasing list elements can invalidate it.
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

// On a store not yet open, this also loads the default preset into `settings`. The node belongs to
// the store and is good only until the document changes.
const ordered_json* PresetStore::FindFileExtJsonNode(ConversionSettings& settings,
                                                     const std::string& key) {
    OpenPresetStore(settings);
    return findPreset(key);
}

// Returns false, with nothing written, when no preset has the key. Otherwise the checks come
// first, then the file, then the settings, so a bad path or watermark refuses the preset while
// document and settings are still untouched.
bool PresetStore::LoadFileSetting(ConversionSettings& settings, const std::string& key) {
    OpenPresetStore(settings);
    const ordered_json* found = findPreset(key);
    if (!found)
        return false;
    const ordered_json preset = *found; // changing the root may move the element
    RefuseControlCharacters(preset);    // before anything changes
    std::vector<WatermarkItem> items = ReadItems(preset);
    m_doc["defaultkey"] = key;
    WriteFile(); // before anything is applied: a failed write leaves the settings alone

    for (const PresetMember& m : Members()) {
        const SettingsField& f = *m.field;
        const ordered_json* v = Member(preset, m.key);
        // A missing optional member must reset its field; skipping it would leave the value of the
        // preset loaded before.
        if (!v && m.optional) {
            SetAbsent(m, settings);
            continue;
        }
        switch (f.kind) {
        case FieldKind::Check:
            if (m.part == StoredPart::Enabled)
                (settings.*f.check).enabled = ReadBoolean(m.key, v);
            else
                (settings.*f.check).checked = ReadBoolean(m.key, v);
            break;
        case FieldKind::Radio:
        case FieldKind::List:
        case FieldKind::TrackBar:
        case FieldKind::Integer:
            // The number is narrowed to int before ClampField sees it, so a huge value ends at the
            // int limit and not at some wrapped number. ClampField is handed the settings as
            // filled so far, with the rows further up already applied.
            settings.*f.number = ClampField(f, settings, SaturateToInt(ReadInteger(m.key, v)));
            break;
        case FieldKind::Time:
            // Times keep their full 64 bits; neither SaturateToInt nor ClampField touches them.
            settings.*f.time = ReadInteger(m.key, v);
            break;
        case FieldKind::Text:
            settings.*f.text = ReadText(v);
            break;
        }
    }
    // Replaces the whole list, so a preset without watermarks also clears those of the preset
    // before it.
    settings.FWaterItems = std::move(items);
    const ordered_json* smartCut = Member(preset, kSmartCutKey);
    // A missing member means unchecked, but one that is present must convert to a boolean.
    settings.chkSmartCut.checked = smartCut && ReadBoolean(kSmartCutKey, smartCut);
    return true;
}

// Updates the preset with this key or appends a new one, and makes it the default. Members of an
// existing preset that no table row names stay in the file as they are.
void PresetStore::SaveFileSetting(const ConversionSettings& settings, const std::string& key,
                                  const std::string& name) {
    if (!m_open) {
        // Saving needs the document; opening may load the default preset into a copy only.
        ConversionSettings scratch = settings;
        OpenPresetStore(scratch);
    }
    // Set before the lookup, so that the root gains no member while the pointer from findPreset is
    // in use.
    m_doc["defaultkey"] = key;
    ordered_json* preset = findPreset(key);
    if (!preset) {
        auto& list = m_doc["list"];
        if (!list.is_array())
            list = ordered_json::array();
        // Appending may move the list's elements, so the pointer is taken from the list only
        // afterwards.
        list.push_back(ordered_json::object());
        preset = &list.back();
    }
    ordered_json& p = *preset;
    p["key"] = key;
    p["tempname"] = name;
    for (const PresetMember& m : Members()) {
        const SettingsField& f = *m.field;
        if (m.optional && IsAbsent(m, settings)) {
            // Erased, not just skipped: an updated preset may still hold the value from an earlier
            // save, which would come back on the next load. Setting trbQuality back to
            // kDefaultQuality thus removes its key.
            p.erase(m.key);
            continue;
        }
        switch (f.kind) {
        case FieldKind::Check:
            p[m.key] = m.part == StoredPart::Enabled ? (settings.*f.check).enabled
                                                     : (settings.*f.check).checked;
            break;
        case FieldKind::Radio:
        case FieldKind::List:
        case FieldKind::TrackBar:
        case FieldKind::Integer:
            p[m.key] = settings.*f.number;
            break;
        case FieldKind::Time:
            p[m.key] = StoredTime(settings.*f.time);
            break;
        case FieldKind::Text:
            p[m.key] = settings.*f.text;
            break;
        }
    }
    if (settings.FWaterItems.empty())
        p.erase(kWaterItemsKey);
    else
        p[kWaterItemsKey] = StoredItems(settings.FWaterItems);
    if (settings.chkSmartCut.checked)
        p[kSmartCutKey] = true;
    else
        p.erase(kSmartCutKey);
    WriteFile();
}

// Reports failure by its result and m_lastError instead of throwing, unlike loading and saving.
// True means that the file was dealt with, not that a preset was found: an unknown key also
// returns true. "defaultkey" is left as it is.
bool PresetStore::DeleteSetting(ConversionSettings& settings, const std::string& key) {
    try {
        OpenPresetStore(settings);
        auto it = m_doc.find("list");
        if (it != m_doc.end() && it->is_array()) {
            const std::string wanted = LowerAscii(key);
            for (size_t i = 0; i < it->size(); ++i) {
                const auto& element = (*it)[i];
                if (element.is_object() && LowerAscii(ReadText(Member(element, "key"))) == wanted) {
                    // Erasing shifts the later elements and ends the use of `element`, so the loop
                    // stops here; only the first match is removed.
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

// In a read-only store this does nothing and raises no error, so changes live only in m_doc.
// Otherwise the whole document is written, and a failure reaches the caller as PresetStoreError.
void PresetStore::WriteFile() {
    if (!m_open || m_readOnly)
        return;
    WritePresetFile(m_path, m_doc);
}

} // namespace mc
