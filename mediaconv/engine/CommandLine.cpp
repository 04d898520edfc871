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

// A picture subtitle track drawn onto the video: the ffmpeg program overlays it in a complex
// graph (the subtitle pictures fitted to the video frame), which then takes the place of -vf
// and of the video map.
void burnPictureSubtitle(std::vector<std::string>& args, int track) {
    std::string chain;
    bool mapped = false;
    for (size_t i = 0; i < args.size();) {
        const bool valued = i + 1 < args.size();
        if (valued && (args[i] == "-vf" || args[i] == "-filter:v")) {
            chain = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        } else if (valued && args[i] == "-map" && args[i + 1].rfind("0:v", 0) == 0) {
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        } else {
            mapped = mapped || args[i] == "-map";
            ++i;
        }
    }
    std::string graph = "[0:s:" + std::to_string(track) +
                        "][0:v:0]scale2ref[burn_s][burn_v];[burn_v][burn_s]overlay=eof_action=pass";
    graph += chain.empty() ? "[burn]" : "," + chain + "[burn]";
    std::vector<std::string> added = {"-filter_complex", graph, "-map", "[burn]"};
    if (!mapped)
        added.insert(added.end(), {"-map", "0:a?"});
    args.insert(args.begin(), added.begin(), added.end());
}

} // namespace

std::vector<std::string> FfmpegArguments(const TInputOptions& input, const TOutputOptions& output) {
    std::vector<std::string> args = SplitOptionText(input.Options);
    args.push_back("-i");
    args.push_back(filePath(input.FileName));
    std::vector<std::string> outputArgs = SplitOptionText(output.Options);
    if (output.BurnSubtitleTrack >= 0)
        burnPictureSubtitle(outputArgs, output.BurnSubtitleTrack);
    for (std::string& a : outputArgs)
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
