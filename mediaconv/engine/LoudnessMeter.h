#pragma once
// Loudness normalisation in two passes: the first decodes only one audio stream of the source
// (over the cut range) through FFmpeg's EBU R128 meter and reads its measurement from the
// frames' metadata; the second is the conversion, with the `loudnorm` filter given those values
// so that it applies one linear gain (it falls back to its dynamic mode by itself when that gain
// would push the true peak over the ceiling).

#include "TaskOptions.h"

#include <functional>
#include <string>
#include <vector>

namespace mc::engine {

/// The true-peak ceiling of normalised audio, dBTP.
constexpr double kLoudnessPeakCeiling = -1.0;

/// What the first pass measured of one audio stream.
struct LoudnessMeasurement {
    double integrated = -70; ///< integrated loudness, LUFS (-70: silence)
    double range = 0;        ///< loudness range, LU
    double truePeak = -99;   ///< highest true peak over all channels, dBTP
    double threshold = -80;  ///< relative gate of the integrated loudness, LUFS
    int sampleRate = 0;      ///< the stream's sample rate, Hz
    int channels = 0;        ///< the stream's channel count (0: not known)
    int streamIndex = -1;    ///< the stream measured (index in the file)
    int audioOrdinal = -1;   ///< its place among the file's audio streams ("-map 0:a:N")
    double secondsMeasured = 0;
};

/// The audio streams of the file `in` names (indexes in the file, in file order); empty with
/// `err` set when it cannot be opened.
std::vector<int> AudioStreamsOf(const InputSpec& in, std::string& err);

/// Measures the audio stream `stream` of `in` (-1: the one the ffmpeg program takes by default,
/// the default track, else most channels, the first of equals). Reading starts at in.seekUs as the
/// conversion's does and ends after `durationUs` (kNoTime: at the end; the input's own -t is
/// honoured as well). Only that stream is demuxed and decoded. `stop`, when given, is asked between
/// packets and ends the measurement (false, err "stopped"). False with `err` set when the file, the
/// stream or the meter fails.
bool MeasureLoudness(const InputSpec& in, int64_t durationUs, int stream, LoudnessMeasurement& out,
                     std::string& err, const std::function<bool()>& stop = {});

/// The second pass's audio filter for a stream measured as `m`, normalised to `targetLufs`:
/// `loudnorm` in linear mode with the measured values and the -1 dBTP ceiling, then a resampler
/// back to `sampleRate` (the dynamic fallback works at 192 kHz). Empty for silence (nothing to
/// normalise).
struct LoudnessPlan {
    std::string filter;
    bool linear = false; ///< one gain for the whole programme (else loudnorm's dynamic mode)
    double gainDb = 0;   ///< the linear gain
    std::string note;    ///< for the log
};
LoudnessPlan PlanLoudness(const LoudnessMeasurement& m, double targetLufs, int sampleRate);

/// The measuring pass as a command of the ffmpeg program (arguments after "ffmpeg", unquoted):
/// the input options, the source, the stream map, the R128 meter into the null muxer.
std::vector<std::string> LoudnessMeasureArguments(const std::vector<std::string>& inputArgs,
                                                  const std::string& source, int64_t durationUs,
                                                  int audioOrdinal);

/// The first pass of a task whose output is normalised to `targetLufs`: measures the audio the
/// output takes over the output's range — the default audio stream, or every audio stream when
/// `out` maps streams (as "-map 0:a" does) — and gives each its loudnorm filter (PlanLoudness):
/// the default stream's goes after out's own -af, a mapped stream's into
/// out.audioFiltersOfInput. `note` tells the log what was measured and done; `measured`, when
/// given, receives the measurements. False with `err` set when a measurement fails; silent
/// and copied audio (-c:a copy) are left as they are.
bool PrepareLoudnessPass(const InputSpec& in, OutputSpec& out, double targetLufs, std::string& note,
                         std::string& err, const std::function<bool()>& stop = {},
                         std::vector<LoudnessMeasurement>* measured = nullptr);

/// A number with `decimals` places and a point, whatever the process's locale.
std::string FixedNumber(double value, int decimals);

} // namespace mc::engine
