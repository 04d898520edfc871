/*
 * One static option table drives parsing, the mode check and the help text, so a new entry reaches
 * all three. ParseArgs turns raw arguments into option values keyed by long name plus a list of
 * sources, without looking at run modes. CheckOptionsFor then rejects options foreign to the
 * chosen mode, and ParseCount turns a stored text into a bounded number. HelpText joins the table
 * with the usage lines of the registered modes.
 */
#include "CliOptions.h"

#include "CliMode.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace mc::cli {

namespace {
// Bit sets for the table: kRunModes is 1 | 2 = 3 and kPresetModes is 2 | 4 = 6, so one AND with a
// mode's bit tells whether an option applies.
constexpr unsigned kRunModes = kTaskMode | kBatchMode;
constexpr unsigned kPresetModes = kBatchMode | kPrintMode;
} // namespace

const std::vector<OptionDef>& OptionTable() {
    // Built on the first call and kept until the program ends, so the pointers findLong and
    // findShort return into it stay valid.
    static const std::vector<OptionDef> table = {
        {"--output", "-o", "FILE", kTaskMode,
         "convert SOURCE into FILE with the option texts below (one conversion)"},
        {"--overwrite", nullptr, nullptr, kTaskMode,
         "replace FILE when it exists (only once the conversion succeeded or was stopped)"},
        {"--input-options", nullptr, "TEXT", kTaskMode,
         "FFmpeg input options for the source, e.g. \" -ss 5\""},
        {"--output-options", nullptr, "TEXT", kTaskMode,
         "FFmpeg output options, e.g. \" -c:v libx264 -b:a 128k\""},
        {"--output-dir", "-d", "DIR", kRunModes | kPrintMode,
         "write the outputs into the folder DIR (with --output: a FILE without a folder)"},
        {"--presets", "-p", "FILE", kPresetModes,
         "the preset file (default: mediaconv's own setting.json in its data folder)"},
        {"--preset", nullptr, "NAME", kPresetModes,
         "the preset to use, by name or key (default: the file's \"defaultkey\")"},
        {"--print", nullptr, nullptr, kPrintMode,
         "print the options and output name the preset gives every SOURCE, convert nothing"},
        {"--list-presets", nullptr, "FILE", kListMode,
         "print the key and name of every preset in FILE (the default one marked)"},
        {"--recursive", "-r", nullptr, kBatchMode,
         "a SOURCE that is a folder adds the media files under it (hidden ones and links out of\n"
         "it left out), in name order"},
        {"--keep-tree", nullptr, nullptr, kBatchMode,
         "with --output-dir: each output goes into the folder its source had under the given\n"
         "folder (made as needed)"},
        {"--jobs", "-j", "N", kRunModes,
         "run at most N conversions at once (default: one per logical processor)"},
        {"--quiet", "-q", nullptr, kRunModes,
         "no progress and only error messages from the converter"},
        {"--progress", nullptr, "STYLE", kRunModes,
         "progress on standard error: \"text\" (default) or \"json\" (one JSON object a line;\n"
         "converter messages: errors only, unless --log-level says otherwise)"},
        {"--log-level", nullptr, "0-8", kRunModes,
         "converter messages: 0 quiet, 3 errors, 4 warnings (default), 5 info ... 8 trace"},
        {"--help", "-h", nullptr, 0, "show this help and exit"},
        {"--version", "-V", nullptr, 0, "show the version and exit"},
    };
    return table;
}

// Looks up with find, so asking never adds an entry. A switch also yields an empty text; Has tells
// a given switch from an absent one.
std::string CliArgs::Value(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

namespace {

const OptionDef* findLong(const std::string& name) {
    for (const OptionDef& d : OptionTable())
        if (name == d.name)
            return &d;
    return nullptr;
}

// Tests shortName for null first, because long-only options have none. The check of the third
// character accepts just a dash plus one letter.
const OptionDef* findShort(char letter) {
    for (const OptionDef& d : OptionTable())
        if (d.shortName && d.shortName[1] == letter && d.shortName[2] == '\0')
            return &d;
    return nullptr;
}

} // namespace

// Adds to `out` without clearing it, and on failure leaves there what was parsed before the faulty
// argument. Callers should pass a fresh CliArgs and ignore it after false.
bool ParseArgs(const std::vector<std::string>& args, CliArgs& out, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // The + 1 skips the "--" itself; sources gathered before it keep their place in front.
            out.sources.insert(out.sources.end(), args.begin() + long(i) + 1, args.end());
            return true;
        }
        // "-" alone and everything not starting with "-" name sources.
        if (a.size() < 2 || a[0] != '-') {
            out.sources.push_back(a);
            continue;
        }
        // The value of `def`: the attached text when there is one, else the next argument,
        // taken as it stands whatever it looks like.
        auto takeValue = [&](const OptionDef& def, const std::string* attached) {
            // A non-null pointer to an empty text still counts as attached, so "--preset=" stores
            // an empty value instead of taking the next argument.
            if (attached) {
                out.values[def.name] = *attached;
                return true;
            }
            if (i + 1 < args.size()) {
                // `i` is captured by reference: advancing it here keeps the outer loop from
                // parsing the value again as an option or a source.
                out.values[def.name] = args[++i];
                return true;
            }
            error = std::string(def.name) + " needs a value (" + def.value + ")";
            return false;
        };
        if (a[1] == '-') {
            // --name, --name=VALUE, --name VALUE
            const size_t eq = a.find('=');
            // Without "=" eq is npos and substr returns the whole argument. Only the first "="
            // splits, so "--output=a=b" gives the value "a=b".
            const std::string name = a.substr(0, eq);
            const OptionDef* def = findLong(name);
            if (!def) {
                error = "unknown option \"" + a + "\"";
                return false;
            }
            if (!def->value) {
                if (eq != std::string::npos) {
                    error = std::string(def->name) + " takes no value";
                    return false;
                }
                // operator[] creates the entry, which is what makes Has true for a switch; clear
                // only keeps its value empty.
                out.values[def->name].clear();
                continue;
            }
            const std::string attached = eq == std::string::npos ? "" : a.substr(eq + 1);
            if (!takeValue(*def, eq == std::string::npos ? nullptr : &attached))
                return false;
            continue;
        }
        // Short options, bundled as getopt takes them: "-qj2" is -q -j 2, "-oout.mp4" is
        // -o out.mp4; a letter that takes a value ends the bundle.
        for (size_t k = 1; k < a.size(); ++k) {
            const OptionDef* def = findShort(a[k]);
            if (!def) {
                // The whole argument is added only for a bundle: "-qx" reports "-x" in "-qx",
                // while "-x" alone is named once.
                error = "unknown option \"-" + std::string(1, a[k]) + "\"" +
                        (a.size() > 2 ? " in \"" + a + "\"" : "");
                return false;
            }
            if (!def->value) {
                out.values[def->name].clear();
                continue;
            }
            // For "-qj2", k is 2 at the "j" and the rest is "2". At the last letter the rest is
            // empty, and the null pointer sends takeValue to the next argument.
            const std::string attached = a.substr(k + 1);
            if (!takeValue(*def, k + 1 < a.size() ? &attached : nullptr))
                return false;
            // Leaves only the letter loop, since the rest of this argument was the value; parsing
            // goes on with the next argument.
            break;
        }
    }
    return true;
}

// Reports the first mismatch in table order, not command-line order. --jobs has modes 3, so 3 &
// kPrintMode (4) is 0 and it is refused. --help and --version have modes 0 and fail for any mode,
// so they must be handled before this check.
bool CheckOptionsFor(const CliArgs& args, unsigned mode, const char* modeName, std::string& error) {
    for (const OptionDef& d : OptionTable()) {
        if (args.Has(d.name) && (d.modes & mode) == 0) {
            error = std::string(d.name) + " does not apply to " + modeName;
            return false;
        }
    }
    return true;
}

bool ParseCount(const std::string& text, int min, int max, int& out) {
    // Needed because strtol reads an empty text as 0 with `end` at the terminator, which would
    // pass the tests below.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but never resets it, so an older error would otherwise look
    // like a failure here.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Text left after the digits ("5x") is refused. Comparing as long before the cast means int(v)
    // cannot lose digits, and `out` stays untouched on failure.
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    out = int(v);
    return true;
}

std::string HelpText() {
    std::ostringstream s;
    s << "Usage:\n";
    for (const Mode& m : Modes())
        s << "  mediaconv-cli " << m.usage << "\n";
    s << "  mediaconv-cli --help | --version\n\n"
         "The conversion core of mediaconv for scripts. Results go to standard output;\n"
         "progress, messages and errors to standard error.\n\nOptions:\n";
    for (const OptionDef& d : OptionTable()) {
        // Options without a short form get four spaces in place of "-o, ", which lines up the long
        // names.
        std::string left = "  ";
        left += d.shortName ? std::string(d.shortName) + ", " : "    ";
        left += d.name;
        if (d.value)
            left += std::string(" ") + d.value;
        s << left;
        // Help texts start at column 30. A left part of 30 characters or more would run into them,
        // so its help moves to a new line with the same indent.
        s << (left.size() < 30 ? std::string(30 - left.size(), ' ') : "\n" + std::string(30, ' '));
        // A help of two lines: the second under the first.
        std::string help = d.help;
        // The search resumes at + 31, past the line break and the 30 spaces just inserted, so
        // further breaks would be indented as well.
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 31))
            help.insert(at + 1, std::string(30, ' '));
        s << help << "\n";
    }
    s << "\nExit status:\n"
         "  0  every conversion finished (or the help, version, list or print was shown)\n"
         "  1  a conversion failed or was stopped (Ctrl-C, SIGTERM, SIGHUP)\n"
         "  2  bad arguments, or a file that cannot be used (nothing was converted)\n"
         "  3  every conversion finished, but a source was damaged or ended early\n"
         "     (its output holds what could be read; the reason is printed)\n";
    return s.str();
}

} // namespace mc::cli
