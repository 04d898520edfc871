// The program options: one row per option, saying where it applies, what value it takes, which
// field of the input and output spec it fills, its other spellings and what it does. Rows whose
// value needs more than reading and storing (-c, -b, -profile, -qscale, -metadata,
// -filter_threads, -target) name their own code.

#include "OptionParserContext.h"

#include "FilterGraphGuard.h"

#include <cstdint>

namespace mc::engine::optparse {

namespace {

using VT = ValueType;

// Audio limits: the highest sample rate of PCM formats, the channel limit of the resampler.
constexpr int kMaxSampleRate = 768000;
// Upper end of the -ac row's range: "-ac 64" lies within it and "-ac 65" outside. The lower end is
// 0.
constexpr int kMaxChannels = 64;

// Starts a row with the four things every row states. The rest keeps the defaults of OptionDef:
// all four stream kinds, no field on either side, a range of INT_MIN to INT_MAX and no code. The
// setters chained after it in makeTable() change only what differs. The name and help pointers are
// stored, not the text, so pass string literals, which live as long as the table.
OptionDef opt(const char* name, unsigned flags, ValueType type, const char* help) {
    OptionDef d;
    d.name = name;
    d.flags = flags;
    d.type = type;
    d.help = help;
    return d;
}

// -c: the codec name per kind, resolved once the whole text is read.
bool codeCodec(Context& c, const Invocation& inv) {
    // Bits 0 to 2 of the mask are video, audio and subtitle, matching the three entries of the
    // arrays. "-c copy" has the mask 7 and fills all three; "-c:a aac" has the mask 2 and fills
    // only entry 1. The data bit (8) has no entry, so a mask of that bit alone changes nothing and
    // still succeeds.
    for (int k = 0; k < 3; ++k)
        if (inv.mask & (1u << k)) {
            // The name is not looked up here, so an unknown codec still returns true at this
            // point. A later -c for the same kind simply overwrites the earlier one.
            c.codecName[k] = inv.value;
            // Kept in step with codecName, so that a message about the name can quote the spelling
            // the user typed, such as "-vcodec" rather than "-c:v".
            c.codecShown[k] = inv.shown;
        }
    return true;
}

// -b / -ab / -profile / -qscale without a stream specifier: taken for video, with a note.
std::string keyFor(Context& c, const Invocation& inv, const char* key, const char* plainNote) {
    // The specifier may come from the spelling instead of the user: "-ab" carries the kind "a", so
    // the key becomes "b:a" and no note is written. Only a truly bare "-b" goes on to the note
    // below.
    if (!inv.spec.empty())
        return std::string(key) + ":" + inv.spec;
    // The note is added while the caller's arguments are being built, before the option is
    // applied, so it stays in the list even when applying the option then fails.
    c.notes().push_back(plainNote);
    return std::string(key) + ":v";
}

// The bit rate is handed on as text and is not parsed here. "-b 2M" becomes the codec option "b:v"
// with the value "2M" plus a note; "-ab 128k" becomes "b:a" with "128k" and no note.
bool codeBitrate(Context& c, const Invocation& inv) {
    return ApplyCodecOption(
        c, keyFor(c, inv, "b", "Please use -b:a or -b:v, -b is ambiguous (taken as -b:v)"),
        inv.value);
}

// Works like codeBitrate: the encoder layer's own "profile" option takes the value, so names and
// numbers are passed through unread. "-profile high" is applied as "profile:v" with a note.
bool codeProfile(Context& c, const Invocation& inv) {
    return ApplyCodecOption(c,
                            keyFor(c, inv, "profile",
                                   "Please use -profile:a or -profile:v, -profile is ambiguous "
                                   "(taken as -profile:v)"),
                            inv.value);
}

// Unlike -b and -profile, the target is another row of this table, so the value goes back through
// the option dispatch and gets the reading, range and field of the "q" row.
bool codeQscale(Context& c, const Invocation& inv) {
    const std::string key =
        keyFor(c, inv, "q", "Please use -q:a or -q:v, -qscale is ambiguous (taken as -q:v)");
    // The key starts with "q", not "qscale", so the dispatch lands on the other row and this
    // function is not entered again. The value is passed by address because a null pointer there
    // means that no value follows; it only has to live for this call.
    return ApplyOption(c, key, &inv.value);
}

// The row applies to outputs only, which is why c.out can be used without a test. Nothing is
// stored until both the specifier and the form of the value have passed.
bool codeMetadata(Context& c, const Invocation& inv) {
    // No specifier and "g" mean the same here: the metadata of the whole file. A stream specifier
    // such as "s:a:0" is refused instead of being written to the file metadata by mistake.
    if (!inv.spec.empty() && inv.spec != "g")
        return c.fail("Option '" + inv.shown +
                      "': only file metadata (-metadata or -metadata:g) is supported");
    // Only the first '=' separates, so a value may contain more of them: "comment=a=b" gives the
    // key "comment" and the value "a=b". "=x" has an empty key and is refused. "title=" is
    // accepted with an empty value, as substr() may start exactly at the end of the text.
    const size_t eq = inv.value.find('=');
    if (eq == std::string::npos || eq == 0)
        return c.badValue(inv, "key=value expected");
    // A repeated key replaces the earlier value, while different keys add up over several uses of
    // -metadata.
    SetOption(c.out->metadata, inv.value.substr(0, eq), inv.value.substr(eq + 1));
    return true;
}

// -map: the forms "0", "0:N", "0:K" and "0:K:N" (K one of v, a, s), each with an optional "?".
bool codeMap(Context& c, const Invocation& inv) {
    // Works on a copy, since the '?' is cut off below while messages still quote inv.value as
    // typed.
    std::string v = inv.value;
    StreamMap m;
    // The '?' comes off first, so the forms below need no variants for it: "0:a:1?" sets optional
    // and goes on as "0:a:1". The test for an empty text must come before back(), which is
    // undefined on an empty string.
    if (!v.empty() && v.back() == '?') {
        m.optional = true;
        v.pop_back();
    }
    // Accepts plain digits only, so signs and blanks fail. The limit of six digits keeps the
    // result at 999999 or less, so std::stoi can neither overflow nor throw. On failure `out`
    // keeps its old value.
    auto number = [](const std::string& t, int& out) {
        if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoi(t);
        return true;
    };
    // One message for every form that is not understood. It returns false through fail(), so the
    // callers below can return its result directly.
    const auto unsupportedForm = [&] {
        return c.fail("Option '" + inv.shown + "' " + inv.value +
                      ": only streams of the input by kind and place are supported (0, 0:N, "
                      "0:v, 0:a, 0:s, 0:v:N, 0:a:N, 0:s:N, each optionally with '?')");
    };
    // Lets through "0" alone or a text that begins with "0:". An empty text (also what is left of
    // "?"), "1:0", "01" and a filter label such as "[out]" all end here. It also guarantees that
    // anything longer than two characters below has the "0:" prefix.
    if (v != "0" && v.compare(0, 2, "0:") != 0)
        return unsupportedForm();
    // With nothing after the prefix, the map keeps the defaults of StreamMap for kind, index and
    // ordinal.
    if (v.size() > 2) {
        const std::string rest = v.substr(2);
        const std::string kinds = "vas";
        // A kind letter counts only when it stands alone or a ':' follows. "0:vx" and "0:V"
        // therefore fall to the number branch, where they are refused.
        if (rest.size() >= 1 && kinds.find(rest[0]) != std::string::npos &&
            (rest.size() == 1 || rest[1] == ':')) {
            // The position in "vas" is the stream kind number used everywhere in the parser: v is
            // 0, a is 1, s is 2. Changing the order of the letters would select the wrong kind.
            m.kind = int(kinds.find(rest[0]));
            // Past the first character a ':' is certain, so substr(2) is in range even for "v:",
            // where it yields an empty text that number() refuses. "0:a:1" gives kind 1 and
            // ordinal 1; "0:a" leaves the ordinal at its default.
            if (rest.size() > 1 && !number(rest.substr(2), m.ordinal))
                return unsupportedForm();
        } else if (!number(rest, m.index)) {
            // Reached when the rest is neither a kind nor a number. With "0:3" the condition above
            // has already stored 3 in m.index, which counts over streams of all kinds, while
            // ordinal counts within one kind.
            return unsupportedForm();
        }
    }
    // Uses of -map add up in the order given, and repeats are kept; a later one does not replace
    // an earlier one. The entry is added only after the whole value has been accepted.
    c.out->maps.push_back(m);
    return true;
}

// Has its own code because a count above the limit is lowered with a note rather than refused as
// out of range.
bool codeFilterThreads(Context& c, const Invocation& inv) {
    double n = 0;
    // ParseNumber limits the value to whole numbers from 0 to INT_MAX, which makes the conversion
    // to int below exact. It sets the error text itself, so nothing is added here.
    if (!ParseNumber(c, inv, 0, INT_MAX, true, n))
        return false;
    c.out->filterThreads = int(n);
    // 0 means automatic and passes through unchanged, since only values above kMaxThreads are
    // lowered.
    if (c.out->filterThreads > kMaxThreads) {
        c.notes().push_back(inv.shown + " " + inv.value +
                            " is more than the converter uses: using " +
                            std::to_string(kMaxThreads) + " threads");
        c.out->filterThreads = kMaxThreads;
    }
    return true;
}

// -vaapi_device: the render node the "hwupload" filters upload to. Only a DRM render node is
// taken: the option names a device file, and nothing else may be opened through it.
bool codeVaapiDevice(Context& c, const Invocation& inv) {
    // The value is checked as text only; the device is not opened here, so a node that does not
    // exist is still accepted at this point.
    const std::string prefix = "/dev/dri/renderD";
    const std::string& v = inv.value;
    // rfind() with position 0 tests whether the text starts with the prefix. The second test
    // refuses a prefix with no number, which the third would let through as it finds no wrong
    // character. The third demands digits up to the end, so "/dev/dri/renderD128" passes, while
    // "/dev/dri/card0" and "/dev/dri/renderD128/x" do not.
    if (v.rfind(prefix, 0) != 0 || v.size() == prefix.size() ||
        v.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
        return c.badValue(inv, "a DRM render node (/dev/dri/renderD128 ...) expected");
    c.out->vaapiDevice = v;
    return true;
}

// Rows refused or only known by name: what they take, for reading the value that follows.
OptionDef unsupported(const char* name, unsigned flags, const char* help) {
    // The Text type makes takesValue() true, so the word after the option is read as its value and
    // not as an option or a stray word of its own.
    return opt(name, flags | Unsupported, VT::Text, help);
}
OptionDef unsupportedSwitch(const char* name, unsigned flags, const char* help) {
    // For options that stand alone. As a Text row, such an option would claim the next word, which
    // belongs to something else.
    return opt(name, flags | Unsupported, VT::Switch, help);
}
OptionDef writesFiles(const char* name, unsigned flags, ValueType type, const char* help) {
    // Takes the type as a parameter because this group has both sorts: "vstats" stands alone,
    // while "vstats_file" is followed by a name.
    return opt(name, flags | WritesFiles, type, help);
}

// Rows and spellings share one set of names, and FindProgramOption takes the first match, so a
// name used twice would hide the later row. A row for both sides needs a field for each, as in "f"
// with inField and outField, unless it has its own code or is ignored or refused. Rows marked Spec
// have their specifier read for them; those marked OwnSpec read it in their code.
std::vector<OptionDef> makeTable() {
    using I = InputSpec;
    using O = OutputSpec;
    using S = StreamSpec;
    // OptionDef keeps its range as doubles, with int limits as the default. -fs and -frames fill
    // 64-bit fields and need these wider bounds; with the default, a -fs of 3000000000 bytes would
    // lie above 2147483647 and outside the range.
    const double kInt64Min = double(INT64_MIN), kInt64Max = double(INT64_MAX);
    return {
        // Files and codecs
        opt("f", In | Out, VT::Format,
            "container format: muxer of the output, demuxer forced "
            "on the input")
            .inField(&I::forceFormat)
            .outField(&O::format),
        opt("c", In | Out | Spec, VT::Custom,
            "encoder (output) or decoder (input) per stream "
            "kind, or 'copy'")
            .alsoSpelled(
                {{"codec"}, {"vcodec", "v"}, {"acodec", "a"}, {"scodec", "s"}, {"dcodec", "d"}})
            .withCode(codeCodec),
        opt("tag", In | Out | Spec, VT::Text, "codec tag (fourcc) per stream kind")
            .inField(&I::codecTag)
            .outField(&S::codecTag)
            .alsoSpelled({{"vtag", "v"}, {"atag", "a", Out}, {"stag", "s", Out}}),
        opt("target", Out, VT::Custom,
            "vcd, svcd, dvd, dv or dv50 (with pal-, ntsc- or film-): "
            "format, codecs, size, rate and rates of that target")
            .withCode(ApplyTarget),

        // Times
        opt("t", In | Out, VT::Time, "duration read from the input / written to the output")
            .inField(&I::durationUs)
            .outField(&O::durationUs),
        opt("to", In | Out, VT::Time, "time where reading / writing stops (-t wins)")
            .inField(&I::stopUs)
            .outField(&O::stopUs),
        opt("ss", In | Out, VT::Time, "seek the input to this time / drop output before it")
            .inField(&I::seekUs)
            .outField(&O::startUs),
        opt("sseof", In, VT::Time, "seek relative to the end of the input (negative)")
            .inField(&I::seekFromEofUs),
        opt("itsoffset", In, VT::Time, "offset added to the input's time stamps")
            .inField(&I::tsOffsetUs),
        opt("fs", Out, VT::Integer, "stop when the output reaches this many bytes")
            .outField(&O::limitFileSize)
            .range(0, kInt64Max),
        opt("accurate_seek", In | Bool, VT::Switch, "decode from the seek point exactly to -ss")
            .inField(&I::accurateSeek),
        opt("stream_loop", In, VT::Integer, "read the input this many more times (-1: for ever)")
            .inField(&I::streamLoop),
        opt("re", In | Bool, VT::Switch, "read the input at its own speed").inField(&I::readRate),
        opt("readrate", In, VT::Number, "read the input at this multiple of its speed")
            .inField(&I::readRate)
            .range(0, 1e300),
        opt("autorotate", In | Spec | Bool, VT::Integer,
            "turn pictures upright by the "
            "source's rotation (0: keep)")
            .inField(&I::autorotate),
        opt("shortest", Out | Bool, VT::Switch, "end the output with its shortest stream")
            .outField(&O::shortest),
        opt("bitexact", In | Out | Bool, VT::Switch, "write no version-dependent data")
            .outField(&O::bitexact),
        opt("frames", Out | Spec, VT::Integer, "number of frames to write per stream kind")
            .outField(&S::maxFrames)
            .range(kInt64Min, kInt64Max)
            .alsoSpelled({{"vframes", "v"}, {"aframes", "a"}, {"dframes", "d"}}),

        // Quality and rates
        opt("q", Out | Spec, VT::Number, "fixed quality scale of the encoder")
            .outField(&S::qscale)
            .range(-1e300, 1e300)
            .alsoSpelled({{"aq", "a"}}),
        opt("qscale", Out | OwnSpec, VT::Custom, "-q; without a specifier taken as -q:v")
            .withCode(codeQscale),
        opt("profile", Out | OwnSpec, VT::Custom,
            "encoder profile; without a specifier taken as "
            "-profile:v")
            .withCode(codeProfile),
        opt("b", Out | OwnSpec, VT::Custom, "bit rate; without a specifier taken as -b:v")
            .alsoSpelled({{"ab", "a"}})
            .withCode(codeBitrate),

        // Filters
        opt("filter", Out | Spec, VT::Graph, "filter graph of the video or audio stream")
            .forKinds(kV | kA)
            .outField(TextPerKind<O>{{&O::filterGraph, &O::audioFilterGraph, nullptr}})
            .alsoSpelled({{"vf", "v"}, {"af", "a"}}),
        opt("filter_threads", Out, VT::Custom, "threads of each filter graph (0: automatic)")
            .withCode(codeFilterThreads),
        opt("vaapi_device", Out, VT::Custom, "VAAPI render node the hwupload filters upload to")
            .withCode(codeVaapiDevice),

        // Video
        opt("r", In | Out | Spec, VT::Rate,
            "frame rate: forced on the input, converted to on "
            "the output")
            .forKinds(kV)
            .inField(IntPair<I>{&I::frameRateNum, &I::frameRateDen})
            .outField(IntPair<O>{&O::frameRateNum, &O::frameRateDen}),
        opt("s", In | Out | Spec, VT::Size, "frame size: of a raw input, scaled to on the output")
            .forKinds(kV)
            .inField(IntPair<I>{&I::width, &I::height})
            .outField(IntPair<O>{&O::width, &O::height}),
        opt("aspect", Out | Spec, VT::Ratio, "display aspect ratio of the output")
            .forKinds(kV)
            .outField(IntPair<O>{&O::aspectNum, &O::aspectDen}),
        opt("pix_fmt", In | Out | Spec, VT::PixelFormat, "pixel format")
            .forKinds(kV)
            .inField(&I::pixelFormat)
            .outField(&O::pixelFormat),
        opt("force_key_frames", Out | Spec, VT::Text, "times or expression of forced key frames")
            .forKinds(kV)
            .outField(&O::forceKeyFrames),
        opt("fps_mode", Out | Spec, VT::SyncMode,
            "how frames are kept, repeated or dropped to "
            "the output rate")
            .forKinds(kV)
            .outField(&O::videoSyncMode)
            .alsoSpelled({{"vsync", "v"}}),

        // Streams switched off
        opt("vn", In | Out | Bool, VT::Switch, "no video stream")
            .forKinds(kV)
            .inField(&I::streamDisabled)
            .outField(&S::disabled),
        opt("an", In | Out | Bool, VT::Switch, "no audio stream")
            .forKinds(kA)
            .inField(&I::streamDisabled)
            .outField(&S::disabled),
        opt("sn", In | Out | Bool, VT::Switch, "no subtitle stream")
            .forKinds(kS)
            .inField(&I::streamDisabled)
            .outField(&S::disabled),
        opt("dn", In | Out | Bool, VT::Switch, "no data stream (there are none to write)")
            .forKinds(kD)
            .inField(&I::streamDisabled)
            .outField(&S::disabled),

        // Audio
        opt("ar", In | Out | Spec, VT::Integer, "sample rate")
            .forKinds(kA)
            .inField(&I::sampleRate)
            .outField(&O::sampleRate)
            .range(0, kMaxSampleRate),
        opt("ac", In | Out | Spec, VT::Integer, "number of channels")
            .forKinds(kA)
            .inField(&I::channels)
            .outField(&O::channels)
            .range(0, kMaxChannels),
        opt("vol", Out, VT::Integer, "audio volume (256: unchanged)").outField(&O::volume),
        opt("sample_fmt", In | Out | Spec, VT::SampleFormat, "sample format")
            .forKinds(kA)
            .inField(&I::sampleFormat)
            .outField(&O::sampleFormat),
        opt("channel_layout", In | Out | Spec, VT::ChannelLayout, "channel layout")
            .forKinds(kA)
            .inField(&I::channelLayout)
            .outField(&O::channelLayout)
            .alsoSpelled({{"ch_layout"}}),
        opt("async", Out, VT::Integer, "audio sync method").outField(&O::audioSyncMethod),

        // Muxing
        opt("max_muxing_queue_size", Out | Spec, VT::Integer,
            "packets a stream may queue while "
            "the muxer waits")
            .outField(&S::maxMuxingQueueSize),
        opt("muxing_queue_data_threshold", Out | Spec, VT::Integer,
            "bytes queued before "
            "-max_muxing_queue_size "
            "applies")
            .outField(&S::muxingQueueDataThreshold),
        opt("muxdelay", Out, VT::Number, "largest demux-decode delay, seconds")
            .outField(&O::muxMaxDelay)
            .range(0, 1000),
        opt("muxpreload", Out, VT::Number, "initial demux-decode delay, seconds")
            .outField(&O::muxPreload)
            .range(0, 1000),
        opt("bsf", Out | Spec, VT::Text, "bitstream filters per stream kind")
            .outField(&S::bitstreamFilters)
            .alsoSpelled({{"vbsf", "v"}, {"absf", "a"}}),
        opt("disposition", Out | Spec, VT::Text, "stream disposition (default, forced ...)")
            .outField(&S::disposition),
        opt("metadata", Out | Spec, VT::Custom, "file metadata key=value").withCode(codeMetadata),
        opt("map", Out, VT::Custom, "streams of the input the output takes (by kind and place)")
            .withCode(codeMap),
        opt("copyts", Out | Bool, VT::Switch, "keep the input's time stamps").outField(&O::copyTs),
        opt("start_at_zero", Out | Bool, VT::Switch, "with -copyts, start the time stamps at 0")
            .outField(&O::startAtZero),

        // Options of the command-line program itself: accepted, no effect in this program.
        opt("y", In | Out | Bool | Ignored, VT::Switch, "overwrite the output"),
        opt("n", In | Out | Bool | Ignored, VT::Switch, "never overwrite the output"),
        opt("hide_banner", In | Out | Bool | Ignored, VT::Switch, "no banner"),
        opt("stdin", In | Out | Bool | Ignored, VT::Switch, "read commands from the terminal"),
        opt("stats", In | Out | Bool | Ignored, VT::Switch, "print progress"),
        opt("benchmark", In | Out | Bool | Ignored, VT::Switch, "print timing"),
        opt("loglevel", In | Out | Ignored, VT::Text, "log level"),
        opt("v", In | Out | Ignored, VT::Text, "log level"),

        // Refused: they write files other than the output.
        writesFiles("report", In | Out | Bool, VT::Switch, "writes a log file"),
        writesFiles("dump_attachment", In | Spec, VT::Text, "writes attachments to files"),
        writesFiles("pass", Out | Spec, VT::Text, "two-pass encoding writes a statistics file"),
        writesFiles("passlogfile", Out | Spec, VT::Text, "names the statistics file"),
        writesFiles("progress", In | Out, VT::Text, "writes progress to a file or URL"),
        writesFiles("sdp_file", Out, VT::Text, "writes a session description"),
        writesFiles("vstats", Out, VT::Switch, "writes video statistics"),
        writesFiles("vstats_file", Out, VT::Text, "writes video statistics"),

        // Known to the ffmpeg program, not supported by this converter.
        unsupported("map_metadata", Out | Spec, "metadata mapping"),
        unsupported("map_chapters", Out, "chapter mapping"),
        unsupported("map_channel", Out, "channel mapping"),
        unsupported("filter_complex", In | Out, "graphs across streams"),
        unsupported("lavfi", In | Out, "graphs across streams"),
        unsupported("filter_complex_script", In | Out, "graphs across streams from a file"),
        unsupported("filter_script", Out | Spec, "filter graph from a file"),
        unsupported("pre", Out | Spec, "preset files"),
        unsupported("vpre", Out, "preset files"),
        unsupported("apre", Out, "preset files"),
        unsupported("spre", Out, "preset files"),
        unsupported("fpre", Out, "preset files"),
        unsupported("attach", Out, "attachments"),
        unsupported("hwaccel", In | Spec, "hardware decoding"),
        unsupported("hwaccel_device", In | Spec, "hardware decoding"),
        unsupported("hwaccel_output_format", In | Spec, "hardware decoding"),
        unsupported("program", Out | Spec, "programs"),
        unsupported("streamid", Out, "stream ids"),
        unsupported("timecode", Out, "time codes"),
        unsupported("timestamp", Out, "recording time"),
        unsupportedSwitch("copyinkf", Out | Bool | Spec, "stream copy from non-key frames"),
        unsupported("copypriorss", Out | Spec, "stream copy before -ss"),
        unsupported("intra_matrix", Out | Spec, "quantizer matrices"),
        unsupported("inter_matrix", Out | Spec, "quantizer matrices"),
        unsupported("chroma_intra_matrix", Out | Spec, "quantizer matrices"),
        unsupported("rc_override", Out | Spec, "rate control overrides"),
        unsupported("top", In | Out | Spec, "field order"),
        unsupported("time_base", Out | Spec, "output time base"),
        unsupported("enc_time_base", Out | Spec, "encoder time base"),
        unsupported("bits_per_raw_sample", Out | Spec, "raw sample depth"),
        unsupported("apad", Out | Spec, "audio padding"),
        unsupported("fpsmax", Out | Spec, "frame rate limit"),
        unsupportedSwitch("force_fps", Out | Bool | Spec, "forced frame rate"),
        unsupported("autoscale", Out | Spec, "automatic scaling"),
        unsupported("canvas_size", In | Spec, "subtitle canvas size"),
        unsupportedSwitch("fix_sub_duration", In | Bool | Spec, "subtitle durations"),
        unsupported("guess_layout_max", In | Spec, "channel layout guessing"),
        unsupported("reinit_filter", In | Spec, "filter re-initialisation"),
        unsupported("discard", In | Spec, "discarding input streams"),
        unsupported("isync", In, "input sync"),
        unsupported("seek_timestamp", In, "seek by time stamp"),
        unsupported("thread_queue_size", In, "input thread queues"),
        unsupportedSwitch("find_stream_info", In | Bool, "stream probing"),
        unsupported("init_hw_device", In | Out, "hardware devices"),
        unsupported("filter_hw_device", In | Out, "hardware devices"),
    };
}

} // namespace

// Hands out a reference to the one table of the process. Callers may keep pointers to its rows, as
// FoundOption does, because the table is const and never rebuilt.
const std::vector<OptionDef>& ProgramOptions() {
    // Built on the first call and not at program start, so it does not depend on the order in
    // which static objects of other files are set up. The language makes this first construction
    // happen once even when several threads call together.
    static const std::vector<OptionDef> table = makeTable();
    return table;
}

// Looks for an exact, case-sensitive match in table order. The name must come without the '-', the
// specifier and a "no" prefix: "b:v" or "noshortest" finds nothing. Whether the row or spelling
// applies to inputs or outputs is not looked at, so callers must check the flags and `sides`
// themselves.
FoundOption FindProgramOption(const std::string& name) {
    for (const OptionDef& def : ProgramOptions()) {
        // Compares text, not pointers, and so relies on each row having a name. A match on the
        // row's own name leaves the spelling null, which tells the caller that no kind is implied.
        if (name == def.name)
            return {&def, nullptr};
        // "vcodec" returns the row of "c" with the spelling whose kind is "v", so the caller
        // learns both what to do and for which stream kind. The loop is by reference: the returned
        // address must be that of the entry in the table, not of a local copy.
        for (const Spelling& s : def.spellings)
            if (name == s.name)
                return {&def, &s};
    }
    // Both pointers are null, so the result tests as false. This is no error yet, as the name may
    // still belong to one of the FFmpeg libraries.
    return {};
}

} // namespace mc::engine::optparse
