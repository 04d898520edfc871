#pragma once
// The options of mediaconv-cli, declared once in a table (name, value, the run modes they apply
// to, help text), and the one parser every mode uses. An option's value is taken as it stands:
// it is never read as an option itself, so "--input-options -h" passes "-h" to the converter.

#include <map>
#include <string>
#include <vector>

namespace mc::cli {

/// The run modes, as bits of OptionDef::modes.
enum ModeBits : unsigned {
    kTaskMode = 1,  ///< --output: one conversion with option texts
    kBatchMode = 2, ///< --presets: a batch from a preset file
    kPrintMode = 4, ///< --print: the option texts a preset gives, without converting
    kListMode = 8,  ///< --list-presets: the presets of a file
};

struct OptionDef {
    const char* name;      ///< long form, e.g. "--output"
    const char* shortName; ///< one-letter form ("-o") or nullptr
    const char* value;     ///< name of its value in the help ("FILE"), nullptr for a switch
    unsigned modes;        ///< run modes it applies to; 0 for --help and --version
    const char* help;      ///< one line for --help
};

/// Every option of the program, in the order --help lists them.
const std::vector<OptionDef>& OptionTable();

/// A parsed command line: the options given (by long name; a switch has an empty value, an
/// option given twice keeps its last value) and the source files, in order.
struct CliArgs {
    std::map<std::string, std::string> values;
    std::vector<std::string> sources;

    bool Has(const std::string& name) const { return values.count(name) > 0; }
    /// The value of `name`, or an empty text when it was not given.
    std::string Value(const std::string& name) const;
};

/// Parses `args` (without the program name) the way getopt_long does, without abbreviations:
/// options may stand anywhere; "--name=VALUE", "--name VALUE", "-nVALUE" and "-n VALUE" all
/// work; short switches bundle ("-qj2" is "-q -j 2"); after "--" every argument is a source
/// file, and "-" alone is one too. Returns false with `error` naming the argument at fault: an
/// unknown option, a value given to a switch, or an option without its value.
bool ParseArgs(const std::vector<std::string>& args, CliArgs& out, std::string& error);

/// Checks that every option in `args` applies to `mode` (a ModeBits value). Returns false with
/// `error` naming the first one that does not.
bool CheckOptionsFor(const CliArgs& args, unsigned mode, const char* modeName, std::string& error);

/// Reads a whole number from `text` within [min, max]. Returns false when it is not one.
bool ParseCount(const std::string& text, int min, int max, int& out);

/// The text of --help: usage of every mode, every option and the exit statuses.
std::string HelpText();

} // namespace mc::cli
