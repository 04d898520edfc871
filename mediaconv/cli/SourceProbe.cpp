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

    if (takeFirstPts && settings.FVideoStreamIndex >= 0 && decoder.Decode(-1)) {
        // Cut times are measured from the start of the file, as the option dialog shows them and
        // as "-ss" reads them; so is the first frame's time.
        const int64_t pts = decoder.FramePTS();
        const int64_t start = decoder.FileStreamInfo().StartTime;
        if (pts != engine::kNoTime)
            settings.FFirstPTS = start == engine::kNoTime ? pts : pts - start;
    }
    return facts;
}

} // namespace mc::cli
