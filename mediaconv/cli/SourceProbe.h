#pragma once
// Hands a source file that the decoder has open to the conversion settings and the argument
// builder, the way the option dialog takes a decoder when a file is added.

#include "ArgumentBuilder.h"
#include "ConversionSettings.h"
#include "FFDecoder.h"

#include <string>
#include <vector>

namespace mc::cli {

/// The sources as full, lexically normal paths, the way the program adds files: outputs then
/// land beside them, and two spellings of one folder share the batch's names. A path that
/// cannot be made absolute stays as given.
std::vector<std::string> FullSourcePaths(const std::vector<std::string>& sources);

/// Takes the stream indexes of the file open in `decoder` into `settings` (FVideoStreamIndex,
/// FAudioStreamIndex; the cut range is left alone) and returns the facts the builder reads: file
/// name, forced demuxer, size of stream FVideoStreamIndex, bit rate of the first video stream
/// (-1 without video). When `takeFirstPts` is set, stores the time of the first video frame as
/// the probe found it in the packets it read, measured from the start of the file, in
/// settings.FFirstPTS (left unset when the file has no video or the packets gave no time).
/// Reads nothing from the file: the decoder's open file can still be handed on
/// (FFDecoder::TakeOpenedSource).
SourceFileFacts TakeSource(engine::FFDecoder& decoder, ConversionSettings& settings,
                           bool takeFirstPts);

} // namespace mc::cli
