#include "CommandLine.h"

#include "OptionText.h"

namespace mc::engine {

std::string ShellQuote(const std::string& arg) {
    const bool plain =
        !arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_@%+=:,./-") == std::string::npos;
    if (plain)
        return arg;
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

// The ffmpeg program would take a relative name beginning with "-" for an option, and one with
// a colon for a protocol; "./" keeps both a plain file.
std::string filePath(const std::string& name) {
    return name.empty() || name[0] == '/' ? name : "./" + name;
}

} // namespace

std::vector<std::string> FfmpegArguments(const TInputOptions& input, const TOutputOptions& output) {
    std::vector<std::string> args = SplitOptionText(input.Options);
    args.push_back("-i");
    args.push_back(filePath(input.FileName));
    for (std::string& a : SplitOptionText(output.Options))
        args.push_back(std::move(a));
    // The converter keeps the file's recording date, which the ffmpeg program keeps only when
    // the file's metadata is mapped by name.
    args.insert(args.end(), {"-map_metadata", "0"});
    args.push_back(filePath(output.FileName));
    return args;
}

std::string FfmpegCommandLine(const TInputOptions& input, const TOutputOptions& output) {
    std::string line = "ffmpeg";
    for (const std::string& a : FfmpegArguments(input, output))
        line += " " + ShellQuote(a);
    return line;
}

} // namespace mc::engine
