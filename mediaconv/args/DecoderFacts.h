#pragma once
// The builder's facts of a source file that the decoder has open.

#include "ArgumentBuilder.h"

namespace mc {
namespace engine {
class FFDecoder;
}

/// File name, forced demuxer, size of the video stream `videoStreamIndex` (0x0 when that is not
/// a video stream of the file) and bit rate of the first video stream (-1 without video), as
/// `decoder` reports them.
SourceFileFacts DecoderFacts(const engine::FFDecoder& decoder, int videoStreamIndex);

} // namespace mc
