#pragma once
// How big the output gets: the video bit rate that makes a file of the size asked for
// ("按文件大小"), and the size to expect before the conversion starts. Pure functions.

#include "ArgumentBuilder.h"

#include <cstdint>
#include <string>

namespace mc {

/// Bytes of one MB in the size box, as Linux file managers count them.
constexpr int64_t kBytesPerMB = 1000000;

/// The size typed into edtTargetSize ("25", "1.5", blanks around allowed) in bytes; -1 when the
/// text is not a number above 0.
int64_t TargetSizeBytes(const std::string& text);

/// The length of the output in microseconds: the cut's when a cut applies, else the source's;
/// 0 when unknown.
int64_t OutputDuration(const ConversionSettings& settings, const SourceFileFacts& source);

/// The bit rates (bit/s) that give the size asked for.
struct SizePlan {
    int64_t videoBitRate = 0; ///< 0 for an audio-only format
    int64_t audioBitRate = 0; ///< what the audio is given (the typed rate, or for an audio-only
                              ///< format the whole budget)
};
/// The plan for 按文件大小: the size of edtTargetSize over the output's length, less what the
/// container adds and the audio takes (`audioBitRate` bit/s; 0 without audio). For an
/// audio-only format the audio gets the whole budget. Throws BuildError when the size is not a
/// number, the length is unknown or the size leaves the video less than 1 kbit/s.
SizePlan PlanForSize(const ConversionSettings& settings, const SourceFileFacts& source,
                     bool audioOnlyFormat, int64_t audioBitRate);

/// The audio bit rate (bit/s) the output options give: edtAudioBitRate in kbit/s (3GP: 12.2),
/// 0 when the source has no audio or the text is not a number.
int64_t TypedAudioBitRate(const ConversionSettings& settings, const SourceFileFacts& source);

/// What the option dialog shows before Start.
struct ExpectedSize {
    bool known = false;       ///< false: quality mode, unknown length or bit rates
    int64_t bytes = 0;        ///< the expected size of the output
    int64_t videoBitRate = 0; ///< bit/s the video gets (0 for audio-only formats)
};
/// For 按码率: the typed (or, for "0", the source's) video bit rate and the audio bit rate over
/// the output's length; for 按文件大小: the size asked for, with the video bit rate it leaves.
/// Quality mode and unknown lengths give known = false.
ExpectedSize ExpectedOutputSize(const ConversionSettings& settings, const SourceFileFacts& source);

} // namespace mc
