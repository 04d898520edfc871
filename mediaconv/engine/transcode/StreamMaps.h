#pragma once
// The input streams an output takes: the ffmpeg program's default choice, or the output's -map
// list. Internal to the engine.

#include "TaskOptions.h"

#include <string>
#include <vector>

struct AVFormatContext;
struct AVOutputFormat;

namespace mc::engine {

struct MappedStream {
    StreamKind kind;
    int index; ///< stream index in the input
};

/// Without -map: chooseStreams' streams, in the order video, audio, subtitle. With -map: the
/// streams each map names, in map order, each once; streams of kinds the options leave out
/// (-vn/-an/-sn on the input or output) and of other kinds (data, attachments) are skipped, as
/// the ffmpeg program skips them. False with `err` set when a map without "?" matches no stream.
bool mappedStreams(const AVFormatContext* ic, const InputSpec& in, const AVOutputFormat* ofmt,
                   const OutputSpec& out, std::vector<MappedStream>& streams, std::string& err);

/// The map as the option gave it ("0:a:1?").
std::string mapText(const StreamMap& m);

} // namespace mc::engine
