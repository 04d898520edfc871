#pragma once
// FilterGraphGuard: what a filter graph text may make the converter do besides filtering.
//
// A graph text (-vf, -af, the watermark graph) reaches the engine from option texts that may come
// from a preset file written by someone else. FFmpeg's graph parser creates and initialises every
// filter while it reads the text, and some filters open files or sockets as they start. So the
// text is read here first, filter by filter and option by option exactly as FFmpeg 5.1 reads it,
// without starting any filter.

#include <string>
#include <vector>

namespace mc::engine {

/// The highest thread count the converter gives a decoder, an encoder or a filter graph.
constexpr int kMaxThreads = 64;

/// Checks the filter graph text `graph` and gives in `guarded` the text to hand to FFmpeg:
///  - filters that load code (ladspa, lv2, frei0r), open network sockets (zmq) or always write a
///    file (vidstabdetect) are refused;
///  - options that make a filter write a file (metadata's file, psnr's stats_file ...) are
///    refused when given;
///  - file names that a filter opens through FFmpeg's I/O (movie, amovie, subtitles, removelogo
///    ...) must name local files (no protocol such as "http:" or "tcp:");
///  - every movie / amovie source is told to open its file through the file protocol only
///    (protocol_whitelist=file) and to read a picture named like "a%d.png" as that one file, not
///    as a numbered sequence; a decoder thread count above kMaxThreads is lowered to it.
/// The rest of the text is unchanged. False with `err` naming the filter and option on the first
/// refusal, or saying where the text cannot be read (FFmpeg's parser would refuse it too).
bool GuardFilterGraph(const std::string& graph, std::string& guarded, std::string& err);

/// What can be told of the graph text `graph` before a run, without creating its filters (some
/// set up megabytes of tables as they are created): it passes GuardFilterGraph, every filter
/// it names exists and no file option names anything but a regular file (CheckFilterFiles; a
/// file that does not exist yet is left to the run). False with `err` saying why. A filter's
/// options and its own start-up (a picture a movie source opens, an expression it reads) are
/// checked when the run builds the graph.
bool CheckFilterGraph(const std::string& graph, std::string& err);

/// The options of the filter named `filter` that name a file, as its own option table tells
/// them: the text options whose name says file, path or model (file, filename, fontfile,
/// stats_file, custom_shader_path, model ...) or whose description does ("set weights file",
/// "cover bitmap filename", "path to labels file" ...), and the short names that set the same
/// field (f, m ...). Empty for an unknown filter.
std::vector<std::string> FilterFileOptions(const std::string& filter);

/// Every file that a filter of `graph` is told to open through its file options
/// (FilterFileOptions; values left at a default that names a file count too) must be a regular
/// file (a symbolic link to one is fine): a FIFO would block the filter's open for ever, a
/// device would be read without end. A name that does not exist is refused too unless
/// `missingAllowed` (before a run, when a file may still be made). Meant to run just before the
/// graph is built. False with `err` naming the filter, its option and the file.
bool CheckFilterFiles(const std::string& graph, bool missingAllowed, std::string& err);

/// A movie source of a graph text that is given nothing but its file name ("movie=logo.png",
/// "movie=filename=logo.png"): the text from `begin` to `end` is the filter with its
/// arguments, labels and separators excluded.
struct MovieSourceText {
    size_t begin = 0, end = 0;
    std::string fileName; ///< as the filter reads it (escaping taken away)
};

/// The plain movie sources of `graph`, in the order of the text; empty when it cannot be read.
std::vector<MovieSourceText> PlainMovieSources(const std::string& graph);

} // namespace mc::engine
