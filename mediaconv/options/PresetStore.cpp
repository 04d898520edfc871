/*
 * Keeps the conversion presets in one JSON document that is held in memory and written back as a
 * whole after changes. A table of members ties each JSON key to a field of ConversionSettings, and
 * loading and saving both walk that table. The public operations open the store first if needed,
 * which reads the file or creates it with a default preset, and then work on the document. Files
 * are read with limits on size and nesting and replaced by renaming a finished temporary file.
 * Problems travel as PresetStoreError; DeleteSetting turns them into a return value and a stored
 * message.
 */
#include "PresetStore.h"
#include "options/AsciiText.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace mc {

using nlohmann::ordered_json;

// The first preset of a newly created file is saved under this key. It has the form GencreateKey
// produces, 32 uppercase hex digits, but lookups ignore the case of ASCII letters.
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

// One table row. Just the member pointer that belongs to the kind is set and the other three are
// null, so code must switch on kind before using one. A null clamp means the number is taken as
// read.
struct PresetMember {
    const char* key;
    MemberKind kind;
    CheckSetting ConversionSettings::*check;
    int ConversionSettings::*index;
    int64_t ConversionSettings::*time;
    std::string ConversionSettings::*text;
    ClampFn clamp;
};

// The item list is a template argument, not a parameter, so that each list yields a plain function
// that fits ClampFn. The limit follows the length of the list at the time of the call.
template <const std::vector<std::string>& (*Items)()> int radio(const ConversionSettings&, int v) {
    return ClampRadioIndex(v, static_cast<int>(Items().size()));
}
template <const std::vector<std::string>& (*Items)()> int combo(const ConversionSettings&, int v) {
    return ClampComboIndex(v, static_cast<int>(Items().size()));
}
// Custom sizes follow the built-in ones in the index range. They are not in the member table, so
// the limit depends on the settings that are being loaded into.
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

// The order of the rows is the order of keys in a new preset and the order of loading.
// "AudioOutputHook" and "chkAudioHook" share one field: both are saved with the same value, and on
// loading the later row decides. A new row that is not a text makes presets without that key fail
// to load, because a missing boolean or number is an error.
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

const char* TypeName(const ordered_json& v) {
    switch (v.type()) {
    case ordered_json::value_t::null:
        return "null";
    case ordered_json::value_t::boolean:
        return "boolean";
    case ordered_json::value_t::string:
        return "string";
    case ordered_json::value_t::array:
        return "array";
    case ordered_json::value_t::object:
        return "object";
    case ordered_json::value_t::number_float:
        return "float";
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
        return "integer";
    default:
        return "unknown";
    }
}

// A null `v` stands for a member that is not there. A string is quoted with its content, as in:
// Preset member "trbHue": cannot convert string "abc" to integer.
[[noreturn]] void ConversionError(const char* member, const ordered_json* v, const char* wanted) {
    std::string msg = "Preset member \"";
    msg += member;
    msg += "\": cannot convert ";
    if (!v) {
        msg += "a missing value";
    } else {
        msg += TypeName(*v);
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
    // The digits are gathered unsigned because the magnitude of INT64_MIN is one more than
    // INT64_MAX can hold.
    uint64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(t[i] - '0');
        // The test comes before the multiplication, since an unsigned overflow would wrap
        // unnoticed. With 1844674407370955161 gathered, a next digit of 5 just fits UINT64_MAX and
        // a 6 is refused.
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1)
            return false;
        // Subtracting in unsigned arithmetic also works for INT64_MIN, whose magnitude could not
        // be negated as a signed number.
        out = static_cast<int64_t>(0 - magnitude);
    } else {
        if (magnitude > static_cast<uint64_t>(INT64_MAX))
            return false;
        out = static_cast<int64_t>(magnitude);
    }
    return true;
}

// Accepts more than JSON integers: null gives 0, true gives 1, 3.9 gives 3 and " 12 " as a string
// gives 12. A missing member, an array, an object or a string that is no whole number throws.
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
        // The parser gives numbers without a minus sign the unsigned type, so values above
        // INT64_MAX can turn up here and have to be refused before the cast.
        const uint64_t u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX))
            ConversionError(member, v, "integer");
        return static_cast<int64_t>(u);
    }
    case ordered_json::value_t::number_float: {
        const double d = v->get<double>();
        // Converting a double outside the 64-bit range is undefined, so the limits lie just inside
        // it. Written as a negation, the test also refuses NaN, for which both comparisons are
        // false.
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

// Numbers count as true unless they are 0, and strings may hold "true" or "false" in either case
// or a whole number. Unlike ReadInteger, a null is an error here.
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

// Does not refuse other types: a missing member or null becomes an empty text, and a value such as
// 500 becomes its JSON text "500". Bytes that are not valid UTF-8 are replaced in that text
// instead of throwing.
std::string ReadText(const ordered_json* v) {
    if (!v || v->is_null())
        return {};
    if (v->is_string())
        return v->get<std::string>();
    return v->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Out-of-range numbers go to the nearest limit before the clamp functions see them. A plain cast
// would typically turn 4294967297 into 1, which would pass as a valid index.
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
    // The -1 and 0 are not turned back on loading. They work as unset all the same, since
    // CutRangeDisplay shows no text for a start below 0 or an end of 0.
    if (t == kUnsetStartTime)
        return -1;
    if (t == kUnsetEndTime)
        return 0;
    return t;
}

// A null pointer means the key is absent, which is different from a stored JSON null. The pointer
// leads into `preset` and must not outlive a change to it.
const ordered_json* Member(const ordered_json& preset, const char* key) {
    const auto it = preset.find(key);
    return it == preset.end() ? nullptr : &*it;
}

// ---------------------------------------------------------------------------------------------
// Text encodings of the file.

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 (after its byte-order mark) to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes, size_t start, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) -> uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a);
    };
    size_t i = start;
    // Two bytes are needed for a unit, so a single byte left at the end is dropped.
    while (i + 1 < bytes.size()) {
        uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                const uint32_t low = unit(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    // Each half carries ten bits above the base 0x10000: D83D and DE00 give
                    // 0x10000 + 0xF400 + 0x200, which is U+1F600.
                    AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            // The unit after a lone high surrogate has not been consumed, so the next turn of the
            // loop reads it in its own right.
            u = 0xFFFD;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

// A byte-order mark decides the encoding and is removed. Without one the bytes pass unchanged, to
// be read as UTF-8 by the JSON parser.
std::string DecodeText(const std::string& bytes) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF)
        return bytes.substr(3);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return Utf16ToUtf8(bytes, 2, false);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF)
        return Utf16ToUtf8(bytes, 2, true);
    return bytes;
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Gives "/x" for "/x/a.json", "/" for "/a.json" and "." for a bare name, so that appending a slash
// and a file name makes a usable path.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

// -------------------------------------------------------------------------------------------------

std::string GencreateKey() {
    std::random_device rd;
    unsigned char b[16];
    for (int i = 0; i < 16; i += 4) {
        const uint32_t r = rd();
        b[i] = static_cast<unsigned char>(r);
        b[i + 1] = static_cast<unsigned char>(r >> 8);
        b[i + 2] = static_cast<unsigned char>(r >> 16);
        b[i + 3] = static_cast<unsigned char>(r >> 24);
    }
    // Only the upper half is replaced, so a random 0xAB becomes 0x4B and the 13th digit of the key
    // is 4.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char* hex = "0123456789ABCDEF";
    std::string key;
    key.reserve(32);
    for (unsigned char c : b) {
        key += hex[c >> 4];
        key += hex[c & 0x0F];
    }
    return key;
}

const std::vector<std::string>& PresetMemberKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const auto& m : Members())
            k.emplace_back(m.key);
        return k;
    }();
    return keys;
}

namespace {

// Reads the whole file, refusing what no preset file is: anything but a regular file (a FIFO
// would block, /dev/zero never ends) and anything larger than the limit. The file is opened
// without blocking and checked again once open, in case the name changed in between.
std::string ReadLimitedFile(const std::string& path) {
    // Does not return, although its type is void: the code after each call relies on the exception
    // to stop it.
    auto fail = [&](const std::string& why) -> void {
        throw PresetStoreError("Cannot read the preset file " + path + ": " + why);
    };
    auto check = [&](const struct stat& st) {
        if (S_ISDIR(st.st_mode))
            fail(ErrnoText(EISDIR));
        if (!S_ISREG(st.st_mode))
            fail("it is not a regular file");
        if (st.st_size > static_cast<off_t>(kMaxPresetFileBytes))
            fail("it is larger than " + std::to_string(kMaxPresetFileBytes >> 20) +
                 " MB, which no preset file is");
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        fail(ErrnoText(errno));
    // This check runs before the file is opened, so a device or FIFO found under the name is not
    // even touched.
    check(st);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail(ErrnoText(errno));
    std::string bytes;
    // The descriptor is a plain number that no destructor closes, so an exception from here on has
    // to pass through the handler below, which closes it.
    try {
        if (::fstat(fd, &st) != 0)
            fail(ErrnoText(errno));
        check(st);
        // One byte more than the limit tells a file that grew since fstat.
        bytes.resize(kMaxPresetFileBytes + 1);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
            // A signal can interrupt the read before any data arrives, and the loop then asks
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(ErrnoText(errno));
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (done > kMaxPresetFileBytes)
            fail("it is larger than " + std::to_string(kMaxPresetFileBytes >> 20) +
                 " MB, which no preset file is");
        // Cuts the buffer back to what was read, so that no filler bytes reach the parser.
        bytes.resize(done);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

// Thrown by the parser callback when the document nests deeper than the limit.
struct TooDeep {};

} // namespace

// Parses the decoded text without judging its form. The root has depth 0, so refusing a start at
// depth kMaxPresetNesting allows exactly that many levels. Syntax errors, deep nesting and memory
// running out while parsing are turned into PresetStoreError with the path in the message.
ordered_json ReadPresetDocument(const std::string& path) {
    const std::string text = DecodeText(ReadLimitedFile(path));
    // The parser itself keeps its own stack, but copying, writing and destroying a document
    // recurse once per level: the depth is limited while parsing, before any of that happens.
    const ordered_json::parser_callback_t limitDepth =
        [](int depth, ordered_json::parse_event_t event, ordered_json&) {
            if ((event == ordered_json::parse_event_t::object_start ||
                 event == ordered_json::parse_event_t::array_start) &&
                depth >= kMaxPresetNesting)
                throw TooDeep{};
            // Returning true keeps the value; false would silently drop it from the document.
            return true;
        };
    try {
        return ordered_json::parse(text, limitDepth);
    } catch (const ordered_json::exception& e) {
        throw PresetStoreError("The preset file " + path + " is not valid JSON: " + e.what());
    } catch (const TooDeep&) {
        throw PresetStoreError("The preset file " + path +
                               " is not a preset file: its values are nested more than " +
                               std::to_string(kMaxPresetNesting) + " levels deep");
    } catch (const std::bad_alloc&) {
        throw PresetStoreError("The preset file " + path + " is too large to be read");
    }
}

// Adds the checks of form that the rest of the store builds on: an object as root and a "list"
// array that holds nothing but objects. The keys inside a preset are not looked at, and elements
// are counted from 1 in the message.
ordered_json ReadPresetFile(const std::string& path) {
    ordered_json doc = ReadPresetDocument(path);
    if (!doc.is_object())
        throw PresetStoreError("The preset file " + path + " is not a preset file: its root is " +
                               std::string(TypeName(doc)) + ", not an object");
    const auto list = doc.find("list");
    if (list == doc.end() || !list->is_array())
        throw PresetStoreError("The preset file " + path +
                               " is not a preset file: it has no \"list\" array");
    for (size_t i = 0; i < list->size(); ++i) {
        if (!(*list)[i].is_object())
            throw PresetStoreError("The preset file " + path + " is not a preset file: element " +
                                   std::to_string(i + 1) + " of \"list\" is " +
                                   TypeName((*list)[i]) + ", not an object");
    }
    return doc;
}

void WritePresetFile(const std::string& path, const ordered_json& doc) {
    // The three leading bytes are the UTF-8 byte-order mark, which DecodeText removes again on
    // reading. Invalid UTF-8 in a setting is replaced, since the default error handler would
    // throw.
    const std::string text =
        "\xEF\xBB\xBF" + doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";

    // Write beside the target and rename over it, so the file is always either the old or the
    // new document, never a truncated one.
    std::string tmpl = FolderOf(path) + "/.setting.json.XXXXXX";
    // mkstemp writes the chosen name over the X characters, so it needs a writable copy that ends
    // in a zero byte. The name lies in the target's folder because rename cannot cross file
    // systems.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        const int err = errno;
        throw PresetStoreError("Cannot write the preset file " + path + ": " + ErrnoText(err));
    }
    const std::string tmpPath(name.data());
    // The error number is handed over as an argument, so it is read before close and unlink can
    // change errno. Removing the temporary file leaves the folder as it was.
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmpPath.c_str());
        throw PresetStoreError("Cannot write the preset file " + path + ": " + ErrnoText(err));
    };

    // Keep the mode of the file being replaced; a new file gets the usual mode for new files.
    struct stat st {};
    mode_t mode;
    // mkstemp creates its file for the owner alone, so the mode has to be set explicitly or the
    // rename would narrow the access to the presets.
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // a new file the mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        fail(errno);

    size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than offered, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on the disk before the rename. Otherwise a crash could leave the preset
    // name pointing at an empty or partial file.
    if (::fsync(fd) != 0)
        fail(errno);
    // Some file systems report a failed write only on closing, so the result counts. `fail` is not
    // used here because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpPath.c_str());
        throw PresetStoreError("Cannot write the preset file " + path + ": " + ErrnoText(err));
    }
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpPath.c_str());
        throw PresetStoreError("Cannot write the preset file " + path + ": " + ErrnoText(err));
    }
}

// -------------------------------------------------------------------------------------------------

PresetStore::PresetStore(std::string path, bool readOnly)
    : m_path(std::move(path)), m_readOnly(readOnly) {}

// Does nothing on an open store, which lets the other methods call it freely. The first call also
// changes `settings`: an existing file applies its default preset, while a new file is given the
// current settings as the default preset.
void PresetStore::OpenPresetStore(ConversionSettings& settings) {
    if (m_open)
        return;
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        ordered_json doc = ReadPresetFile(m_path); // throws; the store stays closed
        m_doc = std::move(doc);
        // This has to come before LoadFileSetting, which calls this method again and would
        // otherwise read the file once more without end.
        m_open = true;
        settings.FDefautTempleteKey = ReadText(Member(m_doc, "defaultkey"));
        // The result is not needed: when the default key matches no preset, the settings simply
        // stay as they are.
        LoadFileSetting(settings, settings.FDefautTempleteKey);
    } else {
        // Only a file that does not exist is created, and only by a store that may write. Other
        // failures, such as a folder without access, are reported and not covered by a new file.
        if (errno != ENOENT || m_readOnly) {
            const int err = errno;
            throw PresetStoreError("Cannot read the preset file " + m_path + ": " + ErrnoText(err));
        }
        ordered_json doc = ordered_json::object();
        doc["filelist"] = ordered_json::array();
        doc["list"] = ordered_json::array();
        WritePresetFile(m_path, doc); // throws; the store stays closed
        m_doc = std::move(doc);
        // SaveFileSetting opens the store when it is closed and WriteFile skips a closed one, so
        // the flag is set before the first preset is saved.
        m_open = true;
        settings.FDefautTempleteKey = kDefaultPresetKey;
        SaveFileSetting(settings, kDefaultPresetKey, kDefaultPresetName);
    }
}

// Returns the first preset whose key matches, ignoring ASCII case, or null. The pointer leads into
// m_doc and holds only until the list or the root object changes.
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

// The result belongs to the store's document, so a caller should use it before the next save, load
// or deletion.
const ordered_json* PresetStore::FindFileExtJsonNode(ConversionSettings& settings,
                                                     const std::string& key) {
    OpenPresetStore(settings);
    return findPreset(key);
}

// An unknown key returns false before anything is changed or written. A known one also becomes the
// default preset, so loading writes the file unless the store is read-only.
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
            // Saturating comes first because the clamp functions take an int. They also get the
            // settings, which frameSizeCombo needs for the number of custom sizes.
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

// Overwrites the preset with this key or appends a new one, and makes it the default. Members that
// the table does not know stay in an existing preset, since only the listed keys are assigned.
void PresetStore::SaveFileSetting(const ConversionSettings& settings, const std::string& key,
                                  const std::string& name) {
    if (!m_open) {
        // Saving needs the document; opening may load the default preset into a copy only.
        ConversionSettings scratch = settings;
        OpenPresetStore(scratch);
    }
    m_doc["defaultkey"] = key;
    // The lookup has to follow the line above: ordered_json keeps its members in a vector, so
    // adding "defaultkey" could move the list and leave an earlier pointer dangling.
    ordered_json* preset = findPreset(key);
    if (!preset) {
        auto& list = m_doc["list"];
        if (!list.is_array())
            list = ordered_json::array();
        list.push_back(ordered_json::object());
        preset = &list.back();
    }
    ordered_json& p = *preset;
    // The key is written even when the preset was found, so it takes on the letter case of the
    // caller.
    p["key"] = key;
    p["tempname"] = name;
    // The counterpart of the loop in LoadFileSetting: a new MemberKind needs a case in both, or
    // its members would be skipped on one side.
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

// Reports failure by its return value, with the text in m_lastError. A key that is not in the list
// is no failure: the file is written again and the result is true. The "defaultkey" entry is left
// alone, even when it names the deleted preset.
bool PresetStore::DeleteSetting(ConversionSettings& settings, const std::string& key) {
    try {
        OpenPresetStore(settings);
        auto it = m_doc.find("list");
        if (it != m_doc.end() && it->is_array()) {
            const std::string wanted = LowerAscii(key);
            for (size_t i = 0; i < it->size(); ++i) {
                const auto& element = (*it)[i];
                if (element.is_object() && LowerAscii(ReadText(Member(element, "key"))) == wanted) {
                    // Erasing shifts the later elements down, so the loop stops here and does not
                    // go on with stale indexes. A second preset with the same key would stay.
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

// A read-only store skips the write without an error, so its changes last only as long as the
// object does.
void PresetStore::WriteFile() {
    if (!m_open || m_readOnly)
        return;
    WritePresetFile(m_path, m_doc);
}

} // namespace mc
