// The private statistics of a two-pass encode.

#include "TwoPass.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace mc::engine {

namespace {

// Makes a folder only this process can enter from `pattern` (ending in XXXXXX); empty on failure.
std::string MakeFolder(std::string pattern, std::string& error) {
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()))
        return buffer.data();
    error = pattern + ": " + std::strerror(errno);
    return {};
}

// Sets `value` for `key`, or adds it to the value there with `joiner` between.
void Merge(OptionList& list, const std::string& key, const std::string& value,
           const std::string& joiner) {
    for (auto& [k, v] : list)
        if (k == key) {
            v = v.empty() ? value : v + joiner + value;
            return;
        }
    list.emplace_back(key, value);
}

} // namespace

std::string TwoPassVideoEncoder(const OutputSpec& output) {
    const StreamSpec& video = output.streams[int(StreamKind::Video)];
    if (video.disabled)
        return {};
    std::string name = video.encoder;
    if (name.empty()) {
        const AVOutputFormat* format =
            av_guess_format(output.format.empty() ? nullptr : output.format.c_str(),
                            output.fileName.c_str(), nullptr);
        const AVCodecID id = format ? av_guess_codec(format, nullptr, output.fileName.c_str(),
                                                     nullptr, AVMEDIA_TYPE_VIDEO)
                                    : AV_CODEC_ID_NONE;
        const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
        name = codec ? codec->name : "";
    }
    return TwoPassEncoderKnown(name) ? name : std::string();
}

bool TwoPassEncoderKnown(const std::string& name) {
    return name == "libx264" || name == "libx265" || name == "libvpx-vp9" || name == "libvpx" ||
           name == "mpeg4";
}

PassStatistics::PassStatistics(const std::string& outputFile) {
    const std::filesystem::path out(outputFile);
    const std::string beside = out.has_parent_path() ? out.parent_path().string() : ".";
    m_folder = MakeFolder(beside + "/.mediaconv-pass-XXXXXX", m_error);
    if (m_folder.empty()) {
        std::error_code ec;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        if (!ec)
            m_folder = MakeFolder((temp / "mediaconv-pass-XXXXXX").string(), m_error);
    }
    if (!m_folder.empty())
        m_error.clear();
}

PassStatistics::~PassStatistics() {
    if (m_folder.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

OutputSpec PassStatistics::withPass(OutputSpec spec, const std::string& encoder, int pass) const {
    OptionList& options = spec.streams[int(StreamKind::Video)].encoderOptions;
    const std::string n = std::to_string(pass);
    if (encoder == "libx265") {
        // x265 names its statistics in its own parameter list; ':' and '=' in the folder would
        // split it, and mkdtemp's names hold neither unless the output's folder does.
        Merge(options, "x265-params", "pass=" + n + ":stats=" + StatsFile(), ":");
    } else if (encoder == "libx264") {
        Merge(options, "flags", "+pass" + n, "");
        Merge(options, "stats", StatsFile(), "");
    } else {
        // The others hand their statistics out and take them back through the engine.
        spec.videoPass = pass;
        spec.videoPassStats = StatsFile();
    }
    return spec;
}

OutputSpec PassStatistics::FirstPass(const OutputSpec& output, const std::string& encoder) const {
    OutputSpec spec = withPass(output, encoder, 1);
    // The null muxer's own default would be another encoder, and its frame-rate handling
    // (none) another count of frames: the first pass takes those of the real output.
    spec.streams[int(StreamKind::Video)].encoder = encoder;
    if (spec.videoSyncMode.empty()) {
        const AVOutputFormat* real =
            av_guess_format(output.format.empty() ? nullptr : output.format.c_str(),
                            output.fileName.c_str(), nullptr);
        if (real && std::strcmp(real->name, "avi") == 0)
            spec.videoSyncMode = "vfr";
        else if (real && (real->flags & AVFMT_VARIABLE_FPS))
            spec.videoSyncMode = (real->flags & AVFMT_NOTIMESTAMPS) ? "passthrough" : "vfr";
        else
            spec.videoSyncMode = "cfr";
    }
    spec.format = "null";
    spec.fileName = m_folder + "/first-pass";
    spec.streams[int(StreamKind::Audio)].disabled = true;
    spec.streams[int(StreamKind::Subtitle)].disabled = true;
    spec.overwrite = true;
    spec.numberWhenTaken = false;
    return spec;
}

OutputSpec PassStatistics::SecondPass(const OutputSpec& output, const std::string& encoder) const {
    return withPass(output, encoder, 2);
}

} // namespace mc::engine
