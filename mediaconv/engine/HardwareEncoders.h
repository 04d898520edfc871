#pragma once
// The hardware H.264 encoder of this machine: the candidates the FFmpeg build offers (VAAPI on
// each render node, NVENC, QSV) are tried, in that order, with a one-frame test encode, and the
// first that works is used. Opening an encoder is not enough: NVENC and QSV open only when
// their driver answers, and a VAAPI node may belong to a device that cannot encode H.264.

#include <string>
#include <vector>

namespace mc::engine {

/// One encoder to try.
struct HardwareCandidate {
    std::string encoder; ///< "h264_vaapi", "h264_nvenc", "h264_qsv"
    std::string device;  ///< the render node for VAAPI; empty otherwise
};

/// What is asked of the machine; the tests give their own answers.
class HardwareProber {
public:
    virtual ~HardwareProber() = default;
    /// True when the FFmpeg libraries have an encoder of this name.
    virtual bool EncoderExists(const std::string& name) const = 0;
    /// The DRM render nodes (/dev/dri/renderD*), sorted.
    virtual std::vector<std::string> RenderNodes() const = 0;
    /// Encodes one small frame with the candidate; false with `why` when it fails.
    virtual bool TestEncode(const HardwareCandidate& candidate, std::string& why) const = 0;
};

/// The machine itself: the FFmpeg libraries and /dev/dri.
class SystemHardwareProber : public HardwareProber {
public:
    bool EncoderExists(const std::string& name) const override;
    std::vector<std::string> RenderNodes() const override;
    /// Opens the encoder on a 256x256 picture (VAAPI: on a device of the node, with frames
    /// uploaded to it), sends one frame and waits for its packet.
    bool TestEncode(const HardwareCandidate& candidate, std::string& why) const override;
};

/// The outcome of trying.
struct HardwareChoiceResult {
    HardwareCandidate chosen; ///< empty encoder: none works
    /// Without a working encoder: which were tried and why each failed, and that the software
    /// encoder is used instead. Empty when one works.
    std::string note;
};

/// Tries the candidates `prober` offers in order (VAAPI on every render node, then NVENC, then
/// QSV; only encoders the build has) and stops at the first whose test encode works.
HardwareChoiceResult ChooseHardwareH264(const HardwareProber& prober);

/// ChooseHardwareH264 of the machine, tried on the first call only (thread-safe) and kept for
/// the life of the process.
const HardwareChoiceResult& MachineHardwareH264();

} // namespace mc::engine
