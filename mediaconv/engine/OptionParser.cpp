#include "OptionParser.h"

#include "FFError.h"
#include "FilterGraphGuard.h"
#include "OptionText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/eval.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace mc::engine {

namespace {

// Stream kinds an option is meant for, as bits.
enum : unsigned { kV = 1, kA = 2, kS = 4, kD = 8, kMedia = kV | kA | kS };

// Where a program option applies and what it takes.
enum : unsigned {
    In = 1,       // input files
    Out = 2,      // output files
    Arg = 4,      // takes a value
    Spec = 8,     // takes a stream specifier
    Bool = 16,    // boolean: -name sets it, -noname clears it
    Ignored = 32, // accepted, has no effect here (a note says so)
    Unsupported = 64,
    WritesFiles = 128, // refused: it would write files other than the output
};

// Times beyond this are refused: far longer than any source, and an offset this large already
// asks for millions of repeated frames.
constexpr int64_t kMaxTimeUs = int64_t(100) * 3600 * 1000000;
// Frame rates above this are refused: the millisecond time stamps of Matroska, WebM and FLV
// cannot tell the frames apart, and a rate far above the source's only repeats frames.
constexpr int kMaxFrameRate = 1000;
// Audio limits: the highest sample rate of PCM formats, the channel limit of the resampler.
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 64;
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
// Muxers that open their own outputs (AVFMT_NOFILE) and still write just the one file: image2
// (one picture, through the file protocol) and null (nothing).
const char* const kOneFileNoFileMuxers[] = {"image2", "null"};

void setOption(OptionList& list, const std::string& key, const std::string& value) {
    for (auto& kv : list)
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    list.emplace_back(key, value);
}

const char* kindName(int k) {
    return k == 0 ? "video" : k == 1 ? "audio" : "subtitle";
}

AVMediaType kindType(int k) {
    return k == 0 ? AVMEDIA_TYPE_VIDEO : k == 1 ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_SUBTITLE;
}

// One use of an option, as the handler sees it.
struct Invocation {
    std::string shown;      // "-b:v", for messages
    std::string spec;       // stream specifier as typed, empty when none
    unsigned mask = kMedia; // stream kinds the specifier selects (kMedia when none)
    std::string value;      // "1"/"0" for booleans
};

struct Context;
using Handler = bool (*)(Context&, const Invocation&);

struct ProgramOption {
    const char* name;
    unsigned flags;
    Handler handler;
};

// A codec option as given, for the value checks once the encoders are known.
struct CodecRecord {
    std::string key; // name without specifier, prefix resolved
    std::string value;
    std::string shown;
    unsigned kinds; // stream kinds it was set for
};

struct Context {
    bool output = false;
    InputSpec* in = nullptr;
    OutputSpec* out = nullptr;
    SourceFacts src;
    std::string err;

    std::string codecName[3];             // -c per kind, as given (resolved at the end)
    std::string codecShown[3];            // the option that set it
    std::set<std::string> givenCodecKeys; // "b:v", as the user typed them (for -target)
    std::set<std::string> givenFormatKeys;
    std::vector<CodecRecord> codecRecords;
    OptionList formatShown; // key -> option as shown
    bool inTarget = false;

    std::vector<std::string>& notes() { return output ? out->notes : in->notes; }
    OptionList& formatOptions() { return output ? out->muxerOptions : in->formatOptions; }
    OptionList& codecOptions(int k) {
        return output ? out->streams[k].encoderOptions : in->decoderOptions[k];
    }

    bool fail(const std::string& message) {
        err = message;
        return false;
    }
    bool badValue(const Invocation& inv, const std::string& detail) {
        return fail("Invalid value '" + inv.value + "' for option '" + inv.shown + "'" +
                    (detail.empty() ? std::string() : ": " + detail));
    }
};

bool applyOption(Context& c, const std::string& typed, const std::string* value);
bool applyCodecOption(Context& c, const std::string& typed, const std::string& value);

// --- value parsers -------------------------------------------------------------------------

// A number as the ffmpeg program reads numeric options (SI suffixes allowed), within limits.
bool parseNumber(Context& c, const Invocation& inv, double lo, double hi, bool integer,
                 double& out) {
    char* tail = nullptr;
    double d = av_strtod(inv.value.c_str(), &tail);
    if (inv.value.empty() || (tail && *tail))
        return c.badValue(inv, "a number is expected");
    if (d < lo || d > hi)
        return c.badValue(inv, "out of range");
    if (integer && std::floor(d) != d)
        return c.badValue(inv, "a whole number is expected");
    out = d;
    return true;
}

bool parseInt(Context& c, const Invocation& inv, int& out, int lo = INT_MIN, int hi = INT_MAX) {
    double d = 0;
    if (!parseNumber(c, inv, lo, hi, true, d))
        return false;
    out = int(d);
    return true;
}

bool parseTime(Context& c, const Invocation& inv, int64_t& out) {
    int64_t us = 0;
    if (av_parse_time(&us, inv.value.c_str(), 1) < 0)
        return c.badValue(inv, "not a time or duration");
    if (us > kMaxTimeUs || us < -kMaxTimeUs)
        return c.badValue(inv, "more than 100 hours");
    out = us;
    return true;
}

bool parseRate(Context& c, const Invocation& inv, int& num, int& den) {
    AVRational r{};
    if (av_parse_video_rate(&r, inv.value.c_str()) < 0 || r.num <= 0 || r.den <= 0)
        return c.badValue(inv, "not a frame rate");
    if (int64_t(r.num) > int64_t(kMaxFrameRate) * r.den)
        return c.badValue(inv, "more than " + std::to_string(kMaxFrameRate) +
                                   " frames per second, which the output formats cannot store");
    num = r.num;
    den = r.den;
    return true;
}

bool parseSize(Context& c, const Invocation& inv, int& w, int& h) {
    if (av_parse_video_size(&w, &h, inv.value.c_str()) < 0)
        return c.badValue(inv, "not a frame size");
    return true;
}

// --- handlers ------------------------------------------------------------------------------

bool hFormat(Context& c, const Invocation& inv) {
    if (c.output) {
        if (!av_guess_format(inv.value.c_str(), nullptr, nullptr))
            return c.badValue(inv, "no such output format");
        c.out->format = inv.value;
    } else {
        if (!av_find_input_format(inv.value.c_str()))
            return c.badValue(inv, "no such input format");
        c.in->forceFormat = inv.value;
    }
    return true;
}

bool hCodec(Context& c, const Invocation& inv) {
    for (int k = 0; k < 3; ++k)
        if (inv.mask & (1u << k)) {
            c.codecName[k] = inv.value;
            c.codecShown[k] = inv.shown;
        }
    return true;
}

// -acodec / -vcodec / -scodec / -b / -ab / -vf ... : the same as a newer spelling.
bool forward(Context& c, const Invocation& inv, const char* newName) {
    return applyOption(c, newName, &inv.value);
}
bool hVcodec(Context& c, const Invocation& inv) {
    return forward(c, inv, "c:v");
}
bool hAcodec(Context& c, const Invocation& inv) {
    return forward(c, inv, "c:a");
}
bool hScodec(Context& c, const Invocation& inv) {
    return forward(c, inv, "c:s");
}
bool hVtag(Context& c, const Invocation& inv) {
    return forward(c, inv, "tag:v");
}
bool hAtag(Context& c, const Invocation& inv) {
    return forward(c, inv, "tag:a");
}
bool hStag(Context& c, const Invocation& inv) {
    return forward(c, inv, "tag:s");
}
bool hVframes(Context& c, const Invocation& inv) {
    return forward(c, inv, "frames:v");
}
bool hAframes(Context& c, const Invocation& inv) {
    return forward(c, inv, "frames:a");
}
bool checkGraph(Context& c, const Invocation& inv) {
    std::string guarded, err;
    if (!GuardFilterGraph(inv.value, guarded, err))
        return c.fail("Option '" + inv.shown + "': " + err);
    return true;
}
bool hVf(Context& c, const Invocation& inv) {
    return checkGraph(c, inv) && forward(c, inv, "filter:v");
}
bool hAf(Context& c, const Invocation& inv) {
    return checkGraph(c, inv) && forward(c, inv, "filter:a");
}
bool hAq(Context& c, const Invocation& inv) {
    return forward(c, inv, "q:a");
}
bool hVbsf(Context& c, const Invocation& inv) {
    return forward(c, inv, "bsf:v");
}
bool hAbsf(Context& c, const Invocation& inv) {
    return forward(c, inv, "bsf:a");
}
bool hNothing(Context&, const Invocation&) {
    return true;
}

bool hBitrate(Context& c, const Invocation& inv) {
    // -b is video, -ab audio; -b:x goes to the codec options as given.
    std::string key = inv.shown.substr(1);
    if (key == "ab")
        key = "b:a";
    else if (key == "b") {
        c.notes().push_back("Please use -b:a or -b:v, -b is ambiguous (taken as -b:v)");
        key = "b:v";
    }
    return applyCodecOption(c, key, inv.value);
}

bool hProfile(Context& c, const Invocation& inv) {
    std::string key = inv.shown.substr(1);
    if (key == "profile") {
        c.notes().push_back("Please use -profile:a or -profile:v, -profile is ambiguous (taken "
                            "as -profile:v)");
        key = "profile:v";
    }
    return applyCodecOption(c, key, inv.value);
}

bool hQscale(Context& c, const Invocation& inv) {
    std::string key = inv.shown.substr(1);
    if (key == "qscale") {
        c.notes().push_back("Please use -q:a or -q:v, -qscale is ambiguous (taken as -q:v)");
        return applyOption(c, "q:v", &inv.value);
    }
    // -qscale:x is -q:x
    return applyOption(c, "q" + key.substr(6), &inv.value);
}

bool hQ(Context& c, const Invocation& inv) {
    double q = 0;
    if (!parseNumber(c, inv, -1e300, 1e300, false, q))
        return false;
    for (int k = 0; k < 3; ++k)
        if (inv.mask & (1u << k))
            c.out->streams[k].qscale = q;
    return true;
}

bool hFrames(Context& c, const Invocation& inv) {
    double n = 0;
    if (!parseNumber(c, inv, double(INT64_MIN), double(INT64_MAX), true, n))
        return false;
    for (int k = 0; k < 3; ++k)
        if (inv.mask & (1u << k))
            c.out->streams[k].maxFrames = int64_t(n);
    return true;
}

bool hTime(Context& c, const Invocation& inv) {
    int64_t t = 0;
    if (!parseTime(c, inv, t))
        return false;
    const std::string name = inv.shown.substr(1);
    if (name == "t")
        (c.output ? c.out->durationUs : c.in->durationUs) = t;
    else if (name == "to")
        (c.output ? c.out->stopUs : c.in->stopUs) = t;
    else if (name == "ss")
        (c.output ? c.out->startUs : c.in->seekUs) = t;
    else if (name == "sseof")
        c.in->seekFromEofUs = t;
    else if (name == "itsoffset")
        c.in->tsOffsetUs = t;
    return true;
}

bool hFileSize(Context& c, const Invocation& inv) {
    double n = 0;
    if (!parseNumber(c, inv, 0, double(INT64_MAX), true, n))
        return false;
    c.out->limitFileSize = int64_t(n);
    return true;
}

bool hDisable(Context& c, const Invocation& inv) {
    const bool on = inv.value != "0";
    const std::string name = inv.shown.substr(inv.shown.rfind('-') + 1);
    const char* base = name.c_str() + (name.rfind("no", 0) == 0 && name.size() == 4 ? 2 : 0);
    int k = base[0] == 'v' ? 0 : base[0] == 'a' ? 1 : base[0] == 's' ? 2 : -1;
    if (k < 0)
        return true; // -dn: there are no data streams to disable
    if (c.output)
        c.out->streams[k].disabled = on;
    else
        c.in->streamDisabled[k] = on;
    return true;
}

bool hSize(Context& c, const Invocation& inv) {
    int w = 0, h = 0;
    if (!parseSize(c, inv, w, h))
        return false;
    if (!(inv.mask & kV))
        return true; // a subtitle canvas size: nothing of ours uses it
    if (c.output) {
        c.out->width = w;
        c.out->height = h;
    } else {
        c.in->width = w;
        c.in->height = h;
    }
    return true;
}

bool hRate(Context& c, const Invocation& inv) {
    int num = 0, den = 0;
    if (!parseRate(c, inv, num, den))
        return false;
    if (!(inv.mask & kV))
        return true;
    if (c.output) {
        c.out->frameRateNum = num;
        c.out->frameRateDen = den;
    } else {
        c.in->frameRateNum = num;
        c.in->frameRateDen = den;
    }
    return true;
}

bool hAspect(Context& c, const Invocation& inv) {
    AVRational q{};
    if (av_parse_ratio(&q, inv.value.c_str(), 255, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0)
        return c.badValue(inv, "not an aspect ratio");
    if (inv.mask & kV) {
        c.out->aspectNum = q.num;
        c.out->aspectDen = q.den;
    }
    return true;
}

bool hPixFmt(Context& c, const Invocation& inv) {
    std::string v = inv.value;
    // A leading '+' asks to keep the format through the filters; the name follows.
    const std::string name = !v.empty() && v[0] == '+' ? v.substr(1) : v;
    if (!name.empty() && av_get_pix_fmt(name.c_str()) == AV_PIX_FMT_NONE)
        return c.badValue(inv, "unknown pixel format");
    if (inv.mask & kV)
        (c.output ? c.out->pixelFormat : c.in->pixelFormat) = v;
    return true;
}

bool hSampleFmt(Context& c, const Invocation& inv) {
    if (av_get_sample_fmt(inv.value.c_str()) == AV_SAMPLE_FMT_NONE)
        return c.badValue(inv, "unknown sample format");
    if (inv.mask & kA)
        (c.output ? c.out->sampleFormat : c.in->sampleFormat) = inv.value;
    return true;
}

bool hChannelLayout(Context& c, const Invocation& inv) {
    AVChannelLayout layout{};
    int ret = av_channel_layout_from_string(&layout, inv.value.c_str());
    av_channel_layout_uninit(&layout);
    if (ret < 0)
        return c.badValue(inv, "unknown channel layout");
    if (inv.mask & kA)
        (c.output ? c.out->channelLayout : c.in->channelLayout) = inv.value;
    return true;
}

bool hChannels(Context& c, const Invocation& inv) {
    int n = 0;
    if (!parseInt(c, inv, n, 0, kMaxChannels))
        return false;
    if (inv.mask & kA)
        (c.output ? c.out->channels : c.in->channels) = n;
    return true;
}

bool hSampleRate(Context& c, const Invocation& inv) {
    int n = 0;
    if (!parseInt(c, inv, n, 0, kMaxSampleRate))
        return false;
    if (inv.mask & kA)
        (c.output ? c.out->sampleRate : c.in->sampleRate) = n;
    return true;
}

bool hVolume(Context& c, const Invocation& inv) {
    return parseInt(c, inv, c.out->volume);
}

bool hTag(Context& c, const Invocation& inv) {
    for (int k = 0; k < 3; ++k)
        if (inv.mask & (1u << k))
            (c.output ? c.out->streams[k].codecTag : c.in->codecTag[k]) = inv.value;
    return true;
}

bool hFilter(Context& c, const Invocation& inv) {
    if (!checkGraph(c, inv))
        return false;
    if (inv.mask & kV)
        c.out->filterGraph = inv.value;
    if (inv.mask & kA)
        c.out->audioFilterGraph = inv.value;
    return true;
}

bool hMaxMuxingQueue(Context& c, const Invocation& inv) {
    int n = 0;
    if (!parseInt(c, inv, n))
        return false;
    for (int k = 0; k < 3; ++k)
        if (inv.mask & (1u << k))
            c.out->streams[k].maxMuxingQueueSize = n;
    return true;
}

bool hMuxingQueueThreshold(Context& c, const Invocation& inv) {
    int n = 0;
    if (!parseInt(c, inv, n))
        return false;
    for (int k = 0; k < 3; ++k)
        if (inv.mask & (1u << k))
            c.out->streams[k].muxingQueueDataThreshold = n;
    return true;
}

bool hBsf(Context& c, const Invocation& inv) {
    for (int k = 0; k < 3; ++k)
        if (inv.mask & (1u << k))
            c.out->streams[k].bitstreamFilters = inv.value;
    return true;
}

bool hDisposition(Context& c, const Invocation& inv) {
    for (int k = 0; k < 3; ++k)
        if (inv.mask & (1u << k))
            c.out->streams[k].disposition = inv.value;
    return true;
}

bool hShortest(Context& c, const Invocation& inv) {
    c.out->shortest = inv.value != "0";
    return true;
}

bool hBitexact(Context& c, const Invocation& inv) {
    if (c.output)
        c.out->bitexact = inv.value != "0";
    else
        c.notes().push_back("Option '" + inv.shown + "' has no effect on an input here");
    return true;
}

bool hForceKeyFrames(Context& c, const Invocation& inv) {
    if (inv.mask & kV)
        c.out->forceKeyFrames = inv.value;
    return true;
}

bool hFpsMode(Context& c, const Invocation& inv) {
    static const char* modes[] = {"cfr", "vfr", "passthrough", "drop", "auto"};
    std::string v = inv.value;
    for (auto& ch : v)
        ch = char(tolower(ch));
    bool ok = false;
    for (const char* m : modes)
        ok = ok || v == m;
    const bool global = inv.shown == "-vsync";
    if (!ok && global) {
        // The old numeric form of -vsync: -1 auto, 0 passthrough, 1 cfr, 2 vfr.
        int n = 0;
        if (!parseInt(c, inv, n, -1, 2))
            return false;
        static const char* byNumber[] = {"auto", "passthrough", "cfr", "vfr"};
        v = byNumber[n + 1];
        c.notes().push_back("Passing a number to -vsync is deprecated, use -fps_mode " + v);
        ok = true;
    }
    if (!ok)
        return c.badValue(inv, "use cfr, vfr, passthrough, drop or auto");
    if (inv.mask & kV)
        c.out->videoSyncMode = v == "auto" ? std::string() : v;
    return true;
}

bool hAsync(Context& c, const Invocation& inv) {
    return parseInt(c, inv, c.out->audioSyncMethod);
}

bool hCopyTs(Context& c, const Invocation& inv) {
    if (c.output)
        c.out->copyTs = inv.value != "0";
    return true;
}

bool hStartAtZero(Context& c, const Invocation& inv) {
    if (c.output)
        c.out->startAtZero = inv.value != "0";
    return true;
}

bool hFilterThreads(Context& c, const Invocation& inv) {
    if (!parseInt(c, inv, c.out->filterThreads, 0, INT_MAX))
        return false;
    if (c.out->filterThreads > kMaxThreads) {
        c.notes().push_back(inv.shown + " " + inv.value +
                            " is more than the converter uses: using " +
                            std::to_string(kMaxThreads) + " threads");
        c.out->filterThreads = kMaxThreads;
    }
    return true;
}

bool hMuxDelay(Context& c, const Invocation& inv) {
    return parseNumber(c, inv, 0, 1000, false, c.out->muxMaxDelay);
}

bool hMuxPreload(Context& c, const Invocation& inv) {
    return parseNumber(c, inv, 0, 1000, false, c.out->muxPreload);
}

bool hMetadata(Context& c, const Invocation& inv) {
    if (!inv.spec.empty() && inv.spec != "g")
        return c.fail("Option '" + inv.shown +
                      "': only file metadata (-metadata or -metadata:g) is supported");
    const size_t eq = inv.value.find('=');
    if (eq == std::string::npos || eq == 0)
        return c.badValue(inv, "key=value expected");
    setOption(c.out->metadata, inv.value.substr(0, eq), inv.value.substr(eq + 1));
    return true;
}

bool hAccurateSeek(Context& c, const Invocation& inv) {
    c.in->accurateSeek = inv.value != "0";
    return true;
}

bool hStreamLoop(Context& c, const Invocation& inv) {
    return parseInt(c, inv, c.in->streamLoop);
}

bool hRe(Context& c, const Invocation& inv) {
    c.in->readRate = inv.value != "0" ? 1.0 : 0.0;
    return true;
}

bool hReadRate(Context& c, const Invocation& inv) {
    return parseNumber(c, inv, 0, 1e300, false, c.in->readRate);
}

bool hAutorotate(Context& c, const Invocation& inv) {
    int n = 0;
    if (!parseInt(c, inv, n))
        return false;
    c.in->autorotate = n != 0;
    return true;
}

bool hTarget(Context& c, const Invocation& inv);

// The program options. Names are matched before the ':' of a stream specifier.
const ProgramOption kProgramOptions[] = {
    {"f", In | Out | Arg, hFormat},
    {"c", In | Out | Arg | Spec, hCodec},
    {"codec", In | Out | Arg | Spec, hCodec},
    {"vcodec", In | Out | Arg, hVcodec},
    {"acodec", In | Out | Arg, hAcodec},
    {"scodec", In | Out | Arg, hScodec},
    {"dcodec", In | Out | Arg, hNothing},
    {"t", In | Out | Arg, hTime},
    {"to", In | Out | Arg, hTime},
    {"ss", In | Out | Arg, hTime},
    {"sseof", In | Arg, hTime},
    {"itsoffset", In | Arg, hTime},
    {"fs", Out | Arg, hFileSize},
    {"accurate_seek", In | Bool, hAccurateSeek},
    {"stream_loop", In | Arg, hStreamLoop},
    {"re", In | Bool, hRe},
    {"readrate", In | Arg, hReadRate},
    {"autorotate", In | Arg | Spec | Bool, hAutorotate},
    {"shortest", Out | Bool, hShortest},
    {"bitexact", In | Out | Bool, hBitexact},
    {"frames", Out | Arg | Spec, hFrames},
    {"vframes", Out | Arg, hVframes},
    {"aframes", Out | Arg, hAframes},
    {"dframes", Out | Arg, hNothing},
    {"tag", In | Out | Arg | Spec, hTag},
    {"vtag", In | Out | Arg, hVtag},
    {"atag", Out | Arg, hAtag},
    {"stag", Out | Arg, hStag},
    {"q", Out | Arg | Spec, hQ},
    {"qscale", Out | Arg, hQscale},
    {"aq", Out | Arg, hAq},
    {"profile", Out | Arg, hProfile},
    {"b", Out | Arg, hBitrate},
    {"ab", Out | Arg, hBitrate},
    {"filter", Out | Arg | Spec, hFilter},
    {"vf", Out | Arg, hVf},
    {"af", Out | Arg, hAf},
    {"filter_threads", Out | Arg, hFilterThreads},
    {"r", In | Out | Arg | Spec, hRate},
    {"s", In | Out | Arg | Spec, hSize},
    {"aspect", Out | Arg | Spec, hAspect},
    {"pix_fmt", In | Out | Arg | Spec, hPixFmt},
    {"vn", In | Out | Bool, hDisable},
    {"an", In | Out | Bool, hDisable},
    {"sn", In | Out | Bool, hDisable},
    {"dn", In | Out | Bool, hDisable},
    {"ar", In | Out | Arg | Spec, hSampleRate},
    {"ac", In | Out | Arg | Spec, hChannels},
    {"vol", Out | Arg, hVolume},
    {"sample_fmt", In | Out | Arg | Spec, hSampleFmt},
    {"channel_layout", In | Out | Arg | Spec, hChannelLayout},
    {"ch_layout", In | Out | Arg | Spec, hChannelLayout},
    {"target", Out | Arg, hTarget},
    {"max_muxing_queue_size", Out | Arg | Spec, hMaxMuxingQueue},
    {"muxing_queue_data_threshold", Out | Arg | Spec, hMuxingQueueThreshold},
    {"muxdelay", Out | Arg, hMuxDelay},
    {"muxpreload", Out | Arg, hMuxPreload},
    {"bsf", Out | Arg | Spec, hBsf},
    {"vbsf", Out | Arg, hVbsf},
    {"absf", Out | Arg, hAbsf},
    {"disposition", Out | Arg | Spec, hDisposition},
    {"metadata", Out | Arg | Spec, hMetadata},
    {"force_key_frames", Out | Arg | Spec, hForceKeyFrames},
    {"fps_mode", Out | Arg | Spec, hFpsMode},
    {"vsync", Out | Arg, hFpsMode},
    {"async", Out | Arg, hAsync},
    {"copyts", Out | Bool, hCopyTs},
    {"start_at_zero", Out | Bool, hStartAtZero},
    // Options of the command-line program itself: accepted, no effect in this program.
    {"y", In | Out | Bool | Ignored, hNothing},
    {"n", In | Out | Bool | Ignored, hNothing},
    {"hide_banner", In | Out | Bool | Ignored, hNothing},
    {"stdin", In | Out | Bool | Ignored, hNothing},
    {"stats", In | Out | Bool | Ignored, hNothing},
    {"benchmark", In | Out | Bool | Ignored, hNothing},
    {"report", In | Out | Bool | WritesFiles, nullptr},
    {"loglevel", In | Out | Arg | Ignored, hNothing},
    {"v", In | Out | Arg | Ignored, hNothing},
    // Known to the ffmpeg program, not supported by this converter.
    {"map", Out | Arg | Unsupported, nullptr},
    {"map_metadata", Out | Arg | Spec | Unsupported, nullptr},
    {"map_chapters", Out | Arg | Unsupported, nullptr},
    {"map_channel", Out | Arg | Unsupported, nullptr},
    {"filter_complex", In | Out | Arg | Unsupported, nullptr},
    {"lavfi", In | Out | Arg | Unsupported, nullptr},
    {"filter_complex_script", In | Out | Arg | Unsupported, nullptr},
    {"filter_script", Out | Arg | Spec | Unsupported, nullptr},
    {"pre", Out | Arg | Spec | Unsupported, nullptr},
    {"vpre", Out | Arg | Unsupported, nullptr},
    {"apre", Out | Arg | Unsupported, nullptr},
    {"spre", Out | Arg | Unsupported, nullptr},
    {"fpre", Out | Arg | Unsupported, nullptr},
    {"attach", Out | Arg | Unsupported, nullptr},
    {"dump_attachment", In | Arg | Spec | WritesFiles, nullptr},
    {"pass", Out | Arg | Spec | WritesFiles, nullptr},
    {"passlogfile", Out | Arg | Spec | WritesFiles, nullptr},
    {"hwaccel", In | Arg | Spec | Unsupported, nullptr},
    {"hwaccel_device", In | Arg | Spec | Unsupported, nullptr},
    {"hwaccel_output_format", In | Arg | Spec | Unsupported, nullptr},
    {"program", Out | Arg | Spec | Unsupported, nullptr},
    {"streamid", Out | Arg | Unsupported, nullptr},
    {"timecode", Out | Arg | Unsupported, nullptr},
    {"timestamp", Out | Arg | Unsupported, nullptr},
    {"progress", In | Out | Arg | WritesFiles, nullptr},
    {"sdp_file", Out | Arg | WritesFiles, nullptr},
    {"vstats", Out | WritesFiles, nullptr},
    {"vstats_file", Out | Arg | WritesFiles, nullptr},
    {"copyinkf", Out | Bool | Spec | Unsupported, nullptr},
    {"copypriorss", Out | Arg | Spec | Unsupported, nullptr},
    {"intra_matrix", Out | Arg | Spec | Unsupported, nullptr},
    {"inter_matrix", Out | Arg | Spec | Unsupported, nullptr},
    {"chroma_intra_matrix", Out | Arg | Spec | Unsupported, nullptr},
    {"rc_override", Out | Arg | Spec | Unsupported, nullptr},
    {"top", In | Out | Arg | Spec | Unsupported, nullptr},
    {"time_base", Out | Arg | Spec | Unsupported, nullptr},
    {"enc_time_base", Out | Arg | Spec | Unsupported, nullptr},
    {"bits_per_raw_sample", Out | Arg | Spec | Unsupported, nullptr},
    {"apad", Out | Arg | Spec | Unsupported, nullptr},
    {"fpsmax", Out | Arg | Spec | Unsupported, nullptr},
    {"force_fps", Out | Bool | Spec | Unsupported, nullptr},
    {"autoscale", Out | Arg | Spec | Unsupported, nullptr},
    {"canvas_size", In | Arg | Spec | Unsupported, nullptr},
    {"fix_sub_duration", In | Bool | Spec | Unsupported, nullptr},
    {"guess_layout_max", In | Arg | Spec | Unsupported, nullptr},
    {"reinit_filter", In | Arg | Spec | Unsupported, nullptr},
    {"discard", In | Arg | Spec | Unsupported, nullptr},
    {"isync", In | Arg | Unsupported, nullptr},
    {"seek_timestamp", In | Arg | Unsupported, nullptr},
    {"thread_queue_size", In | Arg | Unsupported, nullptr},
    {"find_stream_info", In | Bool | Unsupported, nullptr},
    {"init_hw_device", In | Out | Arg | Unsupported, nullptr},
    {"filter_hw_device", In | Out | Arg | Unsupported, nullptr},
};

const ProgramOption* findProgramOption(const std::string& name) {
    for (const ProgramOption& po : kProgramOptions)
        if (name == po.name)
            return &po;
    return nullptr;
}

// Stream kinds selected by a specifier; false when this program cannot tell which stream it
// means (it knows one output stream per kind).
bool parseSpecifier(const std::string& spec, unsigned& mask) {
    std::string s = spec;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ":0") == 0)
        s.resize(s.size() - 2);
    if (s == "v" || s == "V")
        mask = kV;
    else if (s == "a")
        mask = kA;
    else if (s == "s")
        mask = kS;
    else if (s == "d" || s == "t")
        mask = kD;
    else
        return false;
    return true;
}

const char* const kSwsForbidden[] = {"srcw", "srch", "dstw", "dsth", "src_format", "dst_format"};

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
        for (const char* bad : kFileWritingParams)
            if (key == bad)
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
    for (const char* list : kParamListOptions) {
        if (key != list)
            continue;
        const std::string bad = fileWritingParam(value);
        if (!bad.empty())
            return c.fail("Option '" + shown + "' is refused: its setting '" + bad +
                          "' makes the encoder write a file besides the output");
    }
    return true;
}

// An AVOption of the codec, format, scaler or resampler layers, as the ffmpeg program routes it.
// Returns false with c.err on error; `found` tells whether any layer knows the name.
bool applyAvOption(Context& c, const std::string& typed, const std::string& name,
                   const std::string& /*spec*/, unsigned specMask, const std::string& value,
                   bool& found) {
    found = false;
    const std::string shown = "-" + typed;
    const AVClass* cc = avcodec_get_class();
    const AVClass* fc = avformat_get_class();
    const AVClass* sc = sws_get_class();
    const AVClass* rc = swr_get_class();
    const int searchAll = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;

    const AVOption* co = av_opt_find(&cc, name.c_str(), nullptr, 0, searchAll);
    int prefixKind = -1;
    if (!co && name.size() > 1 && (name[0] == 'v' || name[0] == 'a' || name[0] == 's')) {
        co = av_opt_find(&cc, name.c_str() + 1, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
        if (co)
            prefixKind = name[0] == 'v' ? 0 : name[0] == 'a' ? 1 : 2;
    }
    // Format options are looked up with the name as typed: a stream specifier makes them unknown.
    const AVOption* fo = av_opt_find(&fc, typed.c_str(), nullptr, 0, searchAll);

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
        if (!checkCodecOptionWritesNoFile(c, shown, key, value))
            return false;
        unsigned kinds = specMask & kMedia;
        if (prefixKind >= 0)
            kinds &= 1u << prefixKind;
        for (int k = 0; k < 3; ++k)
            if (kinds & (1u << k))
                setOption(c.codecOptions(k), key, value);
        c.codecRecords.push_back({key, value, shown, kinds});
    }
    if (fo) {
        found = true;
        for (const char* p : kProtocolOptions)
            if (typed == p)
                return c.fail("Option '" + shown +
                              "' is refused: the converter reads and writes local files only");
        setOption(c.formatOptions(), typed, value);
        setOption(c.formatShown, typed, shown);
    }
    if (found)
        return true;

    if (av_opt_find(&sc, typed.c_str(), nullptr, 0, searchAll)) {
        for (const char* f : kSwsForbidden)
            if (typed == f)
                return c.fail("Option '" + shown +
                              "': setting scaler sizes or formats directly is not supported, "
                              "use -s or -pix_fmt");
        if (c.output)
            setOption(c.out->scalerOptions, typed, value);
        found = true;
        return true;
    }
    if (av_opt_find(&rc, typed.c_str(), nullptr, 0, searchAll)) {
        if (c.output)
            setOption(c.out->resamplerOptions, typed, value);
        found = true;
        return true;
    }
    return true;
}

// A codec/format AVOption given by a program option (-b, -profile) or by -target.
bool applyCodecOption(Context& c, const std::string& typed, const std::string& value) {
    const size_t colon = typed.find(':');
    const std::string name = typed.substr(0, colon);
    const std::string spec = colon == std::string::npos ? std::string() : typed.substr(colon + 1);
    unsigned mask = kMedia;
    if (colon != std::string::npos && !parseSpecifier(spec, mask))
        return c.fail("Invalid stream specifier '" + spec + "' in option '-" + typed +
                      "' (use v, a or s)");
    bool found = false;
    if (!applyAvOption(c, typed, name, spec, mask, value, found))
        return false;
    if (!found)
        return c.fail("Unrecognized option '-" + typed + "'");
    if (!c.inTarget)
        c.givenCodecKeys.insert(typed);
    return true;
}

// Applies one option as typed (without the leading '-'); `value` is null when none follows.
bool applyOption(Context& c, const std::string& typed, const std::string* value) {
    const std::string shown = "-" + typed;
    const size_t colon = typed.find(':');
    const std::string name = typed.substr(0, colon);
    const std::string spec = colon == std::string::npos ? std::string() : typed.substr(colon + 1);
    if (name.empty())
        return c.fail("Unrecognized option '" + shown + "'");
    unsigned mask = kMedia;
    const bool hasSpec = colon != std::string::npos;
    auto checkSpec = [&]() {
        if (hasSpec && !parseSpecifier(spec, mask))
            return c.fail("Invalid stream specifier '" + spec + "' in option '" + shown +
                          "' (use v, a or s)");
        return true;
    };

    const ProgramOption* po = findProgramOption(name);
    bool negated = false;
    if (!po && name.size() > 2 && name.compare(0, 2, "no") == 0) {
        // -noXXX switches a boolean option off, but only when no AVOption has that name.
        const ProgramOption* b = findProgramOption(name.substr(2));
        if (b && (b->flags & Bool)) {
            const AVClass* cc = avcodec_get_class();
            const AVClass* fc = avformat_get_class();
            const int searchAll = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;
            if (!av_opt_find(&cc, name.c_str(), nullptr, 0, searchAll) &&
                !av_opt_find(&fc, name.c_str(), nullptr, 0, searchAll)) {
                po = b;
                negated = true;
            }
        }
    }

    if (po) {
        const bool side = c.output ? (po->flags & Out) : (po->flags & In);
        if (po->flags & Unsupported)
            return c.fail("Option '" + shown + "' is not supported by this converter");
        if (po->flags & WritesFiles)
            return c.fail("Option '" + shown +
                          "' is refused: it makes the converter write files other than the output");
        if (!side)
            return c.fail("Option '" + shown + "' cannot be applied to an " +
                          (c.output ? "output" : "input") + " file (it is an " +
                          (c.output ? "input" : "output") + " option)");
        if (hasSpec && !(po->flags & Spec) && po->handler != hBitrate && po->handler != hProfile &&
            po->handler != hQscale)
            return c.fail("Option '" + shown + "' takes no stream specifier");
        if (!checkSpec())
            return false;
        Invocation inv;
        inv.shown = shown;
        inv.spec = spec;
        inv.mask = mask;
        if ((po->flags & Arg) && !negated) {
            if (!value)
                return c.fail("Missing argument for option '" + shown + "'");
            inv.value = *value;
        } else {
            inv.value = negated ? "0" : "1";
        }
        if (po->flags & Ignored) {
            c.notes().push_back("Option '" + shown + "' has no effect in this program");
            return true;
        }
        return po->handler(c, inv);
    }

    if (!checkSpec())
        return false;
    // Not a program option: an AVOption of one of the libraries, which always takes a value.
    const AVClass* cc = avcodec_get_class();
    const AVClass* fc = avformat_get_class();
    const int searchAll = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;
    const bool known = av_opt_find(&cc, name.c_str(), nullptr, 0, searchAll) ||
                       av_opt_find(&fc, typed.c_str(), nullptr, 0, searchAll) ||
                       (name.size() > 1 && (name[0] == 'v' || name[0] == 'a' || name[0] == 's') &&
                        av_opt_find(&cc, name.c_str() + 1, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ));
    if (!value) {
        if (known)
            return c.fail("Missing argument for option '" + shown + "'");
    } else {
        bool found = false;
        if (!applyAvOption(c, typed, name, spec, mask, *value, found))
            return false;
        if (found) {
            if (!c.inTarget)
                c.givenCodecKeys.insert(typed);
            return true;
        }
    }
    return c.fail("Unrecognized option '" + shown + "'");
}

// -target: the expansion of the ffmpeg program. Plain targets take their norm from the source's
// frame rate.
bool hTarget(Context& c, const Invocation& inv) {
    enum Norm { PAL, NTSC, FILM, UNKNOWN } norm = UNKNOWN;
    std::string t = inv.value;
    if (t.rfind("pal-", 0) == 0) {
        norm = PAL;
        t = t.substr(4);
    } else if (t.rfind("ntsc-", 0) == 0) {
        norm = NTSC;
        t = t.substr(5);
    } else if (t.rfind("film-", 0) == 0) {
        norm = FILM;
        t = t.substr(5);
    }
    const bool known = t == "vcd" || t == "svcd" || t == "dvd" || t.rfind("dv", 0) == 0;
    if (!known)
        return c.badValue(inv, "unknown target (use vcd, svcd, dvd, dv or dv50, optionally "
                               "with pal-, ntsc- or film-)");
    if (norm == UNKNOWN) {
        const SourceFacts& s = c.src;
        const double fps = s.hasVideo && s.frameRateNum > 0 && s.frameRateDen > 0
                               ? double(s.frameRateNum) / s.frameRateDen
                               : 0;
        auto near = [fps](double r) { return std::fabs(fps - r) < 0.005; };
        if (near(25) || near(50))
            norm = PAL;
        else if (near(30000.0 / 1001) || near(60000.0 / 1001) || near(24000.0 / 1001))
            norm = NTSC;
        if (norm == UNKNOWN) {
            char rate[32];
            snprintf(rate, sizeof rate, "%.3f", fps);
            return c.fail("Could not determine the norm (PAL/NTSC) for '-target " + inv.value +
                          "': " +
                          (fps > 0 ? "the source's frame rate of " + std::string(rate) +
                                         " fps is neither 25 or 50 (PAL) nor 29.97, 59.94 or "
                                         "23.976 (NTSC)"
                                   : std::string("the source has no video frame rate")) +
                          "; use pal-" + t + ", ntsc-" + t + " or film-" + t);
        }
        c.notes().push_back(std::string("Assuming ") + (norm == PAL ? "PAL" : "NTSC") +
                            " for target " + t + " (source frame rate)");
    }
    static const char* const frameRates[] = {"25", "30000/1001", "24000/1001"};
    c.out->target = inv.value;

    // Program options: applied like options of the text, later ones win.
    auto set = [&](const char* name, const std::string& value) {
        return applyOption(c, name, &value);
    };
    // Codec and format defaults: they do not replace what the text gave earlier.
    auto def = [&](const char* name, const std::string& value) {
        if (c.givenCodecKeys.count(name))
            return true;
        c.inTarget = true;
        bool ok = applyOption(c, name, &value);
        c.inTarget = false;
        return ok;
    };
    const bool pal = norm == PAL;
    bool ok = true;
    if (t == "vcd") {
        ok = set("c:v", "mpeg1video") && set("c:a", "mp2") && set("f", "vcd") &&
             set("s", pal ? "352x288" : "352x240") && set("r", frameRates[norm]) &&
             def("g", pal ? "15" : "18") && def("b:v", "1150000") && def("maxrate:v", "1150000") &&
             def("minrate:v", "1150000") && def("bufsize:v", "327680") && def("b:a", "224000") &&
             set("ar", "44100") && set("ac", "2") && def("packetsize", "2324") &&
             def("muxrate", "1411200");
        // The first packs of a VCD hold padding: the time stamps start at 0.44 s.
        c.out->muxPreload = (36000 + 3 * 1200) / 90000.0;
    } else if (t == "svcd") {
        ok = set("c:v", "mpeg2video") && set("c:a", "mp2") && set("f", "svcd") &&
             set("s", pal ? "480x576" : "480x480") && set("r", frameRates[norm]) &&
             set("pix_fmt", "yuv420p") && def("g", pal ? "15" : "18") && def("b:v", "2040000") &&
             def("maxrate:v", "2516000") && def("minrate:v", "0") && def("bufsize:v", "1835008") &&
             def("scan_offset", "1") && def("b:a", "224000") && set("ar", "44100") &&
             def("packetsize", "2324");
    } else if (t == "dvd") {
        ok = set("c:v", "mpeg2video") && set("c:a", "ac3") && set("f", "dvd") &&
             set("s", pal ? "720x576" : "720x480") && set("r", frameRates[norm]) &&
             set("pix_fmt", "yuv420p") && def("g", pal ? "15" : "18") && def("b:v", "6000000") &&
             def("maxrate:v", "9000000") && def("minrate:v", "0") && def("bufsize:v", "1835008") &&
             def("packetsize", "2048") && def("muxrate", "10080000") && def("b:a", "448000") &&
             set("ar", "48000");
    } else { // dv, dv50
        ok = set("f", "dv") && set("s", pal ? "720x576" : "720x480") &&
             set("pix_fmt", t.rfind("dv50", 0) == 0 ? "yuv422p"
                            : pal                   ? "yuv420p"
                                                    : "yuv411p") &&
             set("r", frameRates[norm]) && set("ar", "48000") && set("ac", "2");
    }
    if (ok)
        c.notes().push_back("-target " + inv.value + " expanded to the settings of that target");
    return ok;
}

// --- checks once the whole text is read ----------------------------------------------------

const AVCodec* findCodec(const std::string& name, bool encoder) {
    const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(name.c_str())
                                   : avcodec_find_decoder_by_name(name.c_str());
    if (!codec) {
        if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name.c_str()))
            codec = encoder ? avcodec_find_encoder(desc->id) : avcodec_find_decoder(desc->id);
    }
    return codec;
}

bool streamWillExist(const Context& c, int k) {
    if (c.out->streams[k].disabled)
        return false;
    if (k == 0)
        return c.src.hasVideo;
    if (k == 1)
        return c.src.hasAudio;
    return false; // subtitles: only the encoder component knows
}

// Checks a value of a codec option against the codec it will most likely reach.
bool checkCodecValue(Context& c, const CodecRecord& r, const AVCodec* codec) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return c.fail("Out of memory");
    int ret = av_opt_set(ctx, r.key.c_str(), r.value.c_str(), AV_OPT_SEARCH_CHILDREN);
    avcodec_free_context(&ctx);
    if (ret == AVERROR_OPTION_NOT_FOUND || ret >= 0)
        return true; // a private option of another codec: the encoder component warns
    return c.fail("Invalid value '" + r.value + "' for option '" + r.shown + "': " + AvErrorText(ret));
}

// Thread counts above kMaxThreads only cost memory and start-up time: lowered, with a note.
void clampThreads(Context& c) {
    bool noted = false;
    for (int k = 0; k < 3; ++k) {
        for (auto& [key, value] : c.codecOptions(k)) {
            if (key != "threads")
                continue;
            char* tail = nullptr;
            const double n = av_strtod(value.c_str(), &tail);
            if (value.empty() || (tail && *tail) || n <= kMaxThreads)
                continue;
            if (!noted)
                c.notes().push_back("-threads " + value +
                                    " is more than the converter uses: using " +
                                    std::to_string(kMaxThreads) + " threads");
            noted = true;
            value = std::to_string(kMaxThreads);
        }
    }
}

bool finishCodecs(Context& c) {
    const AVOutputFormat* ofmt = nullptr;
    clampThreads(c);
    if (c.output) {
        ofmt = av_guess_format(c.out->format.empty() ? nullptr : c.out->format.c_str(),
                               c.out->fileName.c_str(), nullptr);
        if (!ofmt)
            return c.fail("Unable to find a suitable output format for '" + c.out->fileName + "'");
        const std::string why = OutputFormatRefusal(ofmt, c.out->fileName);
        if (!why.empty())
            return c.fail("The output format '" + std::string(ofmt->name) + "' (" +
                          (c.out->format.empty()
                               ? "chosen for the file name '" + c.out->fileName + "'"
                               : "option '-f " + c.out->format + "'") +
                          ") is refused: " + why);
    }
    const AVCodec* codecOf[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < 3; ++k) {
        const std::string& name = c.codecName[k];
        if (name.empty()) {
            if (c.output) {
                AVCodecID id =
                    av_guess_codec(ofmt, nullptr, c.out->fileName.c_str(), nullptr, kindType(k));
                if (id != AV_CODEC_ID_NONE)
                    codecOf[k] = avcodec_find_encoder(id);
            }
            continue;
        }
        if (name == "copy") {
            if (c.output)
                c.out->streams[k].encoder = "copy";
            else
                return c.fail("Option '" + c.codecShown[k] + "': 'copy' is an output setting");
            continue;
        }
        const AVCodec* codec = findCodec(name, c.output);
        if (!codec)
            return c.fail(std::string("Unknown ") + (c.output ? "encoder" : "decoder") + " '" +
                          name + "' (option '" + c.codecShown[k] + "')");
        if (codec->type != kindType(k)) {
            // Only an error for a stream that will be there, as in the ffmpeg program.
            if (c.output && streamWillExist(c, k))
                return c.fail("Invalid encoder type '" + name + "' for the " + kindName(k) +
                              " stream (option '" + c.codecShown[k] + "')");
            continue;
        }
        if (c.output) {
            if (name != codec->name)
                c.notes().push_back("Matched encoder '" + std::string(codec->name) +
                                    "' for codec '" + name + "'");
            c.out->streams[k].encoder = codec->name;
        } else {
            c.in->decoders[k] = codec->name;
        }
        codecOf[k] = codec;
    }

    // Values of codec options, checked against the encoder of each stream the output will have
    // (a value for a stream that will not exist is never used, as in the ffmpeg program).
    for (const CodecRecord& r : c.codecRecords) {
        if (!c.output) {
            if (!checkCodecValue(c, r, nullptr))
                return false;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            if (!(r.kinds & (1u << k)) || !streamWillExist(c, k) || !codecOf[k] ||
                c.out->streams[k].encoder == "copy")
                continue;
            if (!checkCodecValue(c, r, codecOf[k]))
                return false;
        }
    }

    // Values of format, scaler and resampler options.
    if (c.output) {
        AVFormatContext* oc = nullptr;
        int ret = avformat_alloc_output_context2(&oc, ofmt, nullptr, c.out->fileName.c_str());
        if (ret < 0 || !oc)
            return c.fail("Cannot set up the output format: " + AvErrorText(ret));
        for (const auto& [key, value] : c.out->muxerOptions) {
            ret = av_opt_set(oc, key.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
            if (ret == AVERROR_OPTION_NOT_FOUND) {
                c.notes().push_back("Format option '-" + key + "' is not used by the '" +
                                    ofmt->name + "' muxer");
            } else if (ret < 0) {
                avformat_free_context(oc);
                return c.fail("Invalid value '" + value + "' for option '-" + key +
                              "': " + AvErrorText(ret));
            }
        }
        avformat_free_context(oc);
        if (!c.out->scalerOptions.empty()) {
            SwsContext* sws = sws_alloc_context();
            for (const auto& [key, value] : c.out->scalerOptions) {
                ret = av_opt_set(sws, key.c_str(), value.c_str(), 0);
                if (ret < 0) {
                    sws_freeContext(sws);
                    return c.fail("Invalid value '" + value + "' for option '-" + key +
                                  "': " + AvErrorText(ret));
                }
            }
            sws_freeContext(sws);
        }
        if (!c.out->resamplerOptions.empty()) {
            SwrContext* swr = swr_alloc();
            for (const auto& [key, value] : c.out->resamplerOptions) {
                ret = av_opt_set(swr, key.c_str(), value.c_str(), 0);
                if (ret < 0) {
                    swr_free(&swr);
                    return c.fail("Invalid value '" + value + "' for option '-" + key +
                                  "': " + AvErrorText(ret));
                }
            }
            swr_free(&swr);
        }
        if (c.out->durationUs != kNoTime && c.out->stopUs != kNoTime)
            c.out->notes.push_back("-t and -to cannot be used together; using -t");
    } else {
        AVFormatContext* ic = avformat_alloc_context();
        for (const auto& [key, value] : c.in->formatOptions) {
            int ret = av_opt_set(ic, key.c_str(), value.c_str(), 0);
            if (ret < 0 && ret != AVERROR_OPTION_NOT_FOUND) {
                avformat_free_context(ic);
                return c.fail("Invalid value '" + value + "' for option '-" + key +
                              "': " + AvErrorText(ret));
            }
        }
        avformat_free_context(ic);
        if (c.in->durationUs != kNoTime && c.in->stopUs != kNoTime)
            c.in->notes.push_back("-t and -to cannot be used together; using -t");
    }
    return true;
}

bool parseArgs(Context& c, const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-')
            return c.fail("Unexpected argument '" + a + "': not an option");
        const std::string typed = a.substr(1);
        // Does it take a value? Program options say so; AVOptions always do.
        const std::string name = typed.substr(0, typed.find(':'));
        const ProgramOption* po = findProgramOption(name);
        bool takesValue = true;
        if (po)
            takesValue = (po->flags & Arg) != 0;
        else if (name.size() > 2 && name.compare(0, 2, "no") == 0) {
            const ProgramOption* b = findProgramOption(name.substr(2));
            const AVClass* cc = avcodec_get_class();
            const AVClass* fc = avformat_get_class();
            const int searchAll = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;
            if (b && (b->flags & Bool) && !av_opt_find(&cc, name.c_str(), nullptr, 0, searchAll) &&
                !av_opt_find(&fc, typed.c_str(), nullptr, 0, searchAll))
                takesValue = false;
        }
        const std::string* value = nullptr;
        if (takesValue && i + 1 < args.size())
            value = &args[++i];
        if (!applyOption(c, typed, value))
            return false;
    }
    return finishCodecs(c);
}

} // namespace

bool OptionParser::ParseInput(const std::string& fileName, const std::vector<std::string>& args,
                              InputSpec& out, std::string& err) {
    out = InputSpec{};
    out.fileName = fileName;
    Context c;
    c.output = false;
    c.in = &out;
    if (!parseArgs(c, args)) {
        err = c.err;
        return false;
    }
    err.clear();
    return true;
}

bool OptionParser::ParseOutput(const std::string& fileName, const std::vector<std::string>& args,
                               const SourceFacts& src, OutputSpec& out, std::string& err) {
    out = OutputSpec{};
    out.fileName = fileName;
    Context c;
    c.output = true;
    c.out = &out;
    c.src = src;
    if (!parseArgs(c, args)) {
        err = c.err;
        return false;
    }
    err.clear();
    return true;
}

std::vector<std::string> OptionParser::ProgramOptionNames(bool output) {
    std::vector<std::string> names;
    for (const ProgramOption& po : kProgramOptions)
        if (!(po.flags & (Unsupported | WritesFiles)) && (po.flags & (output ? Out : In)))
            names.push_back(po.name);
    return names;
}

std::string OutputFormatRefusal(const AVOutputFormat* ofmt, const std::string& fileName) {
    if (!ofmt)
        return {};
    if (ofmt->flags & AVFMT_NOFILE) {
        bool oneFile = false;
        for (const char* name : kOneFileNoFileMuxers)
            oneFile = oneFile || !strcmp(ofmt->name, name);
        if (!oneFile)
            return "it writes further files or network streams besides the one output file";
    }
    if (!strcmp(ofmt->name, "image2") && av_filename_number_test(fileName.c_str()))
        return "the name is a pattern for a numbered sequence of pictures, and the converter "
               "writes one file (take the '%' sequence out of the name)";
    return {};
}

bool ParseInputOptions(const std::string& fileName, const std::string& text, InputSpec& out,
                       std::string& err) {
    return OptionParser::ParseInput(fileName, SplitOptionText(text), out, err);
}

bool ParseOutputOptions(const std::string& fileName, const std::string& text,
                        const SourceFacts& src, OutputSpec& out, std::string& err) {
    return OptionParser::ParseOutput(fileName, SplitOptionText(text), src, out, err);
}

} // namespace mc::engine
