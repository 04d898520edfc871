#pragma once
// What the argument builder asks of the world: processor count, the encoders the FFmpeg
// libraries offer, whether a file exists, and the font of text watermarks. Tests pass their own
// implementation to fix each answer; the program passes a RealBuildEnvironment.

#include <string>

namespace mc {

class BuildEnvironment {
public:
    virtual ~BuildEnvironment() = default;

    /// Number of logical processors the operating system reports (at least 1).
    virtual int LogicalProcessorCount() const = 0;
    /// True when the FFmpeg libraries have an encoder of this name.
    virtual bool EncoderExists(const std::string& name) const = 0;
    /// True when `path` names an existing file, or a link to one; a folder does not count.
    virtual bool FileExists(const std::string& path) const = 0;
    /// Font file (plain path, not escaped) for text watermarks; empty lets the drawing filter use
    /// its own default font.
    virtual std::string DrawTextFontFile() const = 0;
};

} // namespace mc
