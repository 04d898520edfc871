#pragma once
// OptionParser: applies an option text to one input or one output as the ffmpeg program (5.1)
// applies the same options to an input file or an output file, filling InputSpec / OutputSpec.
//
// What is understood:
//  - the program options in the parser's option table (name, where it applies, whether it takes
//    a value and a stream specifier, what it sets), e.g. -f -ss -t -to -c -acodec -vcodec -b -ab
//    -s -r -aspect -pix_fmt -vf -af -ac -ar -sample_fmt -vol -vn -an -sn -tag -q -frames
//    -target -max_muxing_queue_size -metadata; -noXXX switches a boolean option off;
//  - every AVOption that the ffmpeg program routes to the codec, format, scaler and resampler
//    layers (searched in avcodec_get_class(), avformat_get_class(), sws_get_class() and
//    swr_get_class() with the private classes of all codecs and formats), including the a/v/s
//    prefixed forms of generic codec options (-astrict, -vstrict);
//  - stream specifiers v, V, a, s, d, optionally followed by ":0" (one output stream per kind).
// The later setting of the same option for the same stream kind wins. Thread counts above
// kMaxThreads are lowered to it, with a note.
//
// Errors (the call returns false, `err` names the option): unknown option, missing value, a
// value that does not parse or lies outside what the converter handles (times beyond 100 hours,
// frame rates above 1000 fps), an option or setting that writes files other than the output
// (-pass, -vstats, -report, -flags +pass1, x264 stats=, a segment or HLS muxer, a filter graph
// the filter-graph guard refuses), a word that is no option, an option of the other side (an output
// option in an input text and the reverse), an option this program does not support, an unknown
// encoder or decoder name, an encoder of the wrong media type for a stream the output will have,
// an output file name that names no known format. Valid options that may end up unused are no
// error (the encoder component warns about them after opening the encoders, as the ffmpeg
// program does).

#include "SourceFacts.h"
#include "TaskOptions.h"

#include <string>
#include <vector>

struct AVOutputFormat;

namespace mc::engine {

/// Why the converter refuses to write with the muxer `ofmt` to `fileName`, or an empty text.
/// Refused: muxers that open further files or network streams themselves (segment, hls, dash,
/// tee, rtsp ...) and an image2 output whose name is a numbered-sequence pattern ("a%03d.png").
std::string OutputFormatRefusal(const AVOutputFormat* ofmt, const std::string& fileName);

/// Parses the input option text `text` of the input file `fileName` into `out` (which is reset
/// first). False with `err` set on the first error.
bool ParseInputOptions(const std::string& fileName, const std::string& text, InputSpec& out,
                       std::string& err);

/// Parses the output option text `text` of the output file `fileName` into `out` (reset first).
/// `src` decides the norm of a plain -target (25 or 50 fps: PAL; 29.97, 59.94 or 23.976 fps:
/// NTSC) and which streams the output will have (for encoder type checks). False with `err` set
/// on the first error.
bool ParseOutputOptions(const std::string& fileName, const std::string& text,
                        const SourceFacts& src, OutputSpec& out, std::string& err);

class OptionParser {
public:
    /// As ParseInputOptions / ParseOutputOptions, on arguments already split.
    static bool ParseInput(const std::string& fileName, const std::vector<std::string>& args,
                           InputSpec& out, std::string& err);
    static bool ParseOutput(const std::string& fileName, const std::vector<std::string>& args,
                            const SourceFacts& src, OutputSpec& out, std::string& err);

    /// Names of the program options of the table that apply to outputs (`output`) or inputs.
    static std::vector<std::string> ProgramOptionNames(bool output);
};

} // namespace mc::engine
