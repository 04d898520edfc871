// Whether the output format can take the streams that "不转换" copies.

#include "ArgumentBuilder.h"

namespace mc {

namespace {

std::string Refusal(const char* stream, const std::string& codec, const std::string& format) {
    return "The " + std::string(stream) + " of this file is " + codec + ", which the format " +
           format + " cannot hold without converting it, so \"不转换\" (copy without converting) " +
           "cannot be used for it: choose a " + stream + " codec, or another format.";
}

} // namespace

// An empty result means the copy may go ahead. Video is tested first, so when neither stream fits,
// the message names only the video codec.
std::string CopyRefusal(const ConversionSettings& s, const SourceFileFacts& src,
                        const std::string& muxer, const std::string& outputName,
                        const BuildEnvironment& env) {
    // Only DoesNotFit refuses: an Unknown answer, from an unrecognised muxer or codec name, lets
    // the copy through. VP9 copied into the "mov" muxer is refused here, while an audio-only
    // format skips the video test altogether.
    if (s.VideoCopied() && !src.VideoCodec.empty() && !AudioOnlyFormat(s.grpFormats) &&
        env.FormatHoldsCodec(muxer, outputName, src.VideoCodec) == CodecFit::DoesNotFit)
        return Refusal("video", src.VideoCodec, s.FormatText());
    if (s.AudioCopied() && !src.AudioCodec.empty() &&
        env.FormatHoldsCodec(muxer, outputName, src.AudioCodec) == CodecFit::DoesNotFit)
        return Refusal("audio", src.AudioCodec, s.FormatText());
    return {};
}

} // namespace mc
