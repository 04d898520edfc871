#pragma once
// What the sound of a smart cut becomes: the encoder, sample rate, channels, sample format,
// bit rate and encoder options that the job's output options ask for, checked against the
// encoder and the container before the run. What a smart cut cannot do to the sound (filters,
// volume) is refused with the option's name.

#include "TaskOptions.h"

#include <cstdint>
#include <string>

struct AVCodecParameters;
struct AVOutputFormat;

namespace mc::engine::smartcut {

struct AudioTarget {
    std::string encoder;       ///< encoder name
    int sampleRate = 0;        ///< Hz
    std::string channelLayout; ///< layout description (av_channel_layout_from_string)
    int channels = 0;          ///< channels of that layout
    std::string sampleFormat;  ///< -sample_fmt; empty: the decoder's when the encoder takes it
    int64_t bitRate = 0;       ///< bits/s; 0: the encoder's default
    double qscale = -1;        ///< -q:a; < 0 not given
    OptionList options;        ///< further encoder options (profile, cutoff ...)
};

/// The sound of `out` from the source stream `source` in the container `fmt`: the encoder
/// asked for (-c:a; "copy" or none: the source codec's own encoder when the container takes it,
/// else AAC), -ar, -ac / -ch_layout, -sample_fmt, -b:a, -q:a and the other audio encoder
/// options. False with `err` when the encoder is unknown, is not an audio encoder, does not
/// take the rate, channels or sample format, or the container cannot hold its codec.
bool PlanAudio(const OutputSpec& out, const AVOutputFormat* fmt, const AVCodecParameters* source,
               AudioTarget& target, std::string& err);

} // namespace mc::engine::smartcut
