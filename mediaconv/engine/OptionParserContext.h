#pragma once
// Inside the option parser (not for other users): the option table's row type, the state of one
// parse, and the pieces the parser's files share.
//
//   OptionParser.cpp         splitting a text into uses of options, the dispatch of one option
//   OptionTable.cpp          the program options: what each takes and which field it fills
//   OptionLibraryRouting.cpp options of the FFmpeg libraries (codec, format, scaler, resampler),
//                            with the refusal of settings that write files besides the output
//   OptionTarget.cpp         -target
//   OptionChecks.cpp         the checks once the whole text is read (codecs, values, formats)

#include "OptionParser.h"
#include "TaskOptions.h"

#include <climits>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace mc::engine::optparse {

// Stream kinds an option is meant for, as bits (bit k is StreamKind k; data is bit 3).
enum : unsigned { kV = 1, kA = 2, kS = 4, kD = 8, kMedia = kV | kA | kS };

// Where a program option applies and how it is written.
enum : unsigned {
    In = 1,       // input files
    Out = 2,      // output files
    Spec = 4,     // takes a stream specifier ("-b:v"): it selects the fields' stream kinds
    OwnSpec = 8,  // takes a stream specifier that the row's code reads itself (-b, -q ...)
    Bool = 16,    // -noname gives it the value 0
    Ignored = 32, // accepted, has no effect in this program (a note says so)
    Unsupported = 64,
    WritesFiles = 128, // refused: it would write files other than the output
};

// The value an option takes, and how it is read.
enum class ValueType {
    Switch,        // no value: "-name" is 1, "-noname" 0
    Time,          // a time or duration ("12.5", "01:02.5"), within 100 hours either way
    Integer,       // a whole number within the row's range (SI suffixes allowed: "2M")
    Number,        // a number within the row's range
    Rate,          // a frame rate ("25", "30000/1001", "ntsc"), at most 1000 fps
    Size,          // a frame size ("640x360", "vga")
    Ratio,         // an aspect ratio ("16:9", "1.7778")
    Text,          // any text
    Format,        // a muxer (output) or demuxer (input) name
    PixelFormat,   // a pixel format name, optionally with a leading '+'
    SampleFormat,  // a sample format name
    ChannelLayout, // a channel layout ("stereo", "5.1")
    Graph,         // a filter graph, checked by the filter-graph guard
    SyncMode,      // cfr, vfr, passthrough, drop or auto (-vsync also takes -1 ... 2)
    Custom,        // read by the row's own code
};

// Two int fields filled together (width and height, numerator and denominator).
template <class S> struct IntPair {
    int S::*first;
    int S::*second;
};
// A text field per stream kind of the whole spec (the video and audio filter graphs).
template <class S> struct TextPerKind { std::string S::*field[3]; };

// The field an option fills on the input spec.
using InField =
    std::variant<std::monostate, int64_t InputSpec::*, int InputSpec::*, double InputSpec::*,
                 bool InputSpec::*, std::string InputSpec::*, IntPair<InputSpec>,
                 std::string (InputSpec::*)[3], bool (InputSpec::*)[3]>;
// The field an option fills on the output spec: of the file, or of each selected stream kind.
using OutField =
    std::variant<std::monostate, int64_t OutputSpec::*, int OutputSpec::*, double OutputSpec::*,
                 bool OutputSpec::*, std::string OutputSpec::*, IntPair<OutputSpec>,
                 TextPerKind<OutputSpec>, int64_t StreamSpec::*, int StreamSpec::*,
                 double StreamSpec::*, bool StreamSpec::*, std::string StreamSpec::*>;

// One use of an option, as the code of a row sees it.
struct Invocation {
    std::string shown;      // "-b:v", as typed, for messages
    std::string spec;       // stream specifier as typed (or the spelling's kind), empty when none
    unsigned mask = kMedia; // stream kinds the specifier selects (kMedia when none)
    std::string value;      // "1"/"0" for switches
};

struct Context;
using Code = bool (*)(Context&, const Invocation&);

// Another spelling of an option: "-vcodec" is "-c:v". A spelling with a kind takes no stream
// specifier; `sides` (In/Out), when not 0, narrows where it applies.
struct Spelling {
    const char* name;
    const char* kind = nullptr;
    unsigned sides = 0;
};

// One row of the program option table.
struct OptionDef {
    const char* name = nullptr;
    unsigned flags = 0;
    ValueType type = ValueType::Text;
    const char* help = "";
    unsigned kinds = kMedia | kD; // the stream kinds its fields belong to
    InField in;
    OutField out;
    double lo = INT_MIN, hi = INT_MAX; // range of Integer and Number values
    std::vector<Spelling> spellings;
    Code code = nullptr; // for Custom rows

    bool takesValue() const { return type != ValueType::Switch; }

    OptionDef& inField(InField f) {
        in = f;
        return *this;
    }
    OptionDef& outField(OutField f) {
        out = f;
        return *this;
    }
    OptionDef& forKinds(unsigned k) {
        kinds = k;
        return *this;
    }
    OptionDef& range(double low, double high) {
        lo = low;
        hi = high;
        return *this;
    }
    OptionDef& alsoSpelled(std::vector<Spelling> s) {
        spellings = std::move(s);
        return *this;
    }
    OptionDef& withCode(Code c) {
        code = c;
        return *this;
    }
};

// The program options (OptionTable.cpp).
const std::vector<OptionDef>& ProgramOptions();

// A name looked up in the table: the row, and the spelling used (null for the row's own name).
struct FoundOption {
    const OptionDef* def = nullptr;
    const Spelling* spelling = nullptr;
    explicit operator bool() const { return def != nullptr; }
};
FoundOption FindProgramOption(const std::string& name);

// A codec option as given, for the value checks once the encoders are known.
struct CodecRecord {
    std::string key; // name without specifier, prefix resolved
    std::string value;
    std::string shown;
    unsigned kinds; // stream kinds it was set for
};

// The state of one parse.
struct Context {
    bool output = false;
    InputSpec* in = nullptr;
    OutputSpec* out = nullptr;
    SourceFacts src;
    std::string err;

    std::string codecName[3];             // -c per kind, as given (resolved at the end)
    std::string codecShown[3];            // the option that set it
    std::set<std::string> givenCodecKeys; // "b:v", as the user typed them (for -target)
    std::vector<CodecRecord> codecRecords;
    bool inTarget = false;

    std::vector<std::string>& notes() { return output ? out->notes : in->notes; }
    OptionList& formatOptions() { return output ? out->muxerOptions : in->formatOptions; }
    OptionList& codecOptions(int k) {
        return output ? out->streams[k].encoderOptions : in->decoderOptions[k];
    }

    bool fail(const std::string& message) {
        err = message;
        return false;
    }
    bool badValue(const Invocation& inv, const std::string& detail) {
        return fail("Invalid value '" + inv.value + "' for option '" + inv.shown + "'" +
                    (detail.empty() ? std::string() : ": " + detail));
    }
};

// Sets `key` in `list`, replacing an earlier setting.
void SetOption(OptionList& list, const std::string& key, const std::string& value);

// Stream kinds selected by a specifier; false when this program cannot tell which stream it
// means (it knows one output stream per kind).
bool ParseSpecifier(const std::string& spec, unsigned& mask);

// Applies one option as typed (without the leading '-'); `value` is null when none follows.
bool ApplyOption(Context& c, const std::string& typed, const std::string* value);

// A number as the ffmpeg program reads numeric options (SI suffixes allowed), within limits.
bool ParseNumber(Context& c, const Invocation& inv, double lo, double hi, bool integer,
                 double& out);

// A library option (OptionLibraryRouting.cpp). Returns false with c.err on error; `found`
// tells whether any library knows the name.
bool ApplyLibraryOption(Context& c, const std::string& typed, const std::string& name,
                        unsigned specMask, const std::string& value, bool& found);
// True when a codec option named `codecName` or a format option named `formatName` exists.
bool IsCodecOrFormatOption(const std::string& codecName, const std::string& formatName);
// True when the libraries know the option as typed (with a/v/s prefixed codec options).
bool IsKnownLibraryOption(const std::string& typed, const std::string& name);
// A codec or format option given by a program option (-b, -profile) or by -target.
bool ApplyCodecOption(Context& c, const std::string& typed, const std::string& value);

// -target (OptionTarget.cpp).
bool ApplyTarget(Context& c, const Invocation& inv);

// The checks once the whole text is read (OptionChecks.cpp).
bool FinishOptions(Context& c);

} // namespace mc::engine::optparse
