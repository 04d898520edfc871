// Bit rates for a file size, and the size to expect.

#include "RateControl.h"

#include "CodecRules.h"

#include <cmath>
#include <cstdlib>

namespace mc {

namespace {

// What the containers add to the streams (headers, index, packet framing), as a share of the
// file: measured on MP4, MKV and WebM outputs of a few hundred kbit/s.
constexpr double kContainerShare = 0.015;

// A decimal number with a point, blanks around allowed; NaN otherwise.
double DecimalNumber(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return NAN;
    const size_t last = text.find_last_not_of(' ');
    const std::string t = text.substr(first, last - first + 1);
    // Only digits and points get past this check, so signs, exponents, hex and words such as
    // "inf", which strtod would accept, give NaN.
    if (t.find_first_not_of("0123456789.") != std::string::npos)
        return NAN;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod stops at a second point, so "1.2.3" leaves text behind and gives NaN; a lone "."
    // converts nothing and does too.
    return end && *end == '\0' ? v : NAN;
}

} // namespace

int64_t TargetSizeBytes(const std::string& text) {
    const double mb = DecimalNumber(text);
    // Written as a negated comparison so that NaN fails it as well. The upper bound keeps the
    // product at 1e15 or less, well inside int64_t.
    if (!(mb > 0) || mb > 1e9)
        return -1;
    return static_cast<int64_t>(std::llround(mb * kBytesPerMB));
}

int64_t OutputDuration(const ConversionSettings& s, const SourceFileFacts& source) {
    if (s.CutApplies())
        return s.CutClipDuration();
    return source.Duration > 0 ? source.Duration : 0;
}

int64_t TypedAudioBitRate(const ConversionSettings& s, const SourceFileFacts& source) {
    if (!source.HasAudio)
        return 0;
    const double k = s.grpFormats == fmt3GP ? 12.2 : DecimalNumber(s.edtAudioBitRate);
    // NaN compares false, so unreadable text ends as 0 here, the same as no audio.
    return k > 0 ? static_cast<int64_t>(std::llround(k * 1000)) : 0;
}

SizePlan PlanForSize(const ConversionSettings& s, const SourceFileFacts& source,
                     bool audioOnlyFormat, int64_t audioBitRate) {
    const int64_t bytes = TargetSizeBytes(s.edtTargetSize);
    if (bytes < 0)
        throw BuildError("The file size \"" + s.edtTargetSize +
                         "\" is not a number of MB above 0: the file cannot be converted.");
    const int64_t duration = OutputDuration(s, source);
    if (duration <= 0)
        throw BuildError("The length of the file is not known, so no bit rate gives a file of " +
                         s.edtTargetSize + " MB: choose another rate control.");
    // Bits per second left for the streams, with the duration turned from microseconds into
    // seconds. For 25 MB over 100 s: 25000000 * 8 * 0.985 / 100 = 1970000.
    const double budget = bytes * 8.0 * (1.0 - kContainerShare) / (duration / 1e6);
    SizePlan plan;
    if (audioOnlyFormat) {
        plan.audioBitRate = static_cast<int64_t>(budget);
    } else {
        plan.audioBitRate = audioBitRate;
        // Goes negative when the audio alone exceeds the budget; the check below rejects that too.
        // With 1970000 in total and 128000 for audio, the video gets 1842000.
        plan.videoBitRate = static_cast<int64_t>(budget) - audioBitRate;
    }
    if ((audioOnlyFormat ? plan.audioBitRate : plan.videoBitRate) < 1000)
        throw BuildError(s.edtTargetSize + " MB is too small for " +
                         std::to_string(duration / 1000000) +
                         " s of this file: choose a larger size.");
    return plan;
}

ExpectedSize ExpectedOutputSize(const ConversionSettings& s, const SourceFileFacts& source) {
    ExpectedSize e;
    const int64_t duration = OutputDuration(s, source);
    const bool audioOnly = ContainerOf(s.grpFormats).audioOnly;
    if (duration <= 0)
        return e;
    if (s.grpRateMode == rmFileSize) {
        const int64_t bytes = TargetSizeBytes(s.edtTargetSize);
        if (bytes < 0)
            return e;
        try {
            // Size and duration are already checked, so what PlanForSize can still throw here is a
            // size too small for the length; the dialog then shows an unknown size instead of an
            // error.
            e.videoBitRate =
                PlanForSize(s, source, audioOnly, TypedAudioBitRate(s, source)).videoBitRate;
        } catch (const BuildError&) {
            return e;
        }
        e.known = true;
        e.bytes = bytes;
        return e;
    }
    if (s.grpRateMode != rmBitRate)
        return e;
    int64_t video = 0;
    if (!audioOnly && source.VideoBitRate >= 0) {
        // As the option text reads it: a text before "1" keeps the source's rate.
        if (s.edtVideoBitRate.compare("1") < 0) {
            // The comparison goes by characters, not by value: an empty text, "0" and "0.5" all
            // sort before "1" and land here.
            video = source.VideoBitRate;
        } else {
            const double k = DecimalNumber(s.edtVideoBitRate);
            if (!(k > 0))
                return e;
            video = static_cast<int64_t>(std::llround(k * 1000));
        }
    }
    const int64_t audio = TypedAudioBitRate(s, source);
    if (video + audio <= 0)
        return e;
    e.known = true;
    e.videoBitRate = video;
    // The reverse of the budget in PlanForSize: 1842000 + 128000 bit/s over 100 s gives about
    // 25000000 bytes once the container's share is added back.
    e.bytes =
        static_cast<int64_t>((video + audio) * (duration / 1e6) / 8.0 / (1.0 - kContainerShare));
    return e;
}

} // namespace mc
