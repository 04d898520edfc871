#include "SourceProbe.h"

#include "DecoderFacts.h"

#include <filesystem>

namespace mc::cli {

std::vector<std::string> FullSourcePaths(const std::vector<std::string>& sources) {
    std::vector<std::string> full;
    full.reserve(sources.size());
    for (const std::string& s : sources) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::absolute(s, ec);
        full.push_back(ec ? s : p.lexically_normal().string());
    }
    return full;
}

SourceFileFacts TakeSource(engine::FFDecoder& decoder, ConversionSettings& settings,
                           bool takeFirstPts) {
    settings.FVideoStreamIndex = decoder.FirstVideoStreamIndex();
    settings.FAudioStreamIndex = decoder.FirstAudioStreamIndex();

    const SourceFileFacts facts = DecoderFacts(decoder, settings.FVideoStreamIndex);

    engine::TVideoStreamInfo video;
    if (takeFirstPts && decoder.GetVideoStreamInfos(settings.FVideoStreamIndex, video) &&
        video.StartTime != engine::kNoTime) {
        // Cut times are measured from the start of the file, as the option dialog shows them and
        // as "-ss" reads them; so is the first frame's time. It comes from the packets the probe
        // read, so nothing is read from the file here and the open file goes on to the
        // conversion untouched.
        const int64_t start = decoder.FileStreamInfo().StartTime;
        settings.FFirstPTS = start == engine::kNoTime ? video.StartTime : video.StartTime - start;
    }
    return facts;
}

} // namespace mc::cli
