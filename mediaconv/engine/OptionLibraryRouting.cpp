// Options of the FFmpeg libraries, routed as the ffmpeg program routes them: codec options to
// the encoders or decoders of the selected stream kinds (also in the a/v/s prefixed form
// "-vstrict"), format options to the muxer or demuxer, then scaler and resampler options. Settings
// that would make an encoder or a format write or read other files than the output are refused.

#include "OptionParserContext.h"

#include "StreamKindTraits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>

namespace mc::engine {

namespace optparse {

namespace {

constexpr int kSearchAll = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;

// Codec options that make an encoder write files of its own next to the output.
const char* const kParamListOptions[] = {"x264-params",   "x264opts",   "x265-params",
                                         "svtav1-params", "aom-params", "rav1e-params",
                                         "kvazaar-params"};
const char* const kFileWritingParams[] = {
    "stats",    "pass",          "passlogfile",         "dump-yuv", "opencl-clbin", "csv", "recon",
    "log-file", "analysis-save", "analysis-reuse-file", "output",   "first-pass",   "fpf"};
// Format options that would let a context use other protocols than the file protocol.
const char* const kProtocolOptions[] = {"protocol_whitelist", "protocol_blacklist",
                                        "protocol_opts"};
// Scaler options that -s and -pix_fmt own.
const char* const kSwsForbidden[] = {"srcw", "srch", "dstw", "dsth", "src_format", "dst_format"};
// Muxers that open their own outputs (AVFMT_NOFILE) and still write just the one file: image2
// (one picture, through the file protocol) and null (nothing).
const char* const kOneFileNoFileMuxers[] = {"image2", "null"};

template <size_t N> bool isOneOf(const std::string& s, const char* const (&list)[N]) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* x) { return s == x; });
}

const AVOption* findCodecOption(const char* name, int flags = kSearchAll) {
    const AVClass* cc = avcodec_get_class();
    return av_opt_find(&cc, name, nullptr, 0, flags);
}

const AVOption* findFormatOption(const char* name) {
    const AVClass* fc = avformat_get_class();
    return av_opt_find(&fc, name, nullptr, 0, kSearchAll);
}

// The kind of a generic codec option written with its kind's letter first ("-vstrict"), or -1.
int prefixedKind(const std::string& name, const AVOption*& option) {
    if (name.size() < 2)
        return -1;
    const StreamKindTraits* kind = KindOfLetter(name[0]);
    if (!kind)
        return -1;
    option = findCodecOption(name.c_str() + 1, AV_OPT_SEARCH_FAKE_OBJ);
    return option ? int(kind->kind) : -1;
}

// The key of an encoder's "key=value:key=value" list as the encoders compare them.
std::string paramKey(std::string key) {
    for (char& ch : key)
        ch = ch == '_' ? '-' : char(tolower(static_cast<unsigned char>(ch)));
    return key;
}

// A setting of an encoder parameter list that writes a file, or an empty text. The list is read
// both as the encoders read it (escapes allowed) and split at every ':', so that no way of
// writing a key hides it.
std::string fileWritingParam(const std::string& list) {
    std::vector<std::string> keys;
    AVDictionary* d = nullptr;
    if (av_dict_parse_string(&d, list.c_str(), "=", ":", 0) >= 0)
        for (const AVDictionaryEntry* e = nullptr;
             (e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX));)
            keys.emplace_back(e->key);
    av_dict_free(&d);
    for (size_t start = 0; start <= list.size();) {
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string item = list.substr(start, end - start);
        keys.push_back(item.substr(0, item.find('=')));
        start = end + 1;
    }
    for (const std::string& k : keys) {
        std::string key = paramKey(k);
        key.erase(0, key.find_first_not_of(" \t\\'"));
        if (isOneOf(key, kFileWritingParams))
            return k;
    }
    return {};
}

// Codec options that make an encoder write files of its own (two-pass statistics, dumps, logs).
bool checkCodecOptionWritesNoFile(Context& c, const std::string& shown, const std::string& key,
                                  const std::string& value) {
    if (key == "flags" &&
        (value.find("pass1") != std::string::npos || value.find("pass2") != std::string::npos))
        return c.fail("Option '" + shown +
                      "' is refused: two-pass encoding (pass1, pass2) makes the encoder write "
                      "and read a statistics file besides the output");
    if (key == "stats" || key == "passlogfile")
        return c.fail("Option '" + shown +
                      "' is refused: it makes the encoder write a file besides the output");
    if (isOneOf(key, kParamListOptions)) {
        const std::string bad = fileWritingParam(value);
        if (!bad.empty())
            return c.fail("Option '" + shown + "' is refused: its setting '" + bad +
                          "' makes the encoder write a file besides the output");
    }
    return true;
}

bool applyCodecLayer(Context& c, const std::string& shown, const std::string& key, int prefixKind,
                     unsigned specMask, const std::string& value) {
    if (!checkCodecOptionWritesNoFile(c, shown, key, value))
        return false;
    unsigned kinds = specMask & kMedia;
    if (prefixKind >= 0)
        kinds &= 1u << prefixKind;
    for (int k = 0; k < 3; ++k)
        if (kinds & (1u << k))
            SetOption(c.codecOptions(k), key, value);
    c.codecRecords.push_back({key, value, shown, kinds});
    return true;
}

} // namespace

bool IsCodecOrFormatOption(const std::string& codecName, const std::string& formatName) {
    return findCodecOption(codecName.c_str()) || findFormatOption(formatName.c_str());
}

bool IsKnownLibraryOption(const std::string& typed, const std::string& name) {
    const AVOption* prefixed = nullptr;
    return IsCodecOrFormatOption(name, typed) || prefixedKind(name, prefixed) >= 0;
}

bool ApplyLibraryOption(Context& c, const std::string& typed, const std::string& name,
                        unsigned specMask, const std::string& value, bool& found) {
    found = false;
    const std::string shown = "-" + typed;
    const AVOption* co = findCodecOption(name.c_str());
    int prefixKind = -1;
    if (!co)
        prefixKind = prefixedKind(name, co);
    // Format options are looked up with the name as typed: a stream specifier makes them unknown.
    const AVOption* fo = findFormatOption(typed.c_str());

    if (co && !fo) {
        // Options of the wrong direction are an error, as in the ffmpeg program.
        const int need = c.output ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
        if (!(co->flags & need))
            return c.fail("Codec option '" + shown + "' is not " +
                          (c.output ? "an encoding" : "a decoding") + " option");
    }
    if (co) {
        found = true;
        const std::string key = prefixKind >= 0 ? name.substr(1) : name;
        if (!applyCodecLayer(c, shown, key, prefixKind, specMask, value))
            return false;
    }
    if (fo) {
        found = true;
        if (isOneOf(typed, kProtocolOptions))
            return c.fail("Option '" + shown +
                          "' is refused: the converter reads and writes local files only");
        SetOption(c.formatOptions(), typed, value);
    }
    if (found)
        return true;

    const AVClass* sc = sws_get_class();
    const AVClass* rc = swr_get_class();
    if (av_opt_find(&sc, typed.c_str(), nullptr, 0, kSearchAll)) {
        if (isOneOf(typed, kSwsForbidden))
            return c.fail("Option '" + shown +
                          "': setting scaler sizes or formats directly is not supported, "
                          "use -s or -pix_fmt");
        if (c.output)
            SetOption(c.out->scalerOptions, typed, value);
        found = true;
        return true;
    }
    if (av_opt_find(&rc, typed.c_str(), nullptr, 0, kSearchAll)) {
        if (c.output)
            SetOption(c.out->resamplerOptions, typed, value);
        found = true;
    }
    return true;
}

bool ApplyCodecOption(Context& c, const std::string& typed, const std::string& value) {
    const size_t colon = typed.find(':');
    const std::string name = typed.substr(0, colon);
    const std::string spec = colon == std::string::npos ? std::string() : typed.substr(colon + 1);
    unsigned mask = kMedia;
    if (colon != std::string::npos && !ParseSpecifier(spec, mask))
        return c.fail("Invalid stream specifier '" + spec + "' in option '-" + typed +
                      "' (use v, a or s)");
    bool found = false;
    if (!ApplyLibraryOption(c, typed, name, mask, value, found))
        return false;
    if (!found)
        return c.fail("Unrecognized option '-" + typed + "'");
    if (!c.inTarget)
        c.givenCodecKeys.insert(typed);
    return true;
}

} // namespace optparse

std::string OutputFormatRefusal(const AVOutputFormat* ofmt, const std::string& fileName) {
    if (!ofmt)
        return {};
    if ((ofmt->flags & AVFMT_NOFILE) &&
        !optparse::isOneOf(ofmt->name, optparse::kOneFileNoFileMuxers))
        return "it writes further files or network streams besides the one output file";
    if (!strcmp(ofmt->name, "image2") && av_filename_number_test(fileName.c_str()))
        return "the name is a pattern for a numbered sequence of pictures, and the converter "
               "writes one file (take the '%' sequence out of the name)";
    return {};
}

} // namespace mc::engine
