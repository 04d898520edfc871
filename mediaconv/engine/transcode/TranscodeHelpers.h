#pragma once
// Helpers that several stages of a run use (see Pipeline.h), and the pure choices a run makes
// that the checks before a run make too. Internal to the engine.

#include "OpenedSource.h"
#include "TaskOptions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <set>
#include <string>

namespace mc::engine {

AVMediaType mediaType(StreamKind k);
/// "video", "audio" or "subtitle".
const char* kindWord(StreamKind k);
/// An option list as a dictionary; the caller frees it.
AVDictionary* toDict(const OptionList& list);

/// Demuxer.cpp: opens `in` as the ffmpeg program opens one -i with its options (local files
/// only). `interrupt`, when given, can end a slow open; `stamp` gets the file's stamp from
/// before the open. 0, or an AVERROR with `err` set.
int openInputFile(const InputSpec& in, AVFormatContext** out, std::string& err,
                  const AVIOInterruptCB* interrupt = nullptr, FileStamp* stamp = nullptr);

/// Demuxer.cpp: the input streams the ffmpeg program maps by default for an output (index per
/// StreamKind, -1 none): the video stream of the highest resolution, the audio stream with
/// most channels, the first subtitle stream whose kind (text or bitmap) the output's subtitle
/// encoder shares.
struct StreamChoice {
    int index[3] = {-1, -1, -1};
};
StreamChoice chooseStreams(const AVFormatContext* ic, const InputSpec& in,
                           const AVOutputFormat* ofmt, const OutputSpec& out);

/// Encoders.cpp: the encoder for one output stream: the named one, else the container's
/// default, else (when this FFmpeg build lacks the default) the first available encoder the
/// container accepts, with `note` saying so. Null with `err` set when there is none.
const AVCodec* chooseEncoder(const AVOutputFormat* ofmt, const std::string& fileName,
                             StreamKind kind, const std::string& requested, std::string& note,
                             std::string& err);
/// Encoders.cpp: codec options of one stream as the ffmpeg program filters them for a decoder
/// (`encoding` false) or an encoder; the keys taken are added to `used`. The caller frees the
/// dictionary.
AVDictionary* filterCodecOptions(const OptionList& list, const AVCodec* codec, StreamKind kind,
                                 bool encoding, std::set<std::string>* used);

/// Encoders.cpp: the codec tag -tag gives ("avc1", or a number such as "0x31637661"); 0 for an
/// empty text.
uint32_t ParseCodecTag(const std::string& text);

/// Muxer.cpp: the muxer's context for `out` (its format, or the one its name suggests).
int allocOutputContext(const OutputSpec& out, AVFormatContext** oc, std::string& err);

} // namespace mc::engine
