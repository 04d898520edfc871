#include "RealBuildEnvironment.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mc {

const char* const RealBuildEnvironment::kPreferredFontFile = "C:/Windows/Fonts/simhei.ttf";

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileOf(FcPattern* font) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file)
        return reinterpret_cast<const char*>(file);
    return {};
}

// Best match for `query`; `accept` decides whether the match is good enough.
template <class Accept> std::string Match(FcConfig* config, const char* query, Accept accept) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(query));
    if (!pattern)
        return {};
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(config, pattern, &result);
    std::string file;
    if (font && result == FcResultMatch && accept(font))
        file = FileOf(font);
    if (font)
        FcPatternDestroy(font);
    FcPatternDestroy(pattern);
    return IsRegularFile(file) ? file : std::string();
}

std::string FindFont() {
    if (IsRegularFile(RealBuildEnvironment::kPreferredFontFile))
        return RealBuildEnvironment::kPreferredFontFile;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    std::string file = Match(config, "SimHei", [](FcPattern* font) {
        FcChar8* family = nullptr;
        return FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family &&
               FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>("SimHei")) == 0;
    });
    if (file.empty()) {
        file = Match(config, "sans-serif:lang=zh-cn", [](FcPattern* font) {
            FcCharSet* charset = nullptr;
            return FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset &&
                   FcCharSetHasChar(charset, 0x4E2D) && // 中
                   FcCharSetHasChar(charset, 0x6587);   // 文
        });
    }
    if (file.empty())
        file = Match(config, "sans-serif", [](FcPattern*) { return true; });
    FcConfigDestroy(config);
    return file;
}

} // namespace

int RealBuildEnvironment::LogicalProcessorCount() const {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0)
        return static_cast<int>(online);
    const unsigned hc = std::thread::hardware_concurrency();
    return hc > 0 ? static_cast<int>(hc) : 1;
}

bool RealBuildEnvironment::EncoderExists(const std::string& name) const {
    return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

CodecFit RealBuildEnvironment::MuxerHolds(const std::string& muxer, const std::string& outputName,
                                          const std::string& codec) const {
    const AVOutputFormat* format = muxer.empty()
                                       ? av_guess_format(nullptr, outputName.c_str(), nullptr)
                                       : av_guess_format(muxer.c_str(), nullptr, nullptr);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(codec.c_str());
    if (!format || !descriptor)
        return CodecFit::Unknown;
    const int fits = avformat_query_codec(format, descriptor->id, FF_COMPLIANCE_NORMAL);
    return fits > 0 ? CodecFit::Fits : fits == 0 ? CodecFit::DoesNotFit : CodecFit::Unknown;
}

bool RealBuildEnvironment::FileExists(const std::string& path) const {
    return IsRegularFile(path);
}

EntryKind RealBuildEnvironment::EntryAt(const std::string& path) const {
    struct stat st {};
    // A name that cannot be looked at (a folder without search right, a name too long) is the
    // same for every numbered candidate: call it free and let the encoder report the folder.
    if (::lstat(path.c_str(), &st) != 0)
        return EntryKind::None;
    return S_ISREG(st.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

bool RealBuildEnvironment::SameFile(const std::string& a, const std::string& b) const {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string RealBuildEnvironment::DrawTextFontFile() const {
    std::call_once(m_fontOnce, [this] { m_fontFile = FindFont(); });
    return m_fontFile;
}

} // namespace mc
