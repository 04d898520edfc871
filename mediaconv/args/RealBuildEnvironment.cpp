#include "RealBuildEnvironment.h"

#include "HardwareEncoders.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <iterator>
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
    // The parsed pattern belongs to this function, so every path past this check has to reach its
    // FcPatternDestroy below.
    if (!pattern)
        return {};
    // Both substitutions have to come before FcFontMatch: they add the configured rules and then
    // defaults for whatever the query leaves open.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // fontconfig returns the nearest font even when the request cannot be met, which is why
    // `accept` looks at the result.
    FcPattern* font = FcFontMatch(config, pattern, &result);
    std::string file;
    // FileOf copies the path into a string here because the text it reads belongs to `font`, which
    // is destroyed next.
    if (font && result == FcResultMatch && accept(font))
        file = FileOf(font);
    if (font)
        FcPatternDestroy(font);
    FcPatternDestroy(pattern);
    // An empty path fails stat, so no match, a refused match and a vanished file all come back as
    // an empty string.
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
        // The language in the query is only a preference, so both characters must really be in the
        // font's character set.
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
    // sysconf gives -1 on failure and hardware_concurrency may give 0, so the last resort is 1 and
    // callers get a positive number.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0)
        return static_cast<int>(online);
    const unsigned hc = std::thread::hardware_concurrency();
    return hc > 0 ? static_cast<int>(hc) : 1;
}

bool RealBuildEnvironment::EncoderExists(const std::string& name) const {
    return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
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
    // A symbolic link counts as Other even when it points to a regular file, since lstat does not
    // follow it.
    return S_ISREG(st.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

bool RealBuildEnvironment::SameFile(const std::string& a, const std::string& b) const {
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within one device, so both must agree; a path that cannot be
    // examined makes the answer false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string RealBuildEnvironment::DrawTextFontFile() const {
    // Concurrent first callers wait here until one search is done; an empty result is kept too and
    // not searched for again.
    std::call_once(m_fontOnce, [this] { m_fontFile = FindFont(); });
    return m_fontFile;
}

} // namespace mc

namespace mc {

namespace {

// `name` is an output's name or only its ending (".mp4", "_ipod.mp4").
const AVOutputFormat* MuxerOf(const std::string& muxer, const std::string& name) {
    const std::string file = "output" + name;
    return av_guess_format(muxer.empty() ? nullptr : muxer.c_str(), file.c_str(), nullptr);
}

// The codec named, by its own short name ("h264") or by the name of an encoder ("libx264").
AVCodecID CodecNamed(const std::string& name) {
    if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str()))
        return descriptor->id;
    const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
    return encoder ? encoder->id : AV_CODEC_ID_NONE;
}

} // namespace

CodecFit RealBuildEnvironment::FormatHoldsCodec(const std::string& muxer, const std::string& name,
                                                const std::string& codec) const {
    const AVOutputFormat* format = MuxerOf(muxer, name);
    const AVCodecID id = CodecNamed(codec);
    if (!format || id == AV_CODEC_ID_NONE)
        return CodecFit::Unknown;
    // The MOV family's muxers share one codec table, and accept VP9, AV1 and Opus from it, but
    // refuse them when the header is written: only MP4 writes them.
    static const AVCodecID mp4Only[] = {AV_CODEC_ID_VP9, AV_CODEC_ID_AV1, AV_CODEC_ID_OPUS};
    static const char* const movFamily[] = {"mov", "psp", "3gp", "3g2", "ipod", "ismv", "f4v"};
    if (std::find(std::begin(mp4Only), std::end(mp4Only), id) != std::end(mp4Only) &&
        std::any_of(std::begin(movFamily), std::end(movFamily),
                    [&](const char* own) { return std::strcmp(format->name, own) == 0; }))
        return CodecFit::DoesNotFit;
    const int answer = avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL);
    if (answer >= 0)
        return answer > 0 ? CodecFit::Fits : CodecFit::DoesNotFit;
    // Muxers without a codec table do not answer: a single-stream muxer (raw streams, MPEG
    // program streams, SWF) holds its own codecs only; Ogg's own list is the Ogg mappings.
    if (id == format->video_codec || id == format->audio_codec)
        return CodecFit::Fits;
    if (std::strcmp(format->name, "ogg") == 0) {
        static const AVCodecID ogg[] = {AV_CODEC_ID_OPUS,  AV_CODEC_ID_VORBIS, AV_CODEC_ID_FLAC,
                                        AV_CODEC_ID_SPEEX, AV_CODEC_ID_THEORA, AV_CODEC_ID_VP8};
        return std::find(std::begin(ogg), std::end(ogg), id) != std::end(ogg)
                   ? CodecFit::Fits
                   : CodecFit::DoesNotFit;
    }
    return CodecFit::DoesNotFit;
}

std::string RealBuildEnvironment::FormatDefaultEncoder(const std::string& muxer,
                                                       const std::string& nameEnding,
                                                       bool video) const {
    const AVOutputFormat* format = MuxerOf(muxer, nameEnding);
    if (!format)
        return {};
    const std::string name = "output" + nameEnding;
    const AVCodecID id = av_guess_codec(format, nullptr, name.c_str(), nullptr,
                                        video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
    return codec ? codec->name : std::string();
}

HardwareVideoChoice RealBuildEnvironment::HardwareH264() const {
    const engine::HardwareChoiceResult& r = engine::MachineHardwareH264();
    return {r.chosen.encoder, r.chosen.device, r.note};
}

} // namespace mc
