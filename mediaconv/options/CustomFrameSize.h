#pragma once
// What the converter makes of a custom frame size: encoders that take only sizes in multiples of
// a block (libx264 on 4:2:0 pictures: even sizes) get the nearest size they take, and the option
// dialog says so beside the boxes the size was typed in.

#include "BuildEnvironment.h"
#include "ConversionSettings.h"
#include "EncoderFrameSize.h"

#include <optional>
#include <string>

namespace mc {

struct AdaptedFrameSize {
    int width = 0;
    int height = 0;
    engine::SizeMultiple multiple; ///< what the encoder needs
    std::string encoder;           ///< the encoder's FFmpeg name
};

/// The frame size the encoder is given for the custom size `width` x `height` under `settings`,
/// when it differs from the typed one. Nothing when the size stays, when the settings choose no
/// output format, when the output format imposes a size of its own, when the encoder is not
/// known, or when a side is not above 0. `sourcePixelFormat`: the FFmpeg name of the source's
/// pixel format (4:2:0 pictures unless known).
std::optional<AdaptedFrameSize>
AdaptedCustomFrameSize(const ConversionSettings& settings, const BuildEnvironment& env, int width,
                       int height, const std::string& sourcePixelFormat = "yuv420p");

} // namespace mc
