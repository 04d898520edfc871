// The option parser: an option text split into uses of options, each looked up in the program
// option table (OptionTable.cpp) or handed to the FFmpeg libraries (OptionLibraryRouting.cpp),
// read by the value type of its row and stored in the field the row names.

#include "OptionParserContext.h"

#include "FilterGraphGuard.h"
#include "OptionText.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/eval.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cctype>
#include <cmath>

namespace mc::engine {

namespace optparse {

namespace {

// Times beyond this are refused: far longer than any source, and an offset this large already
// asks for millions of repeated frames.
constexpr int64_t kMaxTimeUs = int64_t(100) * 3600 * 1000000;
// Frame rates above this are refused: the millisecond time stamps of Matroska, WebM and FLV
// cannot tell the frames apart, and a rate far above the source's only repeats frames.
constexpr int kMaxFrameRate = 1000;

// A value read by its type, in every form a field may want.
struct Value {
    // readValue fills just the members its type needs, and put picks a member by the type of the
    // destination field, so the two must agree. A Time row sets whole and text alone, and stored
    // in a double field it would give 0.
    int64_t whole = 0;         // times, whole numbers, switches (1/0)
    double number = 0;         // numbers, switches
    int first = 0, second = 0; // sizes, rates, ratios
    std::string text;          // texts and names
};

// Lower-cases the value before comparing, so "CFR" and "cfr" are the same. On failure `mode` keeps
// what it had, and c.err is set by the helper that refused the value.
bool readSyncMode(Context& c, const Invocation& inv, std::string& mode) {
    static const char* const modes[] = {"cfr", "vfr", "passthrough", "drop", "auto"};
    std::string v = inv.value;
    for (auto& ch : v)
        ch = char(tolower(static_cast<unsigned char>(ch)));
    bool ok = false;
    for (const char* m : modes)
        ok = ok || v == m;
    // The test is on the option text as typed, so a number given to any other spelling ends in the
    // list of accepted names below.
    if (!ok && inv.shown == "-vsync") {
        // The old numeric form of -vsync: -1 auto, 0 passthrough, 1 cfr, 2 vfr.
        double n = 0;
        if (!ParseNumber(c, inv, -1, 2, true, n))
            return false;
        // The index is the number plus one: "1" gives byNumber[2], which is "cfr". ParseNumber has
        // already limited n to whole numbers from -1 to 2, so the index stays within 0 to 3; a
        // wider range there would need more entries here.
        static const char* const byNumber[] = {"auto", "passthrough", "cfr", "vfr"};
        v = byNumber[int(n) + 1];
        c.notes().push_back("Passing a number to -vsync is deprecated, use -fps_mode " + v);
        ok = true;
    }
    if (!ok)
        return c.badValue(inv, "use cfr, vfr, passthrough, drop or auto");
    // The word "auto" is not passed on: the field gets an empty text for it, also when it came
    // from the number -1.
    mode = v == "auto" ? std::string() : v;
    return true;
}

// Reads the value of `inv` by the row's type into `v`; false with c.err when it does not parse.
bool readValue(Context& c, const OptionDef& d, const Invocation& inv, Value& v) {
    const std::string& s = inv.value;
    // Set for every type, so the cases that only check a name (format, pixel format, sample
    // format, channel layout) store the text exactly as it was typed.
    v.text = s;
    switch (d.type) {
    case ValueType::Switch:
        // Only the exact text "0" is off. Options without an argument arrive here with the "1" or
        // "0" that applyProgramOption puts in place of a value.
        v.whole = s != "0";
        v.number = double(v.whole);
        return true;
    case ValueType::Time: {
        int64_t us = 0;
        // The last argument asks for a duration in place of a calendar date, in microseconds:
        // "00:01:30" gives 90000000. A leading minus is allowed, which is why both signs are
        // limited below.
        if (av_parse_time(&us, s.c_str(), 1) < 0)
            return c.badValue(inv, "not a time or duration");
        // The limit itself is accepted: "100:00:00" is 360000000000 and passes, one microsecond
        // more does not.
        if (us > kMaxTimeUs || us < -kMaxTimeUs)
            return c.badValue(inv, "more than 100 hours");
        v.whole = us;
        return true;
    }
    case ValueType::Integer:
    case ValueType::Number:
        if (!ParseNumber(c, inv, d.lo, d.hi, d.type == ValueType::Integer, v.number))
            return false;
        // Lets a Number row feed a whole-number field too, cutting the fraction off towards zero
        // (2.7 becomes 2). The cast is defined only for values that fit int64_t, so the row's
        // bounds have to stay inside that range.
        v.whole = int64_t(v.number);
        return true;
    case ValueType::Rate: {
        AVRational r{};
        if (av_parse_video_rate(&r, s.c_str()) < 0 || r.num <= 0 || r.den <= 0)
            return c.badValue(inv, "not a frame rate");
        // Compares by multiplying, so no precision is lost in a division: 30000/1001 passes
        // because 30000 is not above 1001000, while 1001/1 is refused. The 64-bit product keeps a
        // large denominator from overflowing int.
        if (int64_t(r.num) > int64_t(kMaxFrameRate) * r.den)
            return c.badValue(inv, "more than " + std::to_string(kMaxFrameRate) +
                                       " frames per second, which the output formats cannot "
                                       "store");
        v.first = r.num;
        v.second = r.den;
        return true;
    }
    case ValueType::Size:
        // Takes "1280x720" as well as names such as "hd720". The width goes to `first` and the
        // height to `second`, so a row's pair of fields must be in that order.
        if (av_parse_video_size(&v.first, &v.second, s.c_str()) < 0)
            return c.badValue(inv, "not a frame size");
        return true;
    case ValueType::Ratio: {
        AVRational q{};
        // Both parts are reduced to at most 255, so "1920:1080" is stored as 16 and 9.
        // av_parse_ratio itself accepts zero, negative and infinite ratios, hence the tests on
        // both parts.
        if (av_parse_ratio(&q, s.c_str(), 255, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0)
            return c.badValue(inv, "not an aspect ratio");
        v.first = q.num;
        v.second = q.den;
        return true;
    }
    case ValueType::Format:
        // Muxers and demuxers are separate lists in FFmpeg, so the same name may be valid on one
        // side and unknown on the other. Without a file name or MIME type, the short name alone
        // decides here.
        if (c.output && !av_guess_format(s.c_str(), nullptr, nullptr))
            return c.badValue(inv, "no such output format");
        if (!c.output && !av_find_input_format(s.c_str()))
            return c.badValue(inv, "no such input format");
        return true;
    case ValueType::PixelFormat: {
        // A leading '+' asks to keep the format through the filters; the name follows.
        const std::string name = !s.empty() && s[0] == '+' ? s.substr(1) : s;
        // A lone "+" or an empty value names no format and is accepted. The '+' is dropped for the
        // lookup only: "+yuv420p" is checked as "yuv420p" but stored with its sign.
        if (!name.empty() && av_get_pix_fmt(name.c_str()) == AV_PIX_FMT_NONE)
            return c.badValue(inv, "unknown pixel format");
        return true;
    }
    case ValueType::SampleFormat:
        if (av_get_sample_fmt(s.c_str()) == AV_SAMPLE_FMT_NONE)
            return c.badValue(inv, "unknown sample format");
        return true;
    case ValueType::ChannelLayout: {
        AVChannelLayout layout{};
        const int ret = av_channel_layout_from_string(&layout, s.c_str());
        // The layout serves only as a check, and is released before the result is looked at so
        // that success and failure share one cleanup. Starting from a zeroed layout is what makes
        // this valid after a failed parse.
        av_channel_layout_uninit(&layout);
        if (ret < 0)
            return c.badValue(inv, "unknown channel layout");
        return true;
    }
    case ValueType::Graph: {
        std::string guarded, err;
        if (!GuardFilterGraph(s, guarded, err))
            return c.fail("Option '" + inv.shown + "': " + err);
        return true;
    }
    case ValueType::SyncMode:
        // Overwrites the raw text with the normalised mode name, which is what put then stores.
        return readSyncMode(c, inv, v.text);
    // Custom rows do not get this far, because useOption hands them to their own code first; the
    // label just completes the switch.
    case ValueType::Text:
    case ValueType::Custom:
        return true;
    }
    return true;
}

// Storing a value into the field a row names. Fields of the whole spec are set when the option
// selects any of the field's kinds; per-kind fields for each selected kind.
template <class Spec> bool put(Spec&, std::monostate, unsigned, const Value&) {
    // The row has no field on this side. False is not an error here: useOption turns it into a
    // note and parsing goes on.
    return false;
}
template <class Spec> bool put(Spec& s, int64_t Spec::*f, unsigned kinds, const Value& v) {
    // No kind is left when the typed specifier and the row's kinds have nothing in common. Nothing
    // is stored then, yet the result is true, so no note appears either. The overloads below
    // follow the same rule.
    if (kinds)
        s.*f = v.whole;
    return true;
}
// Narrows to int without a check, so the bounds of a row that names an int field must fit int.
template <class Spec> bool put(Spec& s, int Spec::*f, unsigned kinds, const Value& v) {
    if (kinds)
        s.*f = int(v.whole);
    return true;
}
template <class Spec> bool put(Spec& s, double Spec::*f, unsigned kinds, const Value& v) {
    if (kinds)
        s.*f = v.number;
    return true;
}
template <class Spec> bool put(Spec& s, bool Spec::*f, unsigned kinds, const Value& v) {
    if (kinds)
        s.*f = v.whole != 0;
    return true;
}
template <class Spec> bool put(Spec& s, std::string Spec::*f, unsigned kinds, const Value& v) {
    if (kinds)
        s.*f = v.text;
    return true;
}
template <class Spec> bool put(Spec& s, IntPair<Spec> f, unsigned kinds, const Value& v) {
    // Both halves are written together, so a later size or ratio replaces the earlier one as a
    // whole.
    if (kinds) {
        s.*f.first = v.first;
        s.*f.second = v.second;
    }
    return true;
}
// A row may leave the field of some kind null; that kind is passed over silently even when it is
// selected.
template <class Spec> bool put(Spec& s, TextPerKind<Spec> f, unsigned kinds, const Value& v) {
    for (int k = 0; k < 3; ++k)
        if ((kinds & (1u << k)) && f.field[k])
            s.*f.field[k] = v.text;
    return true;
}
// Bit k of the mask and element k of the array stand for the same stream kind, here and in the
// other per-kind overloads.
bool put(InputSpec& s, std::string (InputSpec::*f)[3], unsigned kinds, const Value& v) {
    for (int k = 0; k < 3; ++k)
        if (kinds & (1u << k))
            (s.*f)[k] = v.text;
    return true;
}
bool put(InputSpec& s, bool (InputSpec::*f)[3], unsigned kinds, const Value& v) {
    for (int k = 0; k < 3; ++k)
        if (kinds & (1u << k))
            (s.*f)[k] = v.whole != 0;
    return true;
}
template <class T> bool put(OutputSpec& s, T StreamSpec::*f, unsigned kinds, const Value& v) {
    for (int k = 0; k < 3; ++k)
        if (kinds & (1u << k)) {
            StreamSpec& stream = s.streams[k];
            // The choice must be made at compile time: with a plain `if`, the branches for other
            // types would also have to compile, and a std::string cannot be built from an int64_t.
            if constexpr (std::is_same_v<T, std::string>)
                stream.*f = v.text;
            else if constexpr (std::is_same_v<T, bool>)
                stream.*f = v.whole != 0;
            else if constexpr (std::is_same_v<T, double>)
                stream.*f = v.number;
            else
                stream.*f = T(v.whole);
        }
    return true;
}

// A program option with its value: read by type and stored, or given to the row's code.
bool useOption(Context& c, const OptionDef& d, const Invocation& inv) {
    // Custom code gets the untouched invocation, so it has to read the value and combine the mask
    // with the kinds by itself.
    if (d.type == ValueType::Custom)
        return d.code(c, inv);
    Value v;
    if (!readValue(c, d, inv, v))
        return false;
    // Narrows what the user selected to what the row can set: ":a" on a row for video and audio
    // leaves audio only.
    const unsigned kinds = inv.mask & d.kinds;
    // The variant's alternative selects the put overload, so a new field type in the option table
    // does not compile until it has a matching put. Only the spec of the current side is
    // dereferenced; the other pointer is not set by ParseInput or ParseOutput.
    const bool stored = c.output
                            ? std::visit([&](auto f) { return put(*c.out, f, kinds, v); }, d.out)
                            : std::visit([&](auto f) { return put(*c.in, f, kinds, v); }, d.in);
    if (!stored)
        c.notes().push_back("Option '" + inv.shown + "' has no effect on an " +
                            (c.output ? "output" : "input") + " here");
    return true;
}

// -noXXX switches a boolean program option off, but only when no library option has that name.
FoundOption negatedOption(const std::string& name, const std::string& formatName) {
    // At least one character must follow "no", so the bare word "no" is not a negation.
    if (name.size() <= 2 || name.compare(0, 2, "no") != 0)
        return {};
    const FoundOption b = FindProgramOption(name.substr(2));
    if (!b || !(b.def->flags & Bool) || IsCodecOrFormatOption(name, formatName))
        return {};
    return b;
}

// Checks that the option may be used at all before looking at its specifier and value, so the
// first message names the most basic obstacle. `value` may be null when the option takes none or
// was the last argument.
bool applyProgramOption(Context& c, const FoundOption& found, bool negated,
                        const std::string& typed, const std::string* value) {
    const OptionDef& d = *found.def;
    const Spelling* spelling = found.spelling;
    const std::string shown = "-" + typed;
    const size_t colon = typed.find(':');
    const bool hasSpec = colon != std::string::npos;
    const std::string spec = hasSpec ? typed.substr(colon + 1) : std::string();
    // Sides given by the spelling replace those of the row, so an alias can be valid for outputs
    // only while its row serves both.
    const unsigned sides = spelling && spelling->sides ? spelling->sides : d.flags & (In | Out);
    if (d.flags & Unsupported)
        return c.fail("Option '" + shown + "' is not supported by this converter");
    if (d.flags & WritesFiles)
        return c.fail("Option '" + shown +
                      "' is refused: it makes the converter write files other than the output");
    if (!(sides & (c.output ? Out : In)))
        return c.fail("Option '" + shown + "' cannot be applied to an " +
                      (c.output ? "output" : "input") + " file (it is an " +
                      (c.output ? "input" : "output") + " option)");
    const bool fixedKind = spelling && spelling->kind;
    // A spelling that already fixes the stream kind cannot be given a second one, even if its row
    // accepts specifiers.
    if (hasSpec && (fixedKind || !(d.flags & (Spec | OwnSpec))))
        return c.fail("Option '" + shown + "' takes no stream specifier");
    Invocation inv;
    inv.shown = shown;
    inv.spec = fixedKind ? spelling->kind : spec;
    if (!inv.spec.empty() && !ParseSpecifier(inv.spec, inv.mask))
        return c.fail("Invalid stream specifier '" + spec + "' in option '" + shown +
                      "' (use v, a or s)");
    // The negated form takes no argument, whatever the row says; parseArgs decides the same way
    // and leaves the next word alone.
    if (d.takesValue() && !negated) {
        if (!value)
            return c.fail("Missing argument for option '" + shown + "'");
        inv.value = *value;
    } else {
        inv.value = negated ? "0" : "1";
    }
    // Comes after the checks above, so an ignored option with a missing argument or a bad
    // specifier is still an error, and its argument has already been consumed.
    if (d.flags & Ignored) {
        c.notes().push_back("Option '" + shown + "' has no effect in this program");
        return true;
    }
    return useOption(c, d, inv);
}

// Whether a word is an option or a value is decided here alone, so the lookups must follow the
// order ApplyOption uses. A mismatch would take an option for a value, or the reverse, and shift
// every word after it.
bool parseArgs(Context& c, const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-')
            return c.fail("Unexpected argument '" + a + "': not an option");
        const std::string typed = a.substr(1);
        // Does it take a value? Program options say so; library options always do.
        const std::string name = typed.substr(0, typed.find(':'));
        bool takesValue = true;
        if (const FoundOption po = FindProgramOption(name))
            takesValue = po.def->takesValue();
        else if (negatedOption(name, typed))
            takesValue = false;
        const std::string* value = nullptr;
        // The next word is taken even if it starts with '-', so "-ss -5" passes "-5" as the time.
        // At the end of the list `value` stays null and ApplyOption reports the missing argument.
        if (takesValue && i + 1 < args.size())
            value = &args[++i];
        if (!ApplyOption(c, typed, value))
            return false;
    }
    // Runs once, after every option was applied without error, and also for an empty list.
    return FinishOptions(c);
}

} // namespace

// Replaces in place, so a key appears once and keeps its first position: a=1, b=2 followed by a=3
// gives a=3, b=2.
void SetOption(OptionList& list, const std::string& key, const std::string& value) {
    for (auto& kv : list)
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    list.emplace_back(key, value);
}

bool ParseSpecifier(const std::string& spec, unsigned& mask) {
    std::string s = spec;
    // Only index 0 is dropped: "v:0" becomes "v", while "v:1" stays as it is and fails below. On
    // failure `mask` is left unchanged.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ":0") == 0)
        s.resize(s.size() - 2);
    if (s == "v" || s == "V")
        mask = kV;
    else if (s == "a")
        mask = kA;
    else if (s == "s")
        mask = kS;
    else if (s == "d" || s == "t")
        mask = kD;
    else
        return false;
    return true;
}

bool ParseNumber(Context& c, const Invocation& inv, double lo, double hi, bool integer,
                 double& out) {
    char* tail = nullptr;
    // av_strtod understands unit suffixes, so "128k" gives 128000, and "1.5k" passes as the whole
    // number 1500. The tail must be empty, which refuses "12x"; an empty value needs its own test
    // because it would otherwise read as 0.
    double d = av_strtod(inv.value.c_str(), &tail);
    if (inv.value.empty() || (tail && *tail))
        return c.badValue(inv, "a number is expected");
    // Both bounds belong to the range. `out` is written only after every check has passed.
    if (d < lo || d > hi)
        return c.badValue(inv, "out of range");
    if (integer && std::floor(d) != d)
        return c.badValue(inv, "a whole number is expected");
    out = d;
    return true;
}

// Program options come first, then their -no forms, then the libraries, so a table row hides a
// library option of the same name.
bool ApplyOption(Context& c, const std::string& typed, const std::string* value) {
    const size_t colon = typed.find(':');
    const std::string name = typed.substr(0, colon);
    if (name.empty())
        return c.fail("Unrecognized option '-" + typed + "'");
    if (const FoundOption po = FindProgramOption(name))
        return applyProgramOption(c, po, false, typed, value);
    if (const FoundOption po = negatedOption(name, name))
        return applyProgramOption(c, po, true, typed, value);

    const std::string shown = "-" + typed;
    unsigned mask = kMedia;
    if (colon != std::string::npos) {
        const std::string spec = typed.substr(colon + 1);
        if (!ParseSpecifier(spec, mask))
            return c.fail("Invalid stream specifier '" + spec + "' in option '" + shown +
                          "' (use v, a or s)");
    }
    // Not a program option: an option of one of the libraries, which always takes a value.
    if (!value) {
        // Both outcomes fail; the lookup only decides whether the user is told that an argument is
        // missing or that the option is unknown.
        if (IsKnownLibraryOption(typed, name))
            return c.fail("Missing argument for option '" + shown + "'");
    } else {
        bool found = false;
        // False means the option was recognised but refused, with c.err already set. An unknown
        // name returns true with `found` still false and falls through to the last error.
        if (!ApplyLibraryOption(c, typed, name, mask, *value, found))
            return false;
        if (found) {
            // Recorded as typed, with any specifier, and only while c.inTarget is off.
            if (!c.inTarget)
                c.givenCodecKeys.insert(typed);
            return true;
        }
    }
    return c.fail("Unrecognized option '" + shown + "'");
}

} // namespace optparse

using namespace optparse;

bool OptionParser::ParseInput(const std::string& fileName, const std::vector<std::string>& args,
                              InputSpec& out, std::string& err) {
    // Nothing from an earlier parse survives. The context writes straight into `out`, so after a
    // failure it holds the options applied before the error and should not be used.
    out = InputSpec{};
    out.fileName = fileName;
    Context c;
    c.output = false;
    c.in = &out;
    if (!parseArgs(c, args)) {
        err = c.err;
        return false;
    }
    err.clear();
    return true;
}

bool OptionParser::ParseOutput(const std::string& fileName, const std::vector<std::string>& args,
                               const SourceFacts& src, OutputSpec& out, std::string& err) {
    out = OutputSpec{};
    out.fileName = fileName;
    Context c;
    c.output = true;
    c.out = &out;
    // Has to be set before parseArgs, since options are applied as they are read.
    c.src = src;
    if (!parseArgs(c, args)) {
        err = c.err;
        return false;
    }
    err.clear();
    return true;
}

std::vector<std::string> OptionParser::ProgramOptionNames(bool output) {
    std::vector<std::string> names;
    const unsigned side = output ? Out : In;
    for (const OptionDef& d : ProgramOptions()) {
        // applyProgramOption refuses these rows in every case. Ignored rows stay in the list,
        // because they are accepted with a note.
        if (d.flags & (Unsupported | WritesFiles))
            continue;
        if (d.flags & side)
            names.push_back(d.name);
        // Spellings are tested apart from their row, with the same fallback as in
        // applyProgramOption, so an alias can be listed for a side where the row's own name is
        // not.
        for (const Spelling& s : d.spellings)
            if ((s.sides ? s.sides : d.flags) & side)
                names.push_back(s.name);
    }
    return names;
}

bool ParseInputOptions(const std::string& fileName, const std::string& text, InputSpec& out,
                       std::string& err) {
    return OptionParser::ParseInput(fileName, SplitOptionText(text), out, err);
}

bool ParseOutputOptions(const std::string& fileName, const std::string& text,
                        const SourceFacts& src, OutputSpec& out, std::string& err) {
    return OptionParser::ParseOutput(fileName, SplitOptionText(text), src, out, err);
}

} // namespace mc::engine
