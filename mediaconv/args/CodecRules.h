#pragma once
// Which encoders the codec choices name, which output formats can hold them, and how each
// encoder is told its speed and its quality. Pure functions; the muxers are asked through the
// BuildEnvironment.

#include "BuildEnvironment.h"
#include "ConversionSettings.h"

#include <string>
#include <vector>

namespace mc {

/// The container an output format writes: the muxer it forces ("-f", may be empty) and the
/// ending of its output name (the muxer is guessed from it when none is forced).
struct FormatContainer {
    std::string muxer;
    std::string nameEnding;
    bool audioOnly = false;
};
/// The container of grpFormats item `formatIndex`; empty texts for an index outside the list.
FormatContainer ContainerOf(int formatIndex);

/// The encoder of a video codec choice appended after "QSV" (H.265, AV1, VP9), or empty for the
/// other choices (their names follow the option-text rules).
std::string AppendedVideoEncoder(int grpVideoCodec);
/// The encoder of an audio codec choice appended after "MP3" (Opus), or empty.
std::string AppendedAudioEncoder(int grpAudioCodec);

/// Whether format `formatIndex` can hold what `encoder` makes: the muxer's answer, where it
/// gives none (-1) the format is not refused.
bool FormatHolds(int formatIndex, const std::string& encoder, const BuildEnvironment& env);
/// The items of grpFormats whose container holds what `encoder` makes (audio-only formats only
/// for an audio encoder), in item order.
std::vector<std::string> FormatsHolding(const std::string& encoder, bool video,
                                        const BuildEnvironment& env);
/// Why the appended codec choices of `settings` cannot be written in its output format (a text
/// for the user naming the formats that can), or empty when they can. A video choice is not
/// looked at for an audio-only format.
std::string CodecChoiceRefusal(const ConversionSettings& settings, const BuildEnvironment& env);

/// The speed part of the option text for `encoder` at ComboSpeed `speedIndex`: " -preset NAME"
/// for the encoders that take the x264 names, the encoder's own scale for SVT-AV1 (a number),
/// libvpx-vp9 (deadline and cpu-used; `twoPass` never realtime, which has no second pass), NVENC
/// (p1..p7) and QSV; empty for VAAPI, which has none.
std::string SpeedPart(const std::string& encoder, int speedIndex, const std::string& speedText,
                      bool twoPass = false);

/// Pieces of the output option text for quality mode, each without its leading blank.
struct QualityPieces {
    std::string video; ///< e.g. "-crf 23" or "-q:v 5"; empty: the encoder has no quality scale
    std::string audio; ///< e.g. "-q:a 4" or "-vbr on -b:a 96k"; empty: no VBR mode known
};
/// What trbQuality `quality` (0..100, 50 = the encoder's usual default) gives the video encoder
/// `videoEncoder` and the audio encoder `audioEncoder` (names as "-c:v"/"-c:a" write them, or
/// the formats' default encoders).
QualityPieces QualityOptions(const std::string& videoEncoder, const std::string& audioEncoder,
                             int quality);

/// Whether the engine encodes `encoder` in two passes for a file size (libx264, libx265,
/// libvpx-vp9, libvpx, mpeg4; SVT-AV1 and libxvid are encoded once).
bool TwoPassEncoder(const std::string& encoder);

} // namespace mc
