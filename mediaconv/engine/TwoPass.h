#pragma once
// Two-pass video encoding for a file size: the first pass encodes the video only to measure it,
// writing the encoder's statistics into a private folder; the second encodes the output with
// them. The statistics are the engine's own: their folder is made here (beside the output, or in
// the system's temporary folder when the output's folder takes no new entry), named by no
// option text, and removed with everything in it when the object goes, however the task ended.

#include "TaskOptions.h"

#include <string>

namespace mc::engine {

/// The video encoder of `output` when the engine can encode it in two passes (named by "-c:v"
/// or the container's default, see TwoPassEncoderKnown); empty otherwise.
std::string TwoPassVideoEncoder(const OutputSpec& output);
/// The encoders the engine encodes in two passes: libx264 and libx265 write and read their
/// statistics themselves (told through their options), libvpx-vp9, libvpx and mpeg4 hand them
/// out and take them back through the engine. (libxvid is left out: its wrapper keeps the
/// statistics in temporary files of its own.)
bool TwoPassEncoderKnown(const std::string& name);

class PassStatistics {
public:
    /// Makes the private folder for the statistics of the output `outputFile`.
    explicit PassStatistics(const std::string& outputFile);
    /// Removes the folder and every file the encoder wrote into it.
    ~PassStatistics();
    PassStatistics(const PassStatistics&) = delete;
    PassStatistics& operator=(const PassStatistics&) = delete;

    /// False when no folder could be made (Error() says why).
    bool Ready() const { return !m_folder.empty(); }
    const std::string& Error() const { return m_error; }
    /// The statistics file the encoder writes and reads (inside the folder).
    std::string StatsFile() const { return m_folder + "/video-stats.log"; }
    const std::string& Folder() const { return m_folder; }

    /// The first pass of `output`: the video only, into the null muxer, with the encoder told to
    /// write its statistics (libx264: flags +pass1 and stats; libx265: pass=1 and stats in its
    /// parameter list; the others: OutputSpec::videoPass 1 into StatsFile()).
    OutputSpec FirstPass(const OutputSpec& output, const std::string& encoder) const;
    /// The second pass: `output` as it is, the encoder told to read the statistics.
    OutputSpec SecondPass(const OutputSpec& output, const std::string& encoder) const;

private:
    OutputSpec withPass(OutputSpec spec, const std::string& encoder, int pass) const;

    std::string m_folder;
    std::string m_error;
};

} // namespace mc::engine
