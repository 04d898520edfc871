#pragma once
// The build environment of the running program: asks the operating system, the FFmpeg libraries
// and fontconfig.

#include "BuildEnvironment.h"

#include <mutex>

namespace mc {

class RealBuildEnvironment : public BuildEnvironment {
public:
    /// The font path written into the drawing filters when it exists on this machine.
    static const char* const kPreferredFontFile; // "C:/Windows/Fonts/simhei.ttf"

    int LogicalProcessorCount() const override;
    /// Looks the name up with avcodec_find_encoder_by_name.
    bool EncoderExists(const std::string& name) const override;
    bool FileExists(const std::string& path) const override;
    /// Asks lstat.
    EntryKind EntryAt(const std::string& path) const override;
    /// Compares device and inode numbers of stat.
    bool SameFile(const std::string& a, const std::string& b) const override;
    /// kPreferredFontFile where it exists; otherwise the SimHei font when fontconfig knows it;
    /// otherwise the best font fontconfig finds with Chinese glyphs; otherwise fontconfig's
    /// default sans-serif font; empty when fontconfig finds nothing. Looked up once.
    std::string DrawTextFontFile() const override;
    /// Asks avformat_query_codec of the muxer (av_guess_format of `muxer` or of `name`) for
    /// the codec (a codec descriptor's name, else the codec of the encoder of that name). A
    /// muxer that does not answer holds its own default codecs (Ogg: its mappings) and nothing
    /// else; Unknown only for an unknown muxer or codec.
    CodecFit FormatHoldsCodec(const std::string& muxer, const std::string& name,
                              const std::string& codec) const override;
    /// The encoder of the muxer's default codec (av_guess_codec), as the engine picks it.
    std::string FormatDefaultEncoder(const std::string& muxer, const std::string& nameEnding,
                                     bool video) const override;
    /// The engine's MachineHardwareH264 (tried on first use).
    HardwareVideoChoice HardwareH264() const override;

private:
    mutable std::once_flag m_fontOnce;
    mutable std::string m_fontFile;
};

} // namespace mc
