/*
 * Settles the encoder and its pixel format from the settings, rounds both sides to the multiples
 * these need, and returns a size only if rounding changed one.
 */
#include "CustomFrameSize.h"

#include "ArgumentBuilder.h"

namespace mc {

std::optional<AdaptedFrameSize> AdaptedCustomFrameSize(const ConversionSettings& settings,
                                                       const BuildEnvironment& env, int width,
                                                       int height,
                                                       const std::string& sourcePixelFormat) {
    if (width <= 0 || height <= 0)
        return std::nullopt;
    VideoOutputChoice choice;
    try {
        choice = VideoOutput(settings, env);
    } catch (const BuildError&) {
        // Settings that give no output choice are no error here: there is simply nothing to tell
        // the user.
        return std::nullopt;
    }
    // A copied video keeps its own size: no size is typed for it.
    if (choice.formatSetsSize || choice.copied)
        return std::nullopt;
    AdaptedFrameSize a;
    a.encoder = engine::VideoEncoderFor(choice.encoder, "output" + choice.nameEnding);
    if (a.encoder.empty())
        return std::nullopt;
    // The multiple depends on the pixel format, so this comes first; a format set by the choice
    // wins over one derived from the source.
    const std::string pixels = !choice.pixelFormat.empty()
                                   ? choice.pixelFormat
                                   : engine::EncoderPixelFormat(a.encoder, sourcePixelFormat);
    a.multiple = engine::EncoderSizeMultiple(a.encoder, pixels);
    // Each side is rounded on its own: with multiples of 16, 1918 x 1280 becomes 1920 x 1280.
    a.width = engine::NearestMultiple(width, a.multiple.width);
    a.height = engine::NearestMultiple(height, a.multiple.height);
    if (a.width == width && a.height == height)
        return std::nullopt;
    return a;
}

} // namespace mc
