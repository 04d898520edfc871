/*
 * Converts one input file to one output file with the FFmpeg libraries. A demux thread reads
 * packets into a bounded queue; the task thread decodes them, sends audio and video through a
 * filter graph per stream, fits video to the output frame rate, encodes and muxes. An audio or
 * video encoder opens after its graph is configured, because size and format come from the graph's
 * sink. The header waits for all encoders, so early packets queue per stream. Setters belong
 * before Run(); stop and pause arrive from other threads through shared flags. Draining runs
 * decoders, graphs, encoders, then the trailer.
 */
#include "Transcoder.h"

#include "EncoderFrameSize.h"
#include "EngineNotes.h"
#include "FFError.h"
#include "FFLogger.h"
#include "FilterGraphGuard.h"
#include "HookPicture.h"
#include "OpenedSource.h"
#include "OptionParser.h"
#include "OutputFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace mc::engine {

namespace {

// StreamKind also serves as an array index in this code: int(kind) is 0 for video, 1 for audio and
// 2 for subtitles, in StreamChoice::index as well as in the per-kind stream specs. The default
// branch therefore stands for subtitles here and in the two helpers below.
AVMediaType mediaType(StreamKind k) {
    switch (k) {
    case StreamKind::Video:
        return AVMEDIA_TYPE_VIDEO;
    case StreamKind::Audio:
        return AVMEDIA_TYPE_AUDIO;
    default:
        return AVMEDIA_TYPE_SUBTITLE;
    }
}

const char* kindWord(StreamKind k) {
    switch (k) {
    case StreamKind::Video:
        return "video";
    case StreamKind::Audio:
        return "audio";
    default:
        return "subtitle";
    }
}

// Gives the letter that filterCodecOptions strips from a type-prefixed option name when the bare
// name belongs to the generic codec class.
char kindPrefix(StreamKind k) {
    switch (k) {
    case StreamKind::Video:
        return 'v';
    case StreamKind::Audio:
        return 'a';
    default:
        return 's';
    }
}

// Median of three: the larger of min(a,b) and min(max(a,b),c). For (0, 3, 1) that is max(0, min(3,
// 1)) = 1, for (5, 2, 9) it is max(2, min(5, 9)) = 5. One outlier among the three can't become the
// result.
int64_t midPred(int64_t a, int64_t b, int64_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

/// Bounded queue of demuxed packets between the demux thread and the task thread.
class PacketQueue {
public:
    // The capacity counts packets, not bytes, so the memory held depends on the packet sizes of
    // the source.
    explicit PacketQueue(size_t capacity) : m_capacity(capacity) {}
    ~PacketQueue() { clear(); }

    /// Blocks while full. False when the queue was aborted (the packet is then freed).
    bool push(AVPacket* pkt) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The abort flag is part of the condition so that a producer blocked on a full queue wakes
        // when the consumer leaves; without it joining the demux thread could hang.
        m_notFull.wait(lock, [&] { return m_aborted || m_items.size() < m_capacity; });
        // Either way push() takes over the packet: it is queued or freed. The caller must not
        // touch the pointer after the call.
        if (m_aborted) {
            av_packet_free(&pkt);
            return false;
        }
        m_items.push_back(pkt);
        m_notEmpty.notify_one();
        return true;
    }
    /// Marks the end of the input; pop() returns nullptr once the queue is empty.
    void finish(int status) {
        // Status and end flag change under one lock, so a consumer that gets nullptr from pop()
        // after a finish reads the matching status. Packets already queued are still handed out
        // first.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_status = status;
        m_notEmpty.notify_all();
    }
    /// Blocks until a packet or the end; nullptr at the end (see status()).
    AVPacket* pop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notEmpty.wait(lock, [&] { return m_aborted || m_finished || !m_items.empty(); });
        // Tested by emptiness rather than by the flags: after finish() or abort() the remaining
        // packets still come out one by one, and nullptr follows once none is left. The caller
        // owns the packet it gets.
        if (m_items.empty())
            return nullptr;
        AVPacket* pkt = m_items.front();
        m_items.pop_front();
        m_notFull.notify_one();
        return pkt;
    }
    // Wakes both sides, since the producer may wait for room while the consumer waits for packets.
    // The queued packets stay where they are until clear() or the destructor frees them.
    void abort() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
        m_notFull.notify_all();
        m_notEmpty.notify_all();
    }
    int status() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_status;
    }
    bool aborted() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_aborted;
    }
    // Doesn't wake a producer waiting for room, so the owner calls it after abort() and after the
    // demux thread has been joined. Freeing through the loop variable resets just that copy of the
    // pointer, hence the clear of the container afterwards.
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (AVPacket* p : m_items)
            av_packet_free(&p);
        m_items.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_notFull, m_notEmpty;
    // Owned packets, oldest first.
    std::deque<AVPacket*> m_items;
    size_t m_capacity;
    bool m_finished = false, m_aborted = false;
    // 0 for a normal end, otherwise the negative FFmpeg error that ended the reading.
    int m_status = 0;
};

// Builds an FFmpeg dictionary that the caller must free. A key given twice keeps its last value,
// because flag 0 overwrites. An empty list gives nullptr, which FFmpeg takes as an empty
// dictionary.
AVDictionary* toDict(const OptionList& list) {
    AVDictionary* d = nullptr;
    for (const auto& [k, v] : list)
        av_dict_set(&d, k.c_str(), v.c_str(), 0);
    return d;
}

/// Opens the input as the ffmpeg program does for one -i with its options. `interrupt`, when
/// given, can end a slow open or read; `stamp` gets the file's stamp from before the open.
int openInputFile(const InputSpec& in, AVFormatContext** out, std::string& err,
                  const AVIOInterruptCB* interrupt = nullptr, FileStamp* stamp = nullptr) {
    if (stamp)
        stamp->Take(in.fileName);
    struct stat stbuf {};
    // The file is checked before FFmpeg sees it, so that a missing file, a directory, a pipe or
    // device and an empty file each get a message of their own instead of a general demuxer error.
    if (::stat(in.fileName.c_str(), &stbuf) != 0) {
        // errno is saved first, because building the message allocates memory and may change it.
        const int e = errno;
        err = in.fileName + ": " + std::strerror(e);
        return AVERROR(e);
    }
    if (S_ISDIR(stbuf.st_mode)) {
        err = in.fileName + ": Is a directory";
        return AVERROR(EISDIR);
    }
    if (!S_ISREG(stbuf.st_mode)) {
        err = in.fileName + ": not a regular file";
        return AVERROR(EINVAL);
    }
    if (stbuf.st_size == 0) {
        err = in.fileName + ": the file is empty (0 bytes)";
        return AVERROR_INVALIDDATA;
    }
    const AVInputFormat* fmt = nullptr;
    if (!in.forceFormat.empty()) {
        // A forced format skips FFmpeg's probing of the content. With none given fmt stays nullptr
        // and the format is detected.
        fmt = av_find_input_format(in.forceFormat.c_str());
        if (!fmt) {
            err = "Unknown input format: '" + in.forceFormat + "'";
            return AVERROR(EINVAL);
        }
    }
    // The context is allocated by hand rather than by avformat_open_input because the interrupt
    // callback must be in place before the open starts; otherwise a slow open couldn't be ended.
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) {
        err = "Out of memory";
        return AVERROR(ENOMEM);
    }
    if (interrupt)
        ic->interrupt_callback = *interrupt;
    // Options the demuxer knows are taken out of this dictionary by the open; the rest stays in it
    // and is freed without a message.
    AVDictionary* opts = toDict(in.formatOptions);
    if (!av_dict_get(opts, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE))
        av_dict_set(&opts, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
    // Local files only, also for what a demuxer opens itself (play lists, references), and a
    // name like "a%d.png" is that one picture, not a numbered sequence.
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "pattern_type", "none", AV_DICT_DONT_OVERWRITE);
    // Always through the file protocol: a name like "concat:a|b" or "http:x" is a file name here.
    const std::string url = "file:" + in.fileName;
    // On failure avformat_open_input frees the context itself, so this error path has nothing to
    // close. From here on a failure has to go through avformat_close_input.
    int ret = avformat_open_input(&ic, url.c_str(), fmt, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        err = in.fileName + ": " + AvErrorText(ret);
        return ret;
    }
    // Reads ahead to fill in codec parameters the header lacks. The packets read for it are kept
    // by FFmpeg and come out again from av_read_frame.
    ret = avformat_find_stream_info(ic, nullptr);
    if (ret < 0) {
        err = in.fileName + ": could not find codec parameters (" + AvErrorText(ret) + ")";
        avformat_close_input(&ic);
        return ret;
    }
    if (ic->nb_streams == 0) {
        err = in.fileName + ": the file holds no streams";
        avformat_close_input(&ic);
        return AVERROR_INVALIDDATA;
    }
    *out = ic;
    return 0;
}

/// The input streams the ffmpeg program maps by default for an output: the video stream of the
/// highest resolution, the audio stream with most channels, the first subtitle stream whose kind
/// (text or bitmap) the output's subtitle encoder shares.
struct StreamChoice {
    // Input stream index per kind, in the order video, audio, subtitle; -1 means the output gets
    // no stream of that kind.
    int index[3] = {-1, -1, -1};
};

// Scores the video and audio streams and takes the highest; for subtitles the first match wins. At
// most one stream per kind is chosen, so an output has three streams at the most.
StreamChoice chooseStreams(const AVFormatContext* ic, const InputSpec& in,
                           const AVOutputFormat* ofmt, const OutputSpec& out) {
    StreamChoice c;
    const char* fname = out.fileName.c_str();
    // A kind takes part unless it is switched off on the input or output side, or the container
    // has no default codec for it. With an audio-only container the video stream is thus left out
    // without an error.
    auto kindOn = [&](StreamKind k) {
        const int i = int(k);
        if (out.streams[i].disabled || in.streamDisabled[i])
            return false;
        return av_guess_codec(ofmt, nullptr, fname, nullptr, mediaType(k)) != AV_CODEC_ID_NONE;
    };
    if (kindOn(StreamKind::Video)) {
        const int qcr = avformat_query_codec(ofmt, ofmt->subtitle_codec, 0);
        int best = 0;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVStream* st = ic->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            // The picture area is the base; having delivered packets during probing and the
            // default flag outweigh ordinary sizes. A default 640x360 stream scores 230400 +
            // 5000000 = 5230400 and so beats a 1920x1080 one without the flag at 2073600, if both
            // or neither delivered packets.
            int score = st->codecpar->width * st->codecpar->height +
                        100000000 * !!(st->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) +
                        5000000 * !!(st->disposition & AV_DISPOSITION_DEFAULT);
            if (qcr != MKTAG('A', 'P', 'I', 'C') && (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                score = 1;
            if (score > best) {
                if (qcr == MKTAG('A', 'P', 'I', 'C') &&
                    !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                    continue;
                best = score;
                c.index[0] = int(i);
            }
        }
    }
    if (kindOn(StreamKind::Audio)) {
        int best = 0;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVStream* st = ic->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            // Same weights with the channel count as base: a default stereo stream (5000002) beats
            // a 5.1 stream without the flag (6). The strict comparison below keeps the earlier
            // stream on a tie and passes over a stream that scores 0.
            int score = st->codecpar->ch_layout.nb_channels +
                        100000000 * !!(st->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) +
                        5000000 * !!(st->disposition & AV_DISPOSITION_DEFAULT);
            if (score > best) {
                best = score;
                c.index[1] = int(i);
            }
        }
    }
    const StreamSpec& ss = out.streams[2];
    if (!ss.disabled && !in.streamDisabled[2]) {
        // Without a named encoder the container's default subtitle codec decides. When it has
        // none, or this build has no encoder for it, outCodec is nullptr and subtitles are dropped
        // without an error.
        const AVCodec* outCodec = ss.encoder.empty()
                                      ? avcodec_find_encoder(ofmt->subtitle_codec)
                                      : avcodec_find_encoder_by_name(ss.encoder.c_str());
        if (outCodec) {
            for (unsigned i = 0; i < ic->nb_streams; ++i) {
                const AVStream* st = ic->streams[i];
                if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
                    continue;
                const AVCodecDescriptor* id = avcodec_descriptor_get(st->codecpar->codec_id);
                const AVCodecDescriptor* od = avcodec_descriptor_get(outCodec->id);
                const int mask = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
                // Reduces each codec to its text and bitmap bits. A text source matches a text
                // encoder (the bits overlap), but not a bitmap one, since text and pictures are
                // not converted into each other here.
                const int ip = id ? (id->props & mask) : 0, op = od ? (od->props & mask) : 0;
                // A named encoder takes the first subtitle stream whatever its kind. Otherwise the
                // kinds must overlap, or one of the two codecs must declare no properties at all,
                // in which case nothing speaks against the pair.
                if (!ss.encoder.empty() || (ip & op) || (id && od && (!id->props || !od->props))) {
                    c.index[2] = int(i);
                    break;
                }
            }
        }
    }
    return c;
}

/// The encoder for one output stream: the named one, else the container's default, else (when
/// this FFmpeg build lacks the default) the first available encoder the container accepts.
const AVCodec* chooseEncoder(const AVOutputFormat* ofmt, const std::string& fileName,
                             StreamKind kind, const std::string& requested, std::string& note,
                             std::string& err) {
    const AVMediaType type = mediaType(kind);
    if (!requested.empty()) {
        // The name may be that of an encoder or of a codec. "libx264" is found directly; a codec
        // name such as "hevc" that matches no encoder goes through its descriptor to the build's
        // preferred encoder for that codec.
        const AVCodec* c = avcodec_find_encoder_by_name(requested.c_str());
        if (!c) {
            if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(requested.c_str()))
                c = avcodec_find_encoder(desc->id);
        }
        if (!c) {
            err = "Unknown encoder '" + requested + "'";
            return nullptr;
        }
        if (c->type != type) {
            err = "Invalid encoder type '" + requested + "'";
            return nullptr;
        }
        return c;
    }
    // The file name takes part in the guess because the image formats pick the codec from the
    // name's ending, for instance PNG for ".png".
    const AVCodecID id = av_guess_codec(ofmt, nullptr, fileName.c_str(), nullptr, type);
    if (id == AV_CODEC_ID_NONE) {
        err = std::string("The output format ") + ofmt->name + " takes no " + kindWord(kind) +
              " stream";
        return nullptr;
    }
    if (const AVCodec* c = avcodec_find_encoder(id))
        return c;
    // Fallback when the build lacks the default encoder. The first encoder not marked experimental
    // is returned at once; the first experimental one is merely remembered and used if the search
    // ends without a better one.
    const AVCodec* experimental = nullptr;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(c) || c->type != type)
            continue;
        // Just a clear yes (1) counts. The query can also answer with a negative value when the
        // muxer doesn't know, and such a codec might fail later when the header is written.
        if (avformat_query_codec(ofmt, c->id, FF_COMPLIANCE_NORMAL) != 1)
            continue;
        if (c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) {
            if (!experimental)
                experimental = c;
            continue;
        }
        experimental = nullptr;
        // The substitution goes into the note so that the caller can tell the user; err stays
        // untouched because this is a success.
        note = std::string("The default ") + kindWord(kind) + " encoder of the output format " +
               ofmt->name + " (codec " + avcodec_get_name(id) +
               ") is not available in this FFmpeg build; using the " + c->name +
               " encoder, which the format accepts.";
        return c;
    }
    if (experimental) {
        note = std::string("The default ") + kindWord(kind) + " encoder of the output format " +
               ofmt->name + " (codec " + avcodec_get_name(id) +
               ") is not available in this FFmpeg build; using the " + experimental->name +
               " encoder, which the format accepts.";
        return experimental;
    }
    err = std::string("Default encoder for format ") + ofmt->name + " (codec " +
          avcodec_get_name(id) +
          ") is probably disabled, and no other available encoder fits this format";
    return nullptr;
}

// With no format named FFmpeg guesses it from the file name's ending. On success the caller owns
// the context and frees it with avformat_free_context.
int allocOutputContext(const OutputSpec& out, AVFormatContext** oc, std::string& err) {
    const char* fmt = out.format.empty() ? nullptr : out.format.c_str();
    int ret = avformat_alloc_output_context2(oc, nullptr, fmt, out.fileName.c_str());
    if (ret < 0 || !*oc) {
        if (fmt)
            err = "Requested output format '" + out.format + "' is not a suitable output format";
        else
            err = "Unable to find a suitable output format for '" + out.fileName + "'";
        return ret < 0 ? ret : AVERROR(EINVAL);
    }
    return 0;
}

/// Codec options of one stream as the ffmpeg program filters them: an option goes to the
/// encoder (or decoder) when the generic codec class or the codec's private class knows it for
/// this media type; "vstrict"-style names lose their type prefix.
AVDictionary* filterCodecOptions(const OptionList& list, const AVCodec* codec, StreamKind kind,
                                 bool encoding, std::set<std::string>* used) {
    // av_opt_find matches an option when it carries all of these flags, so direction and media
    // type both have to fit. A video-only option is not found for an audio stream.
    int flags = encoding ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    switch (kind) {
    case StreamKind::Video:
        flags |= AV_OPT_FLAG_VIDEO_PARAM;
        break;
    case StreamKind::Audio:
        flags |= AV_OPT_FLAG_AUDIO_PARAM;
        break;
    default:
        flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
        break;
    }
    const AVClass* cc = avcodec_get_class();
    const char prefix = kindPrefix(kind);
    AVDictionary* d = nullptr;
    for (const auto& [key, value] : list) {
        const AVClass* pc = codec ? codec->priv_class : nullptr;
        // The class pointer stands in for a real context, which is what the fake-object search
        // flag announces. An option that matches neither here nor below is left out of the result;
        // for encoders openOutput later reports names that no stream used. Without a codec all
        // options pass.
        if (av_opt_find(&cc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) || !codec ||
            (pc && av_opt_find(&pc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ))) {
            av_dict_set(&d, key.c_str(), value.c_str(), 0);
            if (used)
                used->insert(key);
        } else if (key.size() > 1 && key[0] == prefix &&
                   av_opt_find(&cc, key.c_str() + 1, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ)) {
            av_dict_set(&d, key.c_str() + 1, value.c_str(), 0);
            // The name is recorded as the user wrote it, prefix included, because openOutput
            // compares the set with the original names.
            if (used)
                used->insert(key);
        }
    }
    return d;
}

// Formats microseconds as seconds with three decimals: 12500000 gives "12.500".
std::string seconds(int64_t us) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.3f", double(us) / AV_TIME_BASE);
    return buf;
}

} // namespace

// ---------------------------------------------------------------------------------------------

enum class VSync { Passthrough, Cfr, Vfr, Vscfr };

struct OutStream;

// State of one input stream. The vector holding these is indexed by FFmpeg's stream index and has
// an entry for each stream present at the open; those not chosen for the output keep dec and out
// at nullptr. OutStream::src points into the vector, so it must not be resized once openOutput has
// filled it.
struct InStream {
    // Borrowed from the input context, which must outlive it.
    AVStream* st = nullptr;
    // Owned, but freed by the destructor of Impl; this struct frees nothing itself.
    AVCodecContext* dec = nullptr;
    StreamKind kind = StreamKind::Video;
    // The output stream fed by this input, owned by Impl::ost; nullptr makes the demux thread
    // throw the stream's packets away.
    OutStream* out = nullptr;
    // For audio this counts in samples (1 / sample rate), because decodeAndFilter rescales the
    // frame times to that base before storing it here, and reads it back with the same base.
    int64_t nextPts = AV_NOPTS_VALUE; // predicted pts of the next frame, stream time base
    // Running state of av_rescale_delta for audio. Setting it back to AV_NOPTS_VALUE makes the
    // next frame start from its own time stamp instead of continuing the sample count.
    int64_t filterInRescaleDeltaLast = AV_NOPTS_VALUE;
    int64_t prevPktPts = AV_NOPTS_VALUE;
    // 0/1 while unknown. It gives the duration of frames that carry none, and is one of the
    // fallbacks for the output frame rate.
    AVRational guessedRate{0, 1};
    // Counts the hook calls; the hook sees 1 for the first frame.
    int hookFrame = 0;
    // Set when the hook asks to be left alone. Frames then pass by without the hook and the
    // conversion goes on.
    bool hookStopped = false;
    std::unique_ptr<HookPicture> hookPicture; // of the video input hook, made on first use
    bool decoderFlushed = false;
};

// State of one output stream: its encoder, filter graph, frame-rate sync and the packets waiting
// for the header. It owns all of these except the AVStream and the codec description, and is held
// by pointer so that InStream::out stays valid while the list grows.
struct OutStream {
    StreamKind kind = StreamKind::Video;
    InStream* src = nullptr;
    int index = 0;
    AVStream* st = nullptr;
    const AVCodec* codec = nullptr;
    AVCodecContext* enc = nullptr;
    AVDictionary* encOpts = nullptr;
    // Set by initEncoder after the encoder is open. The header is written once all output streams
    // have it.
    bool encReady = false;
    bool finished = false;       // no more frames are taken (recording time reached or sink EOF)
    bool sourceReleased = false; // the demuxer was told to drop the source stream's packets
    // Guards against a second flush, which encoders answer with an end-of-file error.
    bool encFlushed = false;

    // filter graph
    AVFilterGraph* graph = nullptr;
    // Source and sink belong to the graph and die with it. Each reconfiguration replaces both, so
    // neither pointer may be kept elsewhere.
    AVFilterContext* bufSrc = nullptr;
    AVFilterContext* bufSink = nullptr;
    // The graph takes no more frames, either because its input was closed or because it ended by
    // itself. A rebuilt graph starts with false again.
    bool graphEof = false;
    // the parameters the graph was configured with
    int inW = 0, inH = 0, inFmt = -1, inRate = 0;
    AVRational inSar{0, 1};
    AVChannelLayout inLayout{};
    // after the first configuration the output keeps its size and format (as the ffmpeg program
    // does when the input changes mid-stream)
    int fixedW = 0, fixedH = 0, fixedFmt = -1;
    // 0 means no adaptation. Set at most once, by configureVideoGraph before the encoder opens.
    int adaptW = 0, adaptH = 0; // size adaptation the encoder needs

    // video sync
    VSync vsync = VSync::Cfr;
    // Starts as the rate asked for, or 0/1 when none was. initEncoder replaces it by the rate the
    // encoder was really opened with.
    AVRational frameRate{0, 1};
    // Time of the next frame in the encoder's time base. For video it is the next free frame slot,
    // for audio the end of the last frame taken.
    int64_t syncOpts = 0;
    int64_t frameNumber = 0;
    // Reference to the last picture handed to doVideoOut, kept so that a gap in the source can be
    // filled by repeating it.
    AVFrame* lastFrame = nullptr;
    // How many repeats of the previous picture the last three calls asked for, newest first. At
    // the end of the stream their median decides how often the last picture is repeated.
    int64_t lastNb0[3] = {0, 0, 0};
    bool lastDropped = false;

    // muxing
    std::deque<AVPacket*> muxQueue;
    // Payload bytes in muxQueue, compared with the data threshold in writePacket.
    size_t muxQueueBytes = 0;
    int maxMuxingQueue = 128;
    // In the output stream's time base, after the corrections of muxPacket; the next packet is
    // measured against it.
    int64_t lastMuxDts = AV_NOPTS_VALUE;
    int64_t endUs = 0; // end of the last packet written, microseconds
    float quality = 0;

    int hookFrame = 0;
    bool hookStopped = false;
    std::unique_ptr<HookPicture> hookPicture; // of the video output hook, made on first use
    bool audioHookStopped = false;

    ~OutStream() {
        // Each of these calls accepts a null pointer, so a stream whose setup stopped halfway is
        // cleaned up the same way.
        avcodec_free_context(&enc);
        av_dict_free(&encOpts);
        avfilter_graph_free(&graph);
        av_frame_free(&lastFrame);
        for (AVPacket* p : muxQueue)
            av_packet_free(&p);
        av_channel_layout_uninit(&inLayout);
    }
};

// Everything one conversion needs. The task thread owns the decoders, graphs, encoders and the
// output context. The input context belongs to it as well until the demux thread starts, then to
// that thread until it is joined. What both sides touch is atomic or guarded by a mutex.
struct Transcoder::Impl {
    InputSpec in;
    OutputSpec out;
    TranscodeHooks hooks;
    std::function<void(const TranscodeProgress&)> onProgress;
    int progressIntervalMs = 500;
    std::function<void(int, const std::string&)> onNote;

    // Names this task in the log lines of its threads and codecs (the source's file name).
    std::unique_ptr<LogJobTag> jobTag;
    std::string error;
    // The first reason why the source was not read to a clean end (read error, damaged data,
    // converted length short of the declared one); the output is still complete.
    std::string problem;
    // Set from any thread and read by the task thread, the demux thread and FFmpeg's interrupt
    // callback, hence atomic.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> demuxAbort{false}; // the task thread no longer takes packets
    // The outcome as run() judged it, in contrast to the request above: a stop asked for after
    // run() has made its last check doesn't change it.
    bool stopped = false;
    // Guards paused. The condition variable is notified by Resume and by RequestStop.
    std::mutex pauseMutex;
    std::condition_variable pauseCv;
    bool paused = false;

    std::unique_ptr<InterruptRelay> inputRelay; // of a handed-over input; outlives ic
    AVFormatContext* ic = nullptr;
    std::unique_ptr<OpenedSource> opened; // the input as opened before Run(), if handed over
    AVFormatContext* oc = nullptr;
    std::unique_ptr<OutputFile> outFile; // the file-based output being written
    int64_t packetsWritten = 0;          // packets of all streams handed to the muxer
    bool headerWritten = false;
    // Added to packet times so that the seek point becomes 0 on the output's time line. It is
    // computed in openInput and also shifts the chapters.
    int64_t tsOffsetUs = 0;
    std::vector<InStream> ist;
    std::vector<std::unique_ptr<OutStream>> ost;

    // At most 32 packets are read ahead. When the encoder is slower than the disk the demux thread
    // waits in push() and memory use stays bounded.
    PacketQueue queue{32};
    std::thread demuxThread;
    // Input streams that no unfinished output needs any more: the task thread adds them, the
    // demux thread (sole user of the AVFormatContext while it reads) marks them discarded.
    std::mutex releaseMutex;
    // Guarded by releaseMutex. Entries are not removed; marking a stream as discarded twice does
    // no harm.
    std::vector<int> releasedStreams;
    // Lets the demux loop skip the mutex in the usual case where nothing was released.
    std::atomic<bool> releasePending{false};
    // What the demuxer has read so far (written by the demux thread).
    std::atomic<int64_t> packetsRead{0}, bytesRead{0};

    // Scratch frames and packet of the task thread, reused for the whole run. Whoever fills one
    // must unreference it before the next use.
    AVFrame* decoded = nullptr;
    AVFrame* filtered = nullptr;
    AVPacket* encPkt = nullptr;

    // Expected length of the output, 0 when unknown. It feeds the progress figures and the check
    // for a source that ended early.
    int64_t totalDurationUs = 0;
    std::chrono::steady_clock::time_point startTime, lastProgress;
    // Total time spent paused, taken off the running time so that a pause doesn't lower the
    // reported frame rate.
    std::chrono::steady_clock::duration pausedFor{};

    ~Impl() {
        // The order matters. The flag ends a blocked read through interruptInput, the abort
        // releases a blocked push, and after the join nobody else uses the input context. The
        // codec contexts are freed while jobTag still lives, because their opaque pointers refer
        // to it.
        demuxAbort = true;
        queue.abort();
        if (demuxThread.joinable())
            demuxThread.join();
        queue.clear();
        ost.clear();
        for (auto& s : ist)
            avcodec_free_context(&s.dec);
        avformat_close_input(&ic);
        if (oc) {
            if (outFile)
                oc->pb = nullptr; // owned by outFile, which removes its unfinished file
            avformat_free_context(oc);
        }
        outFile.reset();
        av_frame_free(&decoded);
        av_frame_free(&filtered);
        av_packet_free(&encPkt);
    }

    // Ends a slow open or a blocked read of the input once the task stops or no longer reads.
    static int interruptInput(void* opaque) {
        // FFmpeg calls this during I/O; a true result makes the pending operation fail. That is
        // how a stop reaches a read that blocks the demux thread.
        auto* self = static_cast<Impl*>(opaque);
        return self->stopRequested || self->demuxAbort;
    }
    /// Stop was asked for: the loops that can run long (frame repetition, filters that keep
    /// giving frames) end early and the task finishes its file.
    bool stopping() const { return stopRequested; }

    // Notes go to the handler if one is set, otherwise to the engine's general log.
    void note(int level, const std::string& text) {
        if (onNote)
            onNote(level, text);
        else
            engineNote(level, text);
    }
    // Keeps the first error, since later ones are mostly consequences of it. The constant false
    // lets callers write "return fail(...)".
    bool fail(const std::string& text) {
        if (error.empty())
            error = text;
        return false;
    }
    // Like fail(), but for damage that doesn't end the conversion. The first finding is kept and
    // the run can still succeed.
    void problemFound(const std::string& text) {
        if (problem.empty())
            problem = text;
    }
    int64_t convertedUs() const;
    void checkConvertedLength();

    bool openInput();
    bool openOutput();
    void discardOutput();
    std::string nothingWrittenReason() const;
    bool openDecoder(InStream& s);
    void demuxLoop();
    bool processPacket(AVPacket* pkt);
    bool decodeAndFilter(InStream& s, AVPacket* pkt);
    bool sendToFilter(OutStream& o, AVFrame* frame);
    bool configureGraph(OutStream& o, const AVFrame* frame);
    bool configureVideoGraph(OutStream& o);
    bool configureAudioGraph(OutStream& o);
    bool reapFilters(OutStream& o, bool flush);
    bool pollGraphEnd(OutStream& o);
    void releaseFinishedSources();
    bool initEncoder(OutStream& o);
    bool doVideoOut(OutStream& o, AVFrame* frame, double floatPts);
    bool doAudioOut(OutStream& o, AVFrame* frame);
    bool encodeFrame(OutStream& o, AVFrame* frame);
    bool writePacket(OutStream& o, AVPacket* pkt);
    bool muxPacket(OutStream& o, AVPacket* pkt);
    bool maybeWriteHeader();
    bool runVideoHook(const TranscodeHooks::VideoHook& hook, AVFrame* frame, AVRational tb,
                      std::unique_ptr<HookPicture>& picture, int& counter, bool& stoppedFlag);
    bool runAudioHook(OutStream& o, AVFrame* frame);
    bool checkRecordingTime(OutStream& o);
    bool allFinished() const;
    void waitWhilePaused();
    void reportProgress(bool force);
    bool finish();
    bool run();
};

// ---------------------------------------------------------------------------------------------

bool Transcoder::Impl::openInput() {
    // The callback gets this object as its argument, so the object must outlive the input context.
    // Impl is held by pointer in Transcoder and stays at one address.
    const AVIOInterruptCB interrupt{&Impl::interruptInput, this};
    int ret = 0;
    // An input opened earlier is taken over when it still fits the request, which saves a second
    // open and probe. Otherwise it is dropped and the file is opened again with the current
    // options.
    if (opened && opened->Fits(in)) {
        ic = opened->Release(interrupt, inputRelay);
        note(6, in.fileName + ": reading the source as it was opened when the task was added.");
    } else {
        if (opened)
            note(6, in.fileName + ": the source changed after it was probed; opening it again.");
        opened.reset();
        ret = openInputFile(in, &ic, error, &interrupt);
        if (ret < 0)
            return false;
    }
    av_dump_format(ic, 0, in.fileName.c_str(), 0);

    // Seek as the ffmpeg program does; the output starts exactly at the seek point because the
    // filter graphs trim what lies before it.
    if (in.seekFromEofUs != kNoTime && in.seekUs == kNoTime) {
        // A seek counted from the end turns into a normal one: -10 s in a 60 s file gives 50 s, in
        // a 5 s file it is clamped to 0. A plain seek position wins when both are given.
        if (ic->duration > 0)
            in.seekUs = std::max<int64_t>(0, in.seekFromEofUs + ic->duration);
        else
            note(4, in.fileName + ": -sseof is ignored: the input's duration is unknown.");
    }
    if (in.durationUs == kNoTime && in.stopUs != kNoTime) {
        // An end position becomes a length: -ss 10 -to 25 gives 15 s. This has to follow the step
        // above, which may still fill in the seek position. An explicit duration wins over the end
        // position.
        in.durationUs = in.stopUs - (in.seekUs == kNoTime ? 0 : in.seekUs);
        if (in.durationUs <= 0)
            return fail("-to value smaller than -ss; aborting.");
    }
    for (const std::string& n : in.notes)
        note(4, n);
    // Options that were parsed but have no effect here are reported and the conversion goes on.
    if (in.streamLoop != 0)
        note(4, "-stream_loop is not supported by this converter and is ignored.");
    if (in.readRate > 0)
        note(4, "-re / -readrate is not supported by this converter and is ignored.");
    if (in.frameRateNum > 0)
        note(4, "-r on the input is not supported by this converter and is ignored.");
    for (const std::string& tag : in.codecTag)
        if (!tag.empty())
            note(4, "-tag on the input is not supported by this converter and is ignored.");
    // The container's own time line may not begin at 0, so its start time is added to the position
    // asked for. With a start time of 1.4 s, -ss 10 aims at 11.4 s.
    int64_t timestamp = in.seekUs == kNoTime ? 0 : in.seekUs;
    if (ic->start_time != AV_NOPTS_VALUE)
        timestamp += ic->start_time;
    if (in.seekUs != kNoTime) {
        int64_t seekTs = timestamp;
        // Formats that seek by decoding time may land after the wanted picture when the video has
        // reordered frames. The target is moved back by 3000000 / 23 = 130434 microseconds, about
        // three frames at 23 per second. One stream with reordering is enough.
        if (!(ic->iformat->flags & AVFMT_SEEK_TO_PTS)) {
            for (unsigned i = 0; i < ic->nb_streams; ++i) {
                if (ic->streams[i]->codecpar->video_delay) {
                    seekTs -= 3 * AV_TIME_BASE / 23;
                    break;
                }
            }
        }
        // The upper bound equals the target, so the demuxer lands at or before it; the input trim
        // filter then cuts the surplus. A failed seek is no error: reading starts where the file
        // stands and the trim does the whole cut.
        ret = avformat_seek_file(ic, -1, INT64_MIN, seekTs, seekTs, 0);
        if (ret < 0)
            note(4, in.fileName + ": could not seek to position " +
                        std::to_string(double(timestamp) / AV_TIME_BASE));
    }
    // With the 11.4 s of the example above and no extra offset this is -11.4 s. The first wanted
    // frame then gets time 0, and frames before it get negative times that the trim filter drops.
    tsOffsetUs = in.tsOffsetUs - timestamp;
    return true;
}

// Opens the decoder of one chosen input stream. It must run before the output stream's graph and
// encoder are set up, as both read values from it. False means a final error, already stored by
// fail().
bool Transcoder::Impl::openDecoder(InStream& s) {
    const AVCodec* codec = nullptr;
    const std::string& forced = in.decoders[int(s.kind)];
    if (!forced.empty()) {
        codec = avcodec_find_decoder_by_name(forced.c_str());
        if (!codec)
            return fail("Unknown decoder '" + forced + "'");
        // The stream takes over the codec of the forced decoder, so that the parameters copied
        // into the decoder below agree with it.
        s.st->codecpar->codec_id = codec->id;
    } else {
        codec = avcodec_find_decoder(s.st->codecpar->codec_id);
    }
    if (!codec)
        return fail("Decoder (codec " + std::string(avcodec_get_name(s.st->codecpar->codec_id)) +
                    ") not found for input stream #0:" + std::to_string(s.st->index));
    s.dec = avcodec_alloc_context3(codec);
    // The tag lets log lines written by this codec's threads be assigned to this task.
    if (s.dec)
        s.dec->opaque = jobTag.get();
    avcodec_parameters_to_context(s.dec, s.st->codecpar);
    if (s.kind == StreamKind::Audio && s.dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC &&
        s.dec->ch_layout.nb_channels > 0) {
        // PCM in WAV or AVI declares only a channel count: give it the usual layout of that
        // count, as the ffmpeg program does, so that encoders which need a layout take it.
        const int channels = s.dec->ch_layout.nb_channels;
        av_channel_layout_uninit(&s.dec->ch_layout);
        av_channel_layout_default(&s.dec->ch_layout, channels);
        char layout[128] = {0};
        av_channel_layout_describe(&s.dec->ch_layout, layout, sizeof layout);
        note(4, "Guessed Channel Layout for Input Stream #0." + std::to_string(s.st->index) +
                    " : " + layout);
    }
    // Tells the decoder the unit of packet times; it needs this for instance to adjust times and
    // durations when it skips samples.
    s.dec->pkt_timebase = s.st->time_base;
    if (s.kind == StreamKind::Video)
        s.dec->framerate = s.st->avg_frame_rate;
    // No set for used names is passed, so a decoder option that doesn't fit is dropped without a
    // note, unlike on the encoder side.
    AVDictionary* opts =
        filterCodecOptions(in.decoderOptions[int(s.kind)], codec, s.kind, false, nullptr);
    // Decoding uses as many threads as FFmpeg sees fit unless the user chose a number.
    if (!av_dict_get(opts, "threads", nullptr, 0))
        av_dict_set(&opts, "threads", "auto", 0);
    int ret = avcodec_open2(s.dec, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return fail("Error while opening decoder for input stream #0:" +
                    std::to_string(s.st->index) + " : " + AvErrorText(ret));
    s.guessedRate = av_guess_frame_rate(ic, s.st, nullptr);
    return true;
}

// Prepares the output: container, stream choice, decoders, encoder contexts, metadata, chapters
// and the target file. Audio and video encoders are not opened yet, because their size and format
// are known once the first frame has configured a graph. After a failure the caller discards the
// output.
bool Transcoder::Impl::openOutput() {
    if (allocOutputContext(out, &oc, error) < 0)
        return false;
    const AVOutputFormat* ofmt = oc->oformat;
    {
        // Formats this converter doesn't write are turned away before a file is created.
        const std::string refusal = OutputFormatRefusal(ofmt, out.fileName);
        if (!refusal.empty())
            return fail("The output format '" + std::string(ofmt->name) +
                        "' is refused: " + refusal);
    }
    // Whatever the muxer opens itself goes through the file protocol only.
    av_freep(&oc->protocol_whitelist);
    oc->protocol_whitelist = av_strdup("file");
    if (out.durationUs == kNoTime && out.stopUs != kNoTime) {
        // Same rule as on the input side: an end position becomes a length relative to the output
        // start, and an explicit duration wins.
        out.durationUs = out.stopUs - (out.startUs == kNoTime ? 0 : out.startUs);
        if (out.durationUs <= 0)
            return fail("-to value smaller than -ss; aborting.");
    }
    // FFmpeg wants microseconds: 0.7 s becomes 700000.
    oc->max_delay = int(out.muxMaxDelay * AV_TIME_BASE);
    if (out.muxPreload > 0)
        out.muxerOptions.emplace_back("preload",
                                      std::to_string(int64_t(out.muxPreload * AV_TIME_BASE)));
    if (out.bitexact)
        oc->flags |= AVFMT_FLAG_BITEXACT;
    for (const char* what : {"forceKeyFrames", "copyTs", "audioSync"}) {
        const std::string w = what;
        if ((w == "forceKeyFrames" && !out.forceKeyFrames.empty()) ||
            (w == "copyTs" && (out.copyTs || out.startAtZero)) ||
            (w == "audioSync" && out.audioSyncMethod != 0))
            note(4, std::string("The option ") +
                        (w == "forceKeyFrames" ? "-force_key_frames"
                         : w == "copyTs"       ? "-copyts/-start_at_zero"
                                               : "-async") +
                        " is not supported by this converter and is ignored.");
    }
    for (int k = 0; k < 3; ++k) {
        if (!out.streams[k].bitstreamFilters.empty())
            note(4, "-bsf is not supported by this converter and is ignored.");
        if (!out.streams[k].disposition.empty())
            note(4, "-disposition is not supported by this converter and is ignored.");
    }

    // Refuse to write over the input: that would destroy the source while reading it. A hard
    // link or another path to the source is the source.
    if (SameFile(in.fileName, out.fileName))
        return fail("Output file '" + out.fileName + "' is the same file as the input");

    // From here on the stream choice is fixed.
    StreamChoice choice = chooseStreams(ic, in, ofmt, out);
    // Sized once for all streams the open found, since pointers to the elements are handed out
    // below.
    ist.resize(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        ist[i].st = ic->streams[i];
        // Everything is marked as discarded first and just the chosen streams are switched on
        // again below, so the demuxer can skip the others cheaply.
        ist[i].st->discard = AVDISCARD_ALL;
    }
    std::set<std::string> usedOptions;
    // The kinds are handled in a fixed order, which makes video the first output stream, then
    // audio, then subtitles, as far as each was chosen.
    for (int k = 0; k < 3; ++k) {
        if (choice.index[k] < 0)
            continue;
        const StreamKind kind = StreamKind(k);
        std::string note_, err;
        const StreamSpec& spec = out.streams[k];
        // Copying is refused here because every packet takes the way through decoder and encoder;
        // there is no path from the demuxer straight to the muxer.
        if (spec.encoder == "copy")
            return fail(
                "Stream copy (-c copy) is not supported by this converter; choose an encoder");
        const AVCodec* codec = chooseEncoder(ofmt, out.fileName, kind, spec.encoder, note_, err);
        if (!codec)
            return fail(err);
        if (!note_.empty())
            note(4, note_);
        InStream& s = ist[choice.index[k]];
        s.kind = kind;
        s.st->discard = AVDISCARD_DEFAULT;
        if (!openDecoder(s))
            return false;

        auto o = std::make_unique<OutStream>();
        o->kind = kind;
        o->src = &s;
        o->codec = codec;
        o->maxMuxingQueue = spec.maxMuxingQueueSize;
        o->st = avformat_new_stream(oc, nullptr);
        if (!o->st)
            return fail("Could not create an output stream");
        o->index = o->st->index;
        o->enc = avcodec_alloc_context3(codec);
        if (o->enc)
            o->enc->opaque = jobTag.get();
        // Kept until initEncoder opens the encoder. Names that found a match are collected for the
        // warning after the loop.
        o->encOpts = filterCodecOptions(spec.encoderOptions, codec, kind, true, &usedOptions);
        if (!av_dict_get(o->encOpts, "threads", nullptr, 0))
            av_dict_set(&o->encOpts, "threads", "auto", 0);
        if (!spec.codecTag.empty()) {
            const std::string& t = spec.codecTag;
            uint32_t tag = 0;
            char* end = nullptr;
            // The tag may be a number in any C notation or up to four characters. "avc1" and
            // "0x31637661" give the same value. Shorter names are padded with blanks, so "mp4"
            // becomes "mp4 ".
            unsigned long v = strtoul(t.c_str(), &end, 0);
            if (end && *end == '\0' && !t.empty())
                tag = uint32_t(v);
            else
                tag = MKTAG(t.size() > 0 ? t[0] : ' ', t.size() > 1 ? t[1] : ' ',
                            t.size() > 2 ? t[2] : ' ', t.size() > 3 ? t[3] : ' ');
            // Set in both places: the encoder may look at its own tag, and initEncoder copies that
            // one to the stream again after the encoder has filled the stream's parameters.
            o->st->codecpar->codec_tag = tag;
            o->enc->codec_tag = tag;
        }
        av_dict_copy(&o->st->metadata, s.st->metadata, AV_DICT_DONT_OVERWRITE);
        // The source's encoder name would be wrong for the new stream. initEncoder writes the real
        // one, unless bit-exact output is asked for.
        av_dict_set(&o->st->metadata, "encoder", nullptr, 0);
        // The cover-picture flag is removed because the output stream holds freshly encoded
        // frames, not a picture attached to the file.
        o->st->disposition = s.st->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
        if (kind == StreamKind::Video) {
            // A missing denominator counts as 1. The rate 0/1 means that initEncoder picks one.
            o->frameRate =
                out.frameRateNum > 0
                    ? AVRational{out.frameRateNum, out.frameRateDen ? out.frameRateDen : 1}
                    : AVRational{0, 1};
            // An explicit mode wins. Otherwise the container decides: AVI and formats with
            // variable frame rate keep the source's timing, those of them without time stamps take
            // frames as they come, and the rest gets a constant rate.
            const std::string& vs = out.videoSyncMode;
            if (vs == "cfr" || vs == "1")
                o->vsync = VSync::Cfr;
            else if (vs == "vfr" || vs == "2")
                o->vsync = VSync::Vfr;
            else if (vs == "passthrough" || vs == "0" || vs == "drop")
                o->vsync = VSync::Passthrough;
            else if (!strcmp(ofmt->name, "avi"))
                o->vsync = VSync::Vfr;
            else if (ofmt->flags & AVFMT_VARIABLE_FPS)
                o->vsync = (ofmt->flags & AVFMT_NOTIMESTAMPS) ? VSync::Passthrough : VSync::Vfr;
            else
                o->vsync = VSync::Cfr;
            // For an automatic constant rate with a single input stream and no offset, a late
            // first frame sets the start instead of being preceded by repeated pictures. With
            // several streams that would shift video against audio.
            if (vs.empty() || vs == "auto" || vs == "-1")
                if (o->vsync == VSync::Cfr && ic->nb_streams == 1 && in.tsOffsetUs == 0)
                    o->vsync = VSync::Vscfr;
            o->lastFrame = av_frame_alloc();
        }
        // A plain pointer is enough here: the object is on the heap and keeps its address when the
        // owning pointer moves into ost.
        s.out = o.get();
        ost.push_back(std::move(o));
    }
    if (ost.empty())
        return fail("Output file '" + out.fileName + "' does not contain any stream");

    // Options that were valid but found no stream, as the ffmpeg program warns about them.
    std::set<std::string> warned;
    for (int k = 0; k < 3; ++k) {
        for (const auto& [key, value] : out.streams[k].encoderOptions) {
            (void)value;
            // "threads" is skipped because this converter treats it specially, and each other name
            // is reported once even if several kinds carry it.
            if (usedOptions.count(key) || warned.count(key) || key == "threads")
                continue;
            const AVClass* cc = avcodec_get_class();
            const AVOption* opt = av_opt_find(&cc, key.c_str(), nullptr, 0,
                                              AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ);
            warned.insert(key);
            note(4, "Codec AVOption " + key + " (" + (opt && opt->help ? opt->help : "") +
                        ") specified for output file #0 (" + out.fileName +
                        ") has not been used for any stream. The most likely reason is either "
                        "wrong type (e.g. a "
                        "video option with no video streams) or that it is a private option of "
                        "some encoder "
                        "which was not actually used for any stream.");
        }
    }

    av_dict_copy(&oc->metadata, ic->metadata, AV_DICT_DONT_OVERWRITE);
    // The source's encoder name and creation time don't describe the new file. The user's metadata
    // is applied after this, so it can set either again; an empty value removes the key.
    av_dict_set(&oc->metadata, "encoder", nullptr, 0);
    av_dict_set(&oc->metadata, "creation_time", nullptr, 0);
    for (const auto& [k, v] : out.metadata)
        av_dict_set(&oc->metadata, k.c_str(), v.empty() ? nullptr : v.c_str(), 0);
    // chapters, as the ffmpeg program copies them from the input
    if (ic->nb_chapters && ofmt->name && strcmp(ofmt->name, "null")) {
        // INT64_MAX stands for "no limit" and is tested before rescaling, which would otherwise
        // overflow or distort it.
        const int64_t recording = out.durationUs != kNoTime ? out.durationUs : INT64_MAX;
        for (unsigned i = 0; i < ic->nb_chapters; ++i) {
            const AVChapter* in_ch = ic->chapters[i];
            // Chapters move with the seek point. Seeking to 40 s turns a chapter from 30 to 60 s
            // into 0 to 20 s; with a duration of 10 s it ends at 10 s. Chapters that end before
            // the start are skipped, and the first one beginning after the end stops the loop.
            int64_t start = av_rescale_q(-tsOffsetUs, AV_TIME_BASE_Q, in_ch->time_base);
            int64_t rt = recording == INT64_MAX
                             ? INT64_MAX
                             : av_rescale_q(recording, AV_TIME_BASE_Q, in_ch->time_base);
            if (in_ch->end < start)
                continue;
            if (rt != INT64_MAX && rt < in_ch->start - start)
                break;
            // Chapters and their array must come from FFmpeg's allocator, because
            // avformat_free_context releases them. Running out of memory merely ends the copying;
            // chapters already added stay valid.
            AVChapter* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (!ch)
                break;
            ch->id = in_ch->id;
            ch->time_base = in_ch->time_base;
            ch->start = std::max<int64_t>(0, in_ch->start - start);
            ch->end = rt == INT64_MAX ? in_ch->end - start : std::min(rt, in_ch->end - start);
            av_dict_copy(&ch->metadata, in_ch->metadata, 0);
            // The result goes into a separate variable first, so that the old array is still
            // reachable if it can't grow.
            void* grown =
                av_realloc_array(oc->chapters, oc->nb_chapters + 1, sizeof(*oc->chapters));
            if (!grown) {
                av_dict_free(&ch->metadata);
                av_free(ch);
                break;
            }
            oc->chapters = static_cast<AVChapter**>(grown);
            oc->chapters[oc->nb_chapters++] = ch;
        }
    }

    // A single picture (image2 without a %d pattern) is opened by the muxer itself under the
    // context's name, so it goes through the same temporary name.
    const bool picture =
        !strcmp(ofmt->name, "image2") && out.fileName.find('%') == std::string::npos;
    if (!(ofmt->flags & AVFMT_NOFILE) || picture) {
        // Written under a temporary name and renamed over the target at the end (OutputFile).
        outFile = std::make_unique<OutputFile>(out.fileName);
        // The second argument tells whether an I/O context is to be opened. For a single picture
        // it is false: the muxer opens the file itself, and just the temporary name is taken from
        // OutputFile.
        if (!outFile->Open(error, !(ofmt->flags & AVFMT_NOFILE)))
            return false;
        if (outFile->Context())
            oc->pb = outFile->Context();
        // Muxers that read their own output back (mp4 with +faststart) open it by this name.
        av_freep(&oc->url);
        oc->url = av_strdup(("file:" + outFile->TempPath()).c_str());
        if (!oc->url)
            return fail("Out of memory");
    } else if (strcmp(ofmt->name, "null") && !CheckOutputTarget(out.fileName, error)) {
        return false;
    } else if (!strcmp(ofmt->name, "image2")) {
        // A picture name with a '%' that is no number pattern (those are refused): the muxer
        // gets it through the file protocol with each '%' doubled, so that it writes exactly
        // that name (unless -update makes it take the name as it is).
        bool update = false;
        for (const auto& [key, value] : out.muxerOptions)
            if (key == "update")
                update = value != "0" && value != "false";
        // Example: the name "50%.png" becomes "file:50%%.png", which the muxer reads as one
        // literal percent sign.
        std::string url = "file:";
        for (char ch : out.fileName) {
            url += ch;
            if (ch == '%' && !update)
                url += '%';
        }
        av_freep(&oc->url);
        oc->url = av_strdup(url.c_str());
    }

    // Expected length for the progress figures: the cut length, else the rest of the input.
    int64_t total = 0;
    // Example: a 60 s input with -ss 10 leaves 50 s, an input duration of 30 s cuts that to 30 s,
    // an output start of 5 s leaves 25 s, and an output duration of 20 s gives 20 s. If the input
    // length is unknown, a given duration is taken as it is.
    if (ic->duration > 0)
        total = ic->duration - (in.seekUs != kNoTime ? in.seekUs : 0);
    if (in.durationUs != kNoTime && in.durationUs > 0 && (total <= 0 || in.durationUs < total))
        total = in.durationUs;
    if (out.startUs != kNoTime && total > 0)
        total -= out.startUs;
    if (out.durationUs != kNoTime && out.durationUs > 0 && (total <= 0 || out.durationUs < total))
        total = out.durationUs;
    // A negative rest becomes 0, which the rest of the code reads as "unknown".
    totalDurationUs = std::max<int64_t>(0, total);
    return true;
}

// ---------------------------------------------------------------------------------------------

void Transcoder::Impl::demuxLoop() {
    // Body of the demux thread. It ends when the queue is aborted, at the end of the input, on a
    // read error or when memory runs out. In all but the first case finish() must be called, or
    // the task thread would wait in pop() for good.
    for (;;) {
        if (queue.aborted())
            return;
        // The flag is cleared before the list is read. A release that arrives in between sets it
        // again and is seen in the next round, so none gets lost.
        if (releasePending.exchange(false)) {
            std::lock_guard<std::mutex> lock(releaseMutex);
            for (int i : releasedStreams)
                ic->streams[i]->discard = AVDISCARD_ALL;
        }
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) {
            queue.finish(AVERROR(ENOMEM));
            return;
        }
        int ret = av_read_frame(ic, pkt);
        // Copied into an atomic because the progress report on the task thread must not touch the
        // input context.
        if (ic->pb)
            bytesRead = ic->pb->bytes_read;
        // The demuxer has nothing to give for the moment. Sleeping 10 ms keeps this from spinning,
        // and the flags are checked so that a stop isn't delayed by it.
        if (ret == AVERROR(EAGAIN)) {
            av_packet_free(&pkt);
            if (demuxAbort || stopRequested) {
                queue.finish(0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (ret < 0) {
            av_packet_free(&pkt);
            // A normal end is passed on as 0, so a negative status always means that reading broke
            // off.
            queue.finish(ret == AVERROR_EOF ? 0 : ret);
            return;
        }
        ++packetsRead;
        // Some formats announce further streams while they are being read; their index lies past
        // the end of ist. These packets and those of streams without an output are dropped here,
        // before they take up room in the queue.
        if (pkt->stream_index < 0 || unsigned(pkt->stream_index) >= ist.size() ||
            !ist[pkt->stream_index].out) {
            av_packet_free(&pkt);
            continue;
        }
        // From here the queue owns the packet. A false result means the task thread has left.
        if (!queue.push(pkt))
            return;
    }
}

bool Transcoder::Impl::processPacket(AVPacket* pkt) {
    InStream& s = ist[pkt->stream_index];
    // The packet is decoded all the same; just the finding is recorded for the final report.
    if (pkt->flags & AV_PKT_FLAG_CORRUPT)
        problemFound("Corrupt input packet in stream #0:" + std::to_string(s.st->index));
    // Moves the packet onto the output's time line. An offset of -11.4 s in a 1/90000 time base is
    // -1026000 ticks. Missing time stamps stay missing, since adding to the marker value would
    // turn it into a bogus time.
    const int64_t off = av_rescale_q(tsOffsetUs, AV_TIME_BASE_Q, s.st->time_base);
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += off;
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += off;
    return decodeAndFilter(s, pkt);
}

// Feeds one packet to the decoder and sends the frames it yields through filters, encoder and
// muxer. A null packet drains the decoder. Damaged input is noted and survives as true; false
// means a final error that fail() has stored.
bool Transcoder::Impl::decodeAndFilter(InStream& s, AVPacket* pkt) {
    if (!s.out || s.out->finished)
        return true;
    // Subtitles bypass the filter graphs: decoded, cut to the output range and encoded right here.
    // They have no delayed frames to fetch, so a drain call returns at once.
    if (s.kind == StreamKind::Subtitle) {
        if (!pkt)
            return true;
        AVSubtitle sub{};
        int got = 0;
        int ret = avcodec_decode_subtitle2(s.dec, &sub, &got, pkt);
        if (ret < 0) {
            note(4, "Error while decoding subtitle stream #0:" + std::to_string(s.st->index) +
                        ": " + AvErrorText(ret));
            return true;
        }
        if (!got)
            return true;
        OutStream& o = *s.out;
        bool ok = true;
        if (!o.encReady)
            ok = initEncoder(o);
        if (ok && o.encReady && pkt->pts != AV_NOPTS_VALUE && sub.num_rects > 0) {
            // The output's start and duration are applied by hand, because there is no trim filter
            // on this path. A subtitle that begins before the start is dropped as a whole.
            int64_t ptsUs = av_rescale_q(pkt->pts, s.st->time_base, AV_TIME_BASE_Q);
            if (out.startUs != kNoTime)
                ptsUs -= out.startUs;
            if (ptsUs >= 0 && (out.durationUs == kNoTime || ptsUs < out.durationUs)) {
                sub.pts = ptsUs;
                // the start time is carried by the packet, the display times stay relative
                sub.pts +=
                    av_rescale_q(sub.start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
                // Example: a packet at 10 s shown from 500 to 2500 ms ends up with the time 10.5 s
                // and a display range from 0 to 2000 ms.
                sub.end_display_time -= sub.start_display_time;
                sub.start_display_time = 0;
                // The subtitle encoder writes into a buffer of fixed size; 1 MiB leaves room for
                // bitmap subtitles too. What it really used is then copied into a packet.
                std::vector<uint8_t> buf(1 << 20);
                int size = avcodec_encode_subtitle(o.enc, buf.data(), int(buf.size()), &sub);
                if (size < 0) {
                    avsubtitle_free(&sub);
                    return fail("Subtitle encoding failed: " + AvErrorText(size));
                }
                AVPacket* op = av_packet_alloc();
                av_new_packet(op, size);
                memcpy(op->data, buf.data(), size);
                op->pts = op->dts = av_rescale_q(sub.pts, AV_TIME_BASE_Q, o.enc->time_base);
                op->duration =
                    av_rescale_q(sub.end_display_time, AVRational{1, 1000}, o.enc->time_base);
                // writePacket either clones the packet into the waiting queue or gives its content
                // to the muxer, so the shell is freed here in both cases.
                ok = writePacket(o, op);
                av_packet_free(&op);
            }
        }
        avsubtitle_free(&sub);
        return ok;
    }

    // A null packet puts the decoder into draining mode. Doing that a second time gives an
    // end-of-file error, which is let through.
    int ret = avcodec_send_packet(s.dec, pkt);
    if (ret < 0 && ret != AVERROR_EOF) {
        // A damaged packet is skipped as the ffmpeg program skips it.
        const std::string text =
            "Error while decoding stream #0:" + std::to_string(s.st->index) + ": " + AvErrorText(ret);
        note(4, text);
        // EAGAIN says that frames must be fetched first; it is no damage and therefore not
        // recorded as a problem.
        if (ret != AVERROR(EAGAIN))
            problemFound(text);
        // After invalid data or EAGAIN the decoder may still hold finished frames, so the loop
        // below runs. Other errors leave it out.
        if (ret != AVERROR_INVALIDDATA && ret != AVERROR(EAGAIN))
            return true;
    }
    // One packet can give no frame, one or several, so frames are fetched until the decoder asks
    // for more input or has ended.
    for (;;) {
        ret = avcodec_receive_frame(s.dec, decoded);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            const std::string text =
                "Error while decoding stream #0:" + std::to_string(s.st->index) + ": " + AvErrorText(ret);
            note(4, text);
            problemFound(text);
            break;
        }
        // A decoder that hides damage (concealment) still marks the frame.
        if (decoded->decode_error_flags || (decoded->flags & AV_FRAME_FLAG_CORRUPT))
            problemFound("Corrupt decoded frame in stream #0:" + std::to_string(s.st->index));
        if (s.kind == StreamKind::Video) {
            // FFmpeg's best guess from pts and dts. If there is none, the time predicted from the
            // previous frame is used.
            int64_t pts = decoded->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = s.nextPts;
            decoded->pts = pts;
            int64_t dur = decoded->pkt_duration;
            // Without a duration of its own a frame lasts one period of the guessed rate: at 25
            // frames per second in a 1/90000 time base that is 3600 ticks.
            if (dur <= 0 && s.guessedRate.num > 0)
                dur = av_rescale_q(1, av_inv_q(s.guessedRate), s.st->time_base);
            if (pts != AV_NOPTS_VALUE)
                s.nextPts = pts + std::max<int64_t>(dur, 0);
            // The input hook gets the frame before trimming and filtering, so it also sees frames
            // between the key frame the seek landed on and the actual start point.
            if (hooks.videoInput && !s.hookStopped) {
                if (!runVideoHook(hooks.videoInput, decoded, s.st->time_base, s.hookPicture,
                                  s.hookFrame, s.hookStopped)) {
                    av_frame_unref(decoded);
                    return false;
                }
            }
        } else {
            AVRational tb = s.st->time_base;
            if (decoded->pts == AV_NOPTS_VALUE) {
                if (pkt && pkt->pts != AV_NOPTS_VALUE)
                    decoded->pts = pkt->pts;
                else if (s.nextPts != AV_NOPTS_VALUE) {
                    decoded->pts = s.nextPts;
                    // nextPts counts samples, so the unit has to change along with the value; the
                    // rescale below reads both.
                    tb = AVRational{1, decoded->sample_rate};
                }
            }
            // The packet starts later than the previous one plus its duration: a real gap in the
            // sound. Resetting the state lets the new time stamp through, where the running sample
            // count would otherwise hide the gap.
            if (pkt && pkt->duration && s.prevPktPts != AV_NOPTS_VALUE &&
                pkt->pts != AV_NOPTS_VALUE && pkt->pts - s.prevPktPts > pkt->duration)
                s.filterInRescaleDeltaLast = AV_NOPTS_VALUE;
            if (pkt)
                s.prevPktPts = pkt->pts;
            if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC &&
                decoded->ch_layout.nb_channels > 0) {
                // The frame gets the same treatment as the decoder context at its opening.
                // Otherwise an unspecified layout would differ from the one the graph stores and
                // force a rebuild.
                const int channels = decoded->ch_layout.nb_channels;
                av_channel_layout_uninit(&decoded->ch_layout);
                av_channel_layout_default(&decoded->ch_layout, channels);
            }
            if (decoded->pts != AV_NOPTS_VALUE && decoded->sample_rate > 0) {
                const AVRational srTb{1, decoded->sample_rate};
                // Turns coarse container times into exact sample counts. At 44100 Hz a frame of
                // 1024 samples lasts 23.2 ms; in a millisecond time base that reads 23, which is
                // about 1014 samples. The function follows the sample count as long as the time
                // stamps agree within their precision, so no small gaps or overlaps arise.
                decoded->pts = av_rescale_delta(tb, decoded->pts, srTb, decoded->nb_samples,
                                                &s.filterInRescaleDeltaLast, srTb);
                s.nextPts = decoded->pts + decoded->nb_samples;
            }
        }
        const bool ok = sendToFilter(*s.out, decoded);
        // sendToFilter keeps its own reference to the data, so this frame must be released in each
        // round, also after an error.
        av_frame_unref(decoded);
        if (!ok)
            return false;
    }
    return true;
}

// Pushes a decoded frame into the stream's graph and passes on what comes out. The graph is built
// with the first frame, because only a real frame tells the format for certain, and is built again
// whenever that format changes.
bool Transcoder::Impl::sendToFilter(OutStream& o, AVFrame* frame) {
    if (o.finished)
        return true;
    bool needConfig = !o.graph;
    if (!needConfig) {
        if (o.kind == StreamKind::Video)
            needConfig =
                frame->width != o.inW || frame->height != o.inH || frame->format != o.inFmt;
        else
            needConfig = frame->format != o.inFmt || frame->sample_rate != o.inRate ||
                         av_channel_layout_compare(&frame->ch_layout, &o.inLayout) != 0;
    }
    if (needConfig) {
        // Frames that the old graph has ready are taken before configureGraph destroys it.
        if (o.graph && !reapFilters(o, false))
            return false;
        if (!configureGraph(o, frame))
            return false;
        // Opens the encoder with the values of the first graph. Later graphs are made to deliver
        // the same size and format, so it is opened once.
        if (!o.encReady && !initEncoder(o))
            return false;
    }
    if (o.graphEof)
        return true;
    // KEEP_REF leaves the caller's reference intact; PUSH runs the frame through the graph right
    // away, so that reapFilters finds the result.
    int ret = av_buffersrc_add_frame_flags(o.bufSrc, frame,
                                           AV_BUFFERSRC_FLAG_PUSH | AV_BUFFERSRC_FLAG_KEEP_REF);
    // The graph has closed its input, as a trim filter does past its end. What it still holds is
    // fetched with flushing, which also marks the stream as finished.
    if (ret == AVERROR_EOF) {
        o.graphEof = true;
        return reapFilters(o, true);
    }
    if (ret < 0)
        return fail(std::string("Error while filtering ") + kindWord(o.kind) + ": " + AvErrorText(ret));
    // Finished frames are fetched first; asking for the end comes after that.
    return reapFilters(o, false) && pollGraphEnd(o);
}

bool Transcoder::Impl::pollGraphEnd(OutStream& o) {
    if (o.finished || o.graphEof || !o.graph)
        return true;
    // A graph can end by itself (a trim past its end) while its input goes on. The buffer sink
    // learns that only when it asks for a frame, so ask as the ffmpeg program does: the stream
    // then ends here instead of at the end of the input.
    const int ret = avfilter_graph_request_oldest(o.graph);
    // The request made the graph produce something, so it is collected like any other output.
    if (ret >= 0)
        return reapFilters(o, false);
    if (ret == AVERROR(EAGAIN))
        return true;
    if (ret != AVERROR_EOF)
        return fail(std::string("Error while filtering ") + kindWord(o.kind) + ": " + AvErrorText(ret));
    o.graphEof = true;
    if (!reapFilters(o, true))
        return false;
    // At the end of the graph reapFilters normally makes this last call itself and sets finished.
    // The test keeps it from happening twice.
    if (o.kind == StreamKind::Video && !o.finished && !doVideoOut(o, nullptr, 0))
        return false;
    o.finished = true;
    return true;
}

// Runs on the task thread after each packet. Once a stream needs no more input, its source is
// passed to the demux thread, which alone may change the discard setting while it reads.
void Transcoder::Impl::releaseFinishedSources() {
    bool any = false;
    for (auto& o : ost) {
        if (!o->finished || o->sourceReleased)
            continue;
        o->sourceReleased = true;
        std::lock_guard<std::mutex> lock(releaseMutex);
        releasedStreams.push_back(o->src->st->index);
        any = true;
    }
    // Raised after the list has been filled, so the demux thread finds the entries when it sees
    // the flag.
    if (any)
        releasePending = true;
}

// Records the input format, which sendToFilter compares with later frames, and builds the graph
// for it. Without a frame, as called from finish(), the container's parameters are used, with
// plain defaults for what they leave open: yuv420p for video; fltp, 44100 Hz and stereo for audio.
bool Transcoder::Impl::configureGraph(OutStream& o, const AVFrame* frame) {
    const AVCodecParameters* par = o.src->st->codecpar;
    if (o.kind == StreamKind::Video) {
        o.inW = frame ? frame->width : par->width;
        o.inH = frame ? frame->height : par->height;
        o.inFmt = frame ? frame->format : par->format;
        o.inSar = frame ? frame->sample_aspect_ratio : par->sample_aspect_ratio;
        if (o.inFmt < 0)
            o.inFmt = AV_PIX_FMT_YUV420P;
        return configureVideoGraph(o);
    }
    o.inFmt = frame ? frame->format : par->format;
    o.inRate = frame ? frame->sample_rate : par->sample_rate;
    av_channel_layout_uninit(&o.inLayout);
    av_channel_layout_copy(&o.inLayout, frame ? &frame->ch_layout : &par->ch_layout);
    // No channels at all gives stereo; a bare count gives the usual layout for that count. The
    // graph can thus be described by a named layout.
    if (o.inLayout.nb_channels <= 0)
        av_channel_layout_default(&o.inLayout, 2);
    else if (o.inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&o.inLayout, o.inLayout.nb_channels);
    if (o.inFmt < 0)
        o.inFmt = AV_SAMPLE_FMT_FLTP;
    if (o.inRate <= 0)
        o.inRate = 44100;
    return configureAudioGraph(o);
}

namespace {

// Creates a filter and appends it to the chain. last and pad name the open end of the chain and
// move on when everything succeeded. The filter belongs to the graph, so nothing has to be freed
// on failure.
int linkNew(AVFilterGraph* g, AVFilterContext** last, int* pad, const char* filter,
            const std::string& name, const std::string& args) {
    AVFilterContext* f = nullptr;
    int ret = avfilter_graph_create_filter(&f, avfilter_get_by_name(filter), name.c_str(),
                                           args.empty() ? nullptr : args.c_str(), nullptr, g);
    if (ret < 0)
        return ret;
    ret = avfilter_link(*last, *pad, f, 0);
    if (ret < 0)
        return ret;
    *last = f;
    *pad = 0;
    return 0;
}

// Appends a trim filter for a start and a length in microseconds; with neither given the chain
// stays as it is. The options are set on the allocated filter before its init, since it reads them
// there.
int insertTrim(AVFilterGraph* g, AVFilterContext** last, int* pad, bool audio, int64_t startUs,
               int64_t durUs, const std::string& name) {
    if (startUs == kNoTime && durUs == kNoTime)
        return 0;
    AVFilterContext* f = avfilter_graph_alloc_filter(
        g, avfilter_get_by_name(audio ? "atrim" : "trim"), name.c_str());
    if (!f)
        return AVERROR(ENOMEM);
    int ret = 0;
    if (durUs != kNoTime)
        ret = av_opt_set_int(f, "durationi", durUs, AV_OPT_SEARCH_CHILDREN);
    if (ret >= 0 && startUs != kNoTime)
        ret = av_opt_set_int(f, "starti", startUs, AV_OPT_SEARCH_CHILDREN);
    if (ret >= 0)
        ret = avfilter_init_str(f, nullptr);
    if (ret >= 0)
        ret = avfilter_link(*last, *pad, f, 0);
    if (ret < 0)
        return ret;
    *last = f;
    *pad = 0;
    return 0;
}

// Example: the options flags=lanczos and param0=3 give "flags=lanczos:param0=3". Without flags the
// scaler works bicubic. The text serves both the scaler added here and those FFmpeg inserts
// itself.
std::string swsArgs(const OptionList& scaler) {
    std::string flags = "bicubic";
    std::string extra;
    for (const auto& [k, v] : scaler) {
        if (k == "flags" || k == "sws_flags")
            flags = v;
        else
            extra += ":" + k + "=" + v;
    }
    return "flags=" + flags + extra;
}

} // namespace

// Builds the whole chain anew: source, rotation, input trim, the user's filters, scaler, pixel
// format, output trim, sink. The order is part of the result: the user's filters see the upright
// picture with times counted from the seek point, and the output cut applies to what they deliver.
bool Transcoder::Impl::configureVideoGraph(OutStream& o) {
    avfilter_graph_free(&o.graph);
    o.graphEof = false;
    o.graph = avfilter_graph_alloc();
    if (!o.graph)
        return fail("Out of memory");
    const std::string sws = swsArgs(out.scalerOptions);
    // The graph frees this string with FFmpeg's allocator, so it must be a copy made by av_strdup.
    o.graph->scale_sws_opts = av_strdup(sws.c_str());
    if (out.filterThreads > 0)
        av_opt_set_int(o.graph, "threads", out.filterThreads, 0);

    AVStream* st = o.src->st;
    // A zero denominator isn't a valid ratio; 0/1 is FFmpeg's way to say that the pixel shape is
    // unknown.
    AVRational sar = o.inSar.den ? o.inSar : AVRational{0, 1};
    char args[512];
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
             o.inW, o.inH, o.inFmt, st->time_base.num, st->time_base.den, sar.num, sar.den);
    // The rate is added if known, so that filters and the sink can report one. initEncoder asks
    // the sink for it.
    std::string a = args;
    if (o.src->guessedRate.num && o.src->guessedRate.den)
        a += ":frame_rate=" + std::to_string(o.src->guessedRate.num) + "/" +
             std::to_string(o.src->guessedRate.den);
    int ret = avfilter_graph_create_filter(&o.bufSrc, avfilter_get_by_name("buffer"), "in",
                                           a.c_str(), nullptr, o.graph);
    if (ret < 0)
        return fail("Cannot create the video buffer source: " + AvErrorText(ret));
    ret = avfilter_graph_create_filter(&o.bufSink, avfilter_get_by_name("buffersink"), "out",
                                       nullptr, nullptr, o.graph);
    if (ret < 0)
        return fail("Cannot create the video buffer sink: " + AvErrorText(ret));

    AVFilterContext* last = o.bufSrc;
    int pad = 0;
    // turn the picture as the file says it is to be shown
    {
        double theta = 0;
        const uint8_t* dm = in.autorotate
                                ? av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)
                                : nullptr;
        if (dm) {
            // FFmpeg gives the angle counterclockwise; the sign change makes it the clockwise turn
            // that is needed. The next line brings it into the range from -0.9 up to 359.1, so a
            // tiny negative rounding error stays near 0 instead of becoming almost 360. Example: a
            // value of 90 gives -90, then 270, which is a quarter turn counterclockwise. Angles
            // that aren't near a quarter turn are left alone.
            theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(dm));
            theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
        }
        if (std::fabs(theta - 90) < 1.0)
            ret = linkNew(o.graph, &last, &pad, "transpose", "rotate", "clock");
        else if (std::fabs(theta - 180) < 1.0) {
            ret = linkNew(o.graph, &last, &pad, "hflip", "rotate_h", "");
            if (ret >= 0)
                ret = linkNew(o.graph, &last, &pad, "vflip", "rotate_v", "");
        } else if (std::fabs(theta - 270) < 1.0)
            ret = linkNew(o.graph, &last, &pad, "transpose", "rotate", "cclock");
        if (ret < 0)
            return fail("Cannot insert the rotation filter: " + AvErrorText(ret));
    }
    // Packet times were shifted so that the seek point is 0. Trimming from 0 removes the frames
    // decoded between the key frame and that point. Without accurate seeking these frames are
    // kept.
    ret =
        insertTrim(o.graph, &last, &pad, false,
                   in.seekUs != kNoTime && in.accurateSeek ? 0 : kNoTime, in.durationUs, "trim_in");
    if (ret < 0)
        return fail("Cannot insert the input trim filter: " + AvErrorText(ret));

    if (!out.filterGraph.empty()) {
        AVFilterInOut* inputs = nullptr;
        AVFilterInOut* outputs = nullptr;
        std::string guarded, why;
        // The user's text passes through the guard first; the parser gets the text the guard
        // returned, not the original one.
        if (!GuardFilterGraph(out.filterGraph, guarded, why))
            return fail("Error in the video filter graph '" + out.filterGraph + "': " + why);
        ret = avfilter_graph_parse2(o.graph, guarded.c_str(), &inputs, &outputs);
        if (ret < 0) {
            avfilter_inout_free(&inputs);
            avfilter_inout_free(&outputs);
            return fail("Error in the video filter graph '" + out.filterGraph + "': " + AvErrorText(ret));
        }
        int nIn = 0, nOut = 0;
        for (AVFilterInOut* p = inputs; p; p = p->next)
            ++nIn;
        for (AVFilterInOut* p = outputs; p; p = p->next)
            ++nOut;
        // The chain has one open end to attach and needs one to continue from, so a graph with
        // more or fewer open pads can't be inserted.
        if (nIn != 1 || nOut != 1) {
            avfilter_inout_free(&inputs);
            avfilter_inout_free(&outputs);
            return fail("The video filter graph '" + out.filterGraph +
                        "' was expected to have exactly 1 input and 1 output. However, it had " +
                        std::to_string(nIn) + " input(s) and " + std::to_string(nOut) +
                        " output(s).");
        }
        ret = avfilter_link(last, pad, inputs->filter_ctx, inputs->pad_idx);
        if (ret >= 0) {
            // The new open end is read before the lists are freed. The filters themselves belong
            // to the graph and stay.
            last = outputs->filter_ctx;
            pad = outputs->pad_idx;
        }
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (ret < 0)
            return fail("Cannot connect the video filter graph: " + AvErrorText(ret));
    }

    // The size comes from the first of these that is set: the size the open encoder has, the size
    // adapted to the encoder's needs, the size asked for. If none is set, no scaler is added and
    // the picture keeps the size it has here.
    int w = out.width, h = out.height;
    if (o.fixedW > 0) { // reconfiguration: keep the size the encoder was opened with
        w = o.fixedW;
        h = o.fixedH;
    } else if (o.adaptW > 0) {
        w = o.adaptW;
        h = o.adaptH;
    }
    if (w > 0 || h > 0) {
        std::string sargs = std::to_string(w) + ":" + std::to_string(h) + ":" + sws;
        ret = linkNew(o.graph, &last, &pad, "scale", "scaler_out", sargs);
        if (ret < 0)
            return fail("Cannot insert the scaler: " + AvErrorText(ret));
    }

    // pixel formats: the one asked for (or the nearest the encoder takes), else all the encoder
    // takes
    std::string fmts;
    // An open encoder can't change its pixel format, so a rebuilt graph must deliver the one fixed
    // in initEncoder.
    if (o.fixedFmt >= 0) {
        fmts = av_get_pix_fmt_name(AVPixelFormat(o.fixedFmt));
    } else if (!out.pixelFormat.empty()) {
        AVPixelFormat want = av_get_pix_fmt(out.pixelFormat.c_str());
        if (want == AV_PIX_FMT_NONE)
            return fail("Unknown pixel format requested: " + out.pixelFormat + ".");
        if (o.codec->pix_fmts) {
            bool found = false;
            for (const AVPixelFormat* p = o.codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                found = found || *p == want;
            if (!found) {
                // The nearest supported format costs the least colour information; the choice is
                // reported because the user asked for something else.
                AVPixelFormat best =
                    avcodec_find_best_pix_fmt_of_list(o.codec->pix_fmts, want, 0, nullptr);
                note(4, std::string("Incompatible pixel format '") + av_get_pix_fmt_name(want) +
                            "' for codec '" + o.codec->name + "', auto-selecting format '" +
                            av_get_pix_fmt_name(best) + "'");
                want = best;
            }
        }
        fmts = av_get_pix_fmt_name(want);
    } else if (o.codec->pix_fmts) {
        // Without a wish the filter gets the encoder's whole list, joined with "|", and FFmpeg
        // negotiates a format that needs little conversion.
        for (const AVPixelFormat* p = o.codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
            if (!fmts.empty())
                fmts += "|";
            fmts += av_get_pix_fmt_name(*p);
        }
    }
    if (!fmts.empty()) {
        ret = linkNew(o.graph, &last, &pad, "format", "format_out", fmts);
        if (ret < 0)
            return fail("Cannot insert the format filter: " + AvErrorText(ret));
    }
    // The output's start and duration cut here, behind the user's filters. The trim doesn't move
    // time stamps to 0; reapFilters subtracts the start later.
    ret = insertTrim(o.graph, &last, &pad, false, out.startUs, out.durationUs, "trim_out");
    if (ret < 0)
        return fail("Cannot insert the output trim filter: " + AvErrorText(ret));
    ret = avfilter_link(last, pad, o.bufSink, 0);
    if (ret < 0)
        return fail("Cannot connect the video buffer sink: " + AvErrorText(ret));
    ret = avfilter_graph_config(o.graph, nullptr);
    if (ret < 0)
        return fail("Error configuring the video filter graph: " + AvErrorText(ret));

    // Encoders that need particular frame sizes: adapt with the least change and say so.
    if (o.fixedW == 0 && o.adaptW == 0) {
        // The real size is known just now, after the graph has been configured, since the user's
        // filters may have changed it.
        const int sw = av_buffersink_get_w(o.bufSink), sh = av_buffersink_get_h(o.bufSink);
        const char* fmt = av_get_pix_fmt_name(AVPixelFormat(av_buffersink_get_format(o.bufSink)));
        const SizeMultiple m = EncoderSizeMultiple(o.codec->name, fmt ? fmt : "");
        const int mw = m.width, mh = m.height;
        const int nw = NearestMultiple(sw, mw), nh = NearestMultiple(sh, mh);
        if (nw != sw || nh != sh) {
            note(4, std::string("The ") + o.codec->name +
                        " encoder needs a frame size in multiples of " + std::to_string(mw) + "x" +
                        std::to_string(mh) + ": scaling " + std::to_string(sw) + "x" +
                        std::to_string(sh) + " to " + std::to_string(nw) + "x" +
                        std::to_string(nh) + ".");
            o.adaptW = nw;
            o.adaptH = nh;
            // Rebuilds the graph once with the adapted size. adaptW is set now, so the second pass
            // doesn't come here again.
            return configureVideoGraph(o);
        }
    }
    return true;
}

// The audio counterpart: source, volume, input trim, the user's filters, sample format, output
// trim, sink. Like the video graph it is rebuilt from nothing on each call.
bool Transcoder::Impl::configureAudioGraph(OutStream& o) {
    avfilter_graph_free(&o.graph);
    o.graphEof = false;
    o.graph = avfilter_graph_alloc();
    if (!o.graph)
        return fail("Out of memory");
    std::string swr;
    for (const auto& [k, v] : out.resamplerOptions)
        swr += (swr.empty() ? "" : ":") + k + "=" + v;
    // Applies to the resamplers FFmpeg inserts by itself where formats differ.
    if (!swr.empty())
        av_opt_set(o.graph, "aresample_swr_opts", swr.c_str(), 0);
    if (out.filterThreads > 0)
        av_opt_set_int(o.graph, "threads", out.filterThreads, 0);

    char layout[128] = {0};
    av_channel_layout_describe(&o.inLayout, layout, sizeof layout);
    // The time base is one sample, matching the frame times that decodeAndFilter has rescaled to
    // the sample rate.
    std::string a = "time_base=1/" + std::to_string(o.inRate) +
                    ":sample_rate=" + std::to_string(o.inRate) +
                    ":sample_fmt=" + av_get_sample_fmt_name(AVSampleFormat(o.inFmt));
    if (o.inLayout.order != AV_CHANNEL_ORDER_UNSPEC)
        a += std::string(":channel_layout=") + layout;
    else
        a += ":channels=" + std::to_string(o.inLayout.nb_channels);
    int ret = avfilter_graph_create_filter(&o.bufSrc, avfilter_get_by_name("abuffer"), "in",
                                           a.c_str(), nullptr, o.graph);
    if (ret < 0)
        return fail("Cannot create the audio buffer source: " + AvErrorText(ret));
    ret = avfilter_graph_create_filter(&o.bufSink, avfilter_get_by_name("abuffersink"), "out",
                                       nullptr, nullptr, o.graph);
    if (ret < 0)
        return fail("Cannot create the audio buffer sink: " + AvErrorText(ret));
    // Lets the sink also accept layouts that are a mere channel count without named positions.
    av_opt_set_int(o.bufSink, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);

    AVFilterContext* last = o.bufSrc;
    int pad = 0;
    // 256 is the neutral volume, for which no filter is needed; 512 gives "2.000000", 128 gives
    // "0.500000".
    if (out.volume != 256) {
        char v[64];
        snprintf(v, sizeof v, "%f", out.volume / 256.0);
        ret = linkNew(o.graph, &last, &pad, "volume", "vol", v);
        if (ret < 0)
            return fail("Cannot insert the volume filter: " + AvErrorText(ret));
    }
    ret =
        insertTrim(o.graph, &last, &pad, true,
                   in.seekUs != kNoTime && in.accurateSeek ? 0 : kNoTime, in.durationUs, "trim_in");
    if (ret < 0)
        return fail("Cannot insert the input trim filter: " + AvErrorText(ret));

    if (!out.audioFilterGraph.empty()) {
        AVFilterInOut* inputs = nullptr;
        AVFilterInOut* outputs = nullptr;
        std::string guarded, why;
        if (!GuardFilterGraph(out.audioFilterGraph, guarded, why))
            return fail("Error in the audio filter graph '" + out.audioFilterGraph + "': " + why);
        ret = avfilter_graph_parse2(o.graph, guarded.c_str(), &inputs, &outputs);
        // Unlike the video graph, this part carries ret through to one common cleanup. The lists
        // are walked even after a failed parse, which is harmless because the loops accept empty
        // ones.
        int nIn = 0, nOut = 0;
        for (AVFilterInOut* p = inputs; p; p = p->next)
            ++nIn;
        for (AVFilterInOut* p = outputs; p; p = p->next)
            ++nOut;
        if (ret >= 0 && (nIn != 1 || nOut != 1)) {
            avfilter_inout_free(&inputs);
            avfilter_inout_free(&outputs);
            return fail("The audio filter graph '" + out.audioFilterGraph +
                        "' was expected to have exactly 1 input and 1 output. However, it had " +
                        std::to_string(nIn) + " input(s) and " + std::to_string(nOut) +
                        " output(s).");
        }
        if (ret >= 0)
            ret = avfilter_link(last, pad, inputs->filter_ctx, inputs->pad_idx);
        if (ret >= 0) {
            last = outputs->filter_ctx;
            pad = outputs->pad_idx;
        }
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (ret < 0)
            return fail("Error in the audio filter graph '" + out.audioFilterGraph +
                        "': " + AvErrorText(ret));
    }

    // what the encoder takes, narrowed by -sample_fmt, -ar and -ac
    std::string fmts, rates, layouts;
    if (!out.sampleFormat.empty()) {
        AVSampleFormat f = av_get_sample_fmt(out.sampleFormat.c_str());
        if (f == AV_SAMPLE_FMT_NONE)
            return fail("Invalid sample format '" + out.sampleFormat + "'");
        // A sample format asked for goes to the filter as it is; otherwise the encoder's list is
        // offered and the graph negotiates.
        fmts = av_get_sample_fmt_name(f);
    } else if (o.codec->sample_fmts) {
        for (const AVSampleFormat* p = o.codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            fmts += (fmts.empty() ? "" : "|") + std::string(av_get_sample_fmt_name(*p));
    }
    if (out.sampleRate > 0)
        rates = std::to_string(out.sampleRate);
    else if (o.codec->supported_samplerates) {
        for (const int* p = o.codec->supported_samplerates; *p; ++p)
            rates += (rates.empty() ? "" : "|") + std::to_string(*p);
    }
    if (!out.channelLayout.empty()) {
        layouts = out.channelLayout;
    } else if (out.channels > 0) {
        AVChannelLayout l{};
        // A channel count is turned into the name of its usual layout, for instance 2 into
        // "stereo" and 6 into "5.1". An explicit layout takes precedence over the count.
        av_channel_layout_default(&l, out.channels);
        char buf[128] = {0};
        av_channel_layout_describe(&l, buf, sizeof buf);
        layouts = buf;
        av_channel_layout_uninit(&l);
    } else if (o.codec->ch_layouts) {
        // The encoder's list ends with an entry that has no channels.
        for (const AVChannelLayout* p = o.codec->ch_layouts; p->nb_channels; ++p) {
            char buf[128] = {0};
            av_channel_layout_describe(p, buf, sizeof buf);
            layouts += (layouts.empty() ? "" : "|") + std::string(buf);
        }
    }
    // The parts that are set are joined by colons, for example
    // "sample_fmts=s16:sample_rates=44100:channel_layouts=stereo". With no part set the filter is
    // left out.
    if (!fmts.empty() || !rates.empty() || !layouts.empty()) {
        std::string f;
        if (!fmts.empty())
            f += "sample_fmts=" + fmts;
        if (!rates.empty())
            f += (f.empty() ? "" : ":") + std::string("sample_rates=") + rates;
        if (!layouts.empty())
            f += (f.empty() ? "" : ":") + std::string("channel_layouts=") + layouts;
        ret = linkNew(o.graph, &last, &pad, "aformat", "format_out", f);
        if (ret < 0)
            return fail("Cannot insert the audio format filter: " + AvErrorText(ret));
    }
    ret = insertTrim(o.graph, &last, &pad, true, out.startUs, out.durationUs, "trim_out");
    if (ret < 0)
        return fail("Cannot insert the output trim filter: " + AvErrorText(ret));
    ret = avfilter_link(last, pad, o.bufSink, 0);
    if (ret < 0)
        return fail("Cannot connect the audio buffer sink: " + AvErrorText(ret));
    ret = avfilter_graph_config(o.graph, nullptr);
    if (ret < 0)
        return fail("Error configuring the audio filter graph: " + AvErrorText(ret));
    // After a rebuild the new sink must again cut frames to the size the encoder wants. For the
    // first graph the encoder isn't open yet; there initEncoder does this.
    if (o.encReady && !(o.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
        o.enc->frame_size > 0)
        av_buffersink_set_frame_size(o.bufSink, o.enc->frame_size);
    return true;
}

// Opens the encoder of one stream and fills in the output stream's parameters. For audio and video
// a configured graph is required, since its sink supplies the format. The last encoder to become
// ready triggers the header.
bool Transcoder::Impl::initEncoder(OutStream& o) {
    AVCodecContext* enc = o.enc;
    const AVOutputFormat* ofmt = oc->oformat;
    InStream& s = *o.src;
    if (o.kind == StreamKind::Video) {
        // The rate comes from the first source that knows one: the user's choice, the graph's
        // sink, the guess made at the decoder's opening, the stream's base rate, and finally 25.
        AVRational fr = o.frameRate;
        if (!fr.num)
            fr = av_buffersink_get_frame_rate(o.bufSink);
        if (!fr.num)
            fr = s.guessedRate;
        if (!fr.num)
            fr = s.st->r_frame_rate;
        if (!fr.num) {
            fr = AVRational{25, 1};
            note(4, "No information about the input framerate is available. Falling back to a "
                    "default value of "
                    "25fps for output stream #0:" +
                        std::to_string(o.index) +
                        ". Use the -r option if you want a "
                        "different framerate.");
        }
        // An encoder with a fixed list of rates gets the nearest entry, whether the rate was asked
        // for or found out.
        if (o.codec->supported_framerates && !o.frameRate.num) {
            int idx = av_find_nearest_q_idx(fr, o.codec->supported_framerates);
            fr = o.codec->supported_framerates[idx];
        } else if (o.codec->supported_framerates) {
            int idx = av_find_nearest_q_idx(fr, o.codec->supported_framerates);
            fr = o.codec->supported_framerates[idx];
        }
        // MPEG-4 stores its time resolution in 16 bits, so both terms of the rate must stay at or
        // below 65535.
        if (o.codec->id == AV_CODEC_ID_MPEG4)
            av_reduce(&fr.num, &fr.den, fr.num, fr.den, 65535);
        o.frameRate = fr;
        // One tick is one frame. The frame-rate sync in doVideoOut relies on this when it counts
        // frame slots with syncOpts.
        enc->time_base = av_inv_q(fr);
        if (!(enc->time_base.num && enc->time_base.den))
            enc->time_base = av_buffersink_get_time_base(o.bufSink);
        enc->width = av_buffersink_get_w(o.bufSink);
        enc->height = av_buffersink_get_h(o.bufSink);
        // A display ratio becomes a pixel ratio: 16:9 at 720x576 gives 16/9 * 576/720 = 64/45.
        // Without a wish the ratio from the graph is kept.
        if (out.aspectNum > 0 && out.aspectDen > 0)
            enc->sample_aspect_ratio = av_mul_q(AVRational{out.aspectNum, out.aspectDen},
                                                AVRational{enc->height, enc->width});
        else
            enc->sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(o.bufSink);
        // Limits both terms to 255, so that they fit into the 8-bit fields some formats use.
        av_reduce(&enc->sample_aspect_ratio.num, &enc->sample_aspect_ratio.den,
                  enc->sample_aspect_ratio.num, enc->sample_aspect_ratio.den, 255);
        o.st->sample_aspect_ratio = enc->sample_aspect_ratio;
        enc->pix_fmt = AVPixelFormat(av_buffersink_get_format(o.bufSink));
        enc->framerate = fr;
        o.st->avg_frame_rate = fr;
        if (s.dec) {
            // Colour description is passed on from the decoder, so that players interpret the new
            // stream as they would the source.
            enc->color_range = s.dec->color_range;
            enc->color_primaries = s.dec->color_primaries;
            enc->color_trc = s.dec->color_trc;
            enc->colorspace = s.dec->colorspace;
            enc->chroma_sample_location = s.dec->chroma_sample_location;
        }
        // From now on every rebuilt graph has to deliver this size and format.
        o.fixedW = enc->width;
        o.fixedH = enc->height;
        o.fixedFmt = enc->pix_fmt;
    } else if (o.kind == StreamKind::Audio) {
        enc->sample_fmt = AVSampleFormat(av_buffersink_get_format(o.bufSink));
        enc->sample_rate = av_buffersink_get_sample_rate(o.bufSink);
        av_channel_layout_uninit(&enc->ch_layout);
        int ret = av_buffersink_get_ch_layout(o.bufSink, &enc->ch_layout);
        if (ret < 0)
            return fail("Cannot read the channel layout of the audio filter graph");
        // One tick is one sample, so audio times are plain sample counts.
        enc->time_base = AVRational{1, enc->sample_rate};
    } else {
        // Subtitles have no graph to take a time base from; microseconds are used throughout. The
        // header, such as the style section of ASS, comes from the decoder because the encoder
        // needs it when opened. The extra zeroed byte ends it as a string.
        enc->time_base = AV_TIME_BASE_Q;
        if (s.dec && s.dec->subtitle_header) {
            enc->subtitle_header =
                static_cast<uint8_t*>(av_mallocz(s.dec->subtitle_header_size + 1));
            if (enc->subtitle_header) {
                memcpy(enc->subtitle_header, s.dec->subtitle_header, s.dec->subtitle_header_size);
                enc->subtitle_header_size = s.dec->subtitle_header_size;
            }
        }
        if (s.dec) {
            // Bitmap subtitles are placed relative to a picture size, which is therefore handed
            // on.
            enc->width = s.dec->width;
            enc->height = s.dec->height;
        }
    }
    // Such containers store codec headers once in the file header instead of in the stream. The
    // flag has to be set before the encoder opens.
    if (ofmt->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (out.bitexact)
        enc->flags |= AV_CODEC_FLAG_BITEXACT;
    const double qscale = out.streams[int(o.kind)].qscale;
    // A negative value means "not set". A quality of 2 becomes 2 * 118 = 236 in FFmpeg's lambda
    // units.
    if (qscale >= 0) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = int(FF_QP2LAMBDA * qscale);
    }

    AVDictionary* opts = nullptr;
    // A copy, because opening the encoder removes the options it uses from the dictionary.
    av_dict_copy(&opts, o.encOpts, 0);

    // RealMedia keeps video packets below 64 kB: give the rv encoders a rate-control buffer that
    // no frame can outgrow, so the muxer never meets a packet it cannot store.
    if (!strcmp(ofmt->name, "rm") &&
        (o.codec->id == AV_CODEC_ID_RV10 || o.codec->id == AV_CODEC_ID_RV20)) {
        // 60 * 1024 * 8 = 491520 bits, a little under the 64 kB limit.
        const int64_t limitBits = 60 * 1024 * 8;
        int64_t bufsize = 0, maxrate = 0, bitrate = 0;
        // The values are evaluated by FFmpeg's option code, so spellings with a suffix such as
        // "2M" work here as they do for the encoder.
        if (const AVDictionaryEntry* e = av_dict_get(opts, "bufsize", nullptr, 0))
            av_opt_eval_int64(enc, av_opt_find(enc, "bufsize", nullptr, 0, 0), e->value, &bufsize);
        if (const AVDictionaryEntry* e = av_dict_get(opts, "maxrate", nullptr, 0))
            av_opt_eval_int64(enc, av_opt_find(enc, "maxrate", nullptr, 0, 0), e->value, &maxrate);
        bitrate = 200000;
        if (const AVDictionaryEntry* e = av_dict_get(opts, "b", nullptr, 0))
            av_opt_eval_int64(enc, av_opt_find(enc, "b", nullptr, 0, 0), e->value, &bitrate);
        // A buffer size given by the user that already lies within the limit is respected; nothing
        // is changed then.
        if (bufsize <= 0 || bufsize > limitBits) {
            const double fps = av_q2d(o.frameRate) > 0 ? av_q2d(o.frameRate) : 25.0;
            // the average frame must stay well inside the buffer
            const int64_t maxBitrate = int64_t(limitBits * fps / 4);
            if (bitrate > maxBitrate) {
                note(4, "RealMedia video packets are limited to 64 kB: lowering the " +
                            std::string(o.codec->name) + " bit rate from " +
                            std::to_string(bitrate) + " to " + std::to_string(maxBitrate) +
                            " bit/s.");
                bitrate = maxBitrate;
                av_dict_set_int(&opts, "b", bitrate, 0);
            }
            if (maxrate <= 0 || maxrate < bitrate)
                maxrate = std::min<int64_t>(bitrate * 2, int64_t(limitBits * fps / 2));
            if (maxrate < bitrate)
                maxrate = bitrate;
            av_dict_set_int(&opts, "bufsize", limitBits, 0);
            av_dict_set_int(&opts, "maxrate", maxrate, 0);
            note(4, "RealMedia video packets are limited to 64 kB: the " +
                        std::string(o.codec->name) +
                        " encoder gets a 60 kB rate-control buffer (bufsize " +
                        std::to_string(limitBits) + ", maxrate " + std::to_string(maxrate) +
                        ") so that no frame exceeds it.");
        }
    }

    int ret = avcodec_open2(enc, o.codec, &opts);
    if (ret < 0) {
        av_dict_free(&opts);
        return fail("Error while opening encoder for output stream #0:" + std::to_string(o.index) +
                    " - maybe incorrect parameters such as bit_rate, rate, width or height (" +
                    AvErrorText(ret) + ")");
    }
    // What is left in the dictionary was not recognised by the encoder. An empty key with the
    // suffix flag walks through all entries.
    for (const AVDictionaryEntry* e = nullptr;
         (e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX));)
        note(4, std::string("Option ") + e->key + " was not used by the " + o.codec->name +
                    " encoder.");
    av_dict_free(&opts);
    // The encoder's frame size is known after the opening. The sink then hands out frames of
    // exactly this many samples, which encoders without variable frame size require.
    if (o.kind == StreamKind::Audio &&
        !(o.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && enc->frame_size > 0)
        av_buffersink_set_frame_size(o.bufSink, enc->frame_size);

    ret = avcodec_parameters_from_context(o.st->codecpar, enc);
    if (ret < 0)
        return fail("Error initializing the output stream codec parameters");
    // A tag chosen by the user is kept without asking the muxer.
    if (!out.streams[int(o.kind)].codecTag.empty())
        o.st->codecpar->codec_tag = enc->codec_tag;
    else if (enc->codec_tag) {
        // keep the tag only when the muxer agrees with it
        unsigned int tag = 0;
        // The tag stays when the muxer has no tag table, when the table leads from the tag back to
        // this codec, or when it knows no tag for the codec. Otherwise 0 lets the muxer put in its
        // own.
        if (!ofmt->codec_tag || av_codec_get_id(ofmt->codec_tag, enc->codec_tag) == enc->codec_id ||
            !av_codec_get_tag2(ofmt->codec_tag, enc->codec_id, &tag))
            o.st->codecpar->codec_tag = enc->codec_tag;
        else
            o.st->codecpar->codec_tag = 0;
    }
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
        const AVPacketSideData* sd = &enc->coded_side_data[i];
        uint8_t* dst = av_stream_new_side_data(o.st, sd->type, sd->size);
        if (dst)
            memcpy(dst, sd->data, sd->size);
    }
    // Merely a proposal: the muxer may choose another time base when it writes the header.
    // muxPacket therefore reads the value from the stream for each packet.
    o.st->time_base = av_add_q(enc->time_base, AVRational{0, 1});
    if (o.st->duration <= 0 && s.st->duration > 0)
        o.st->duration = av_rescale_q(s.st->duration, s.st->time_base, o.st->time_base);
    if (!(enc->flags & AV_CODEC_FLAG_BITEXACT))
        av_dict_set(&o.st->metadata, "encoder",
                    (std::string(LIBAVCODEC_IDENT " ") + o.codec->name).c_str(), 0);
    // Must be set before the call below, which looks at this flag of all streams.
    o.encReady = true;
    return maybeWriteHeader();
}

// Writes the header as soon as all encoders are open, then the packets that were waiting for it.
// Called after each encoder opening and once more from finish(); before the time has come or
// afterwards it does nothing and returns true.
bool Transcoder::Impl::maybeWriteHeader() {
    if (headerWritten)
        return true;
    for (auto& o : ost)
        if (!o->encReady)
            return true;
    AVDictionary* opts = toDict(out.muxerOptions);
    int ret = avformat_write_header(oc, &opts);
    for (const AVDictionaryEntry* e = nullptr;
         (e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX));)
        note(4, std::string("Option ") + e->key + " was not used by the " + oc->oformat->name +
                    " muxer.");
    av_dict_free(&opts);
    if (ret < 0)
        return fail("Could not write header for output file #0 (incorrect codec parameters ?): " +
                    AvErrorText(ret));
    // Set before the waiting packets are written, so that nothing queues up again.
    headerWritten = true;
    av_dump_format(oc, 0, out.fileName.c_str(), 1);
    // The queues are emptied stream by stream. The muxer's interleaving puts the packets into time
    // order.
    for (auto& o : ost) {
        while (!o->muxQueue.empty()) {
            AVPacket* p = o->muxQueue.front();
            o->muxQueue.pop_front();
            // The packet has left the queue, so it is freed here whether writing succeeded or not.
            bool ok = muxPacket(*o, p);
            av_packet_free(&p);
            if (!ok)
                return false;
        }
        o->muxQueueBytes = 0;
    }
    return true;
}

// Collects finished frames from the graph's sink and sends them on to the encoder. Without flush
// just what is ready is taken; with flush the sink also asks the filters for more, until the graph
// has ended.
bool Transcoder::Impl::reapFilters(OutStream& o, bool flush) {
    if (!o.graph)
        return true;
    for (;;) {
        if (stopping())
            break; // a graph may go on giving frames (loop, repeat): the task ends here
        // NO_REQUEST keeps the sink from pulling on filters that still wait for input. When
        // flushing, the request is what drives the held frames out.
        int ret = av_buffersink_get_frame_flags(o.bufSink, filtered,
                                                flush ? 0 : AV_BUFFERSINK_FLAG_NO_REQUEST);
        if (ret < 0) {
            if (ret == AVERROR_EOF) {
                // The end of a video stream gives the sync a last chance to repeat the final
                // picture.
                if (o.kind == StreamKind::Video && !o.finished && !doVideoOut(o, nullptr, 0))
                    return false;
                o.finished = true;
            } else if (ret != AVERROR(EAGAIN)) {
                note(4, "Error in av_buffersink_get_frame_flags(): " + AvErrorText(ret));
            }
            break;
        }
        // Frames after the end of the stream are still taken out and dropped, so that the graph
        // empties.
        if (o.finished) {
            av_frame_unref(filtered);
            continue;
        }
        if (!o.encReady && !initEncoder(o)) {
            av_frame_unref(filtered);
            return false;
        }
        // the frame's time in the encoder's time base, as a fraction for the frame-rate sync
        double floatPts = AV_NOPTS_VALUE;
        if (filtered->pts != AV_NOPTS_VALUE) {
            const int64_t start = out.startUs == kNoTime ? 0 : out.startUs;
            const AVRational ftb = av_buffersink_get_time_base(o.bufSink);
            AVRational tb = o.enc->time_base;
            // The frame time is computed in a finer unit to keep its fraction. For a time base of
            // 1/25 extra is clipped to 16, so the unit is 1/1638400. A frame at 100 ms gives
            // 163840, divided by 65536 that is 2.5 frames.
            const int extra = av_clip(29 - av_log2(tb.den), 0, 16);
            tb.den <<= extra;
            floatPts = double(av_rescale_q(filtered->pts, ftb, tb) -
                              av_rescale_q(start, AV_TIME_BASE_Q, tb));
            floatPts /= double(1 << extra);
            // Moves the value away from 0 by 1/131072 of a frame, so that exact halves don't fall
            // to different sides when rounded.
            floatPts += (floatPts > 0 ? 1 : floatPts < 0 ? -1 : 0) * 1.0 / (1 << 17);
            // The whole-number time for the encoder and the hooks. The output start is taken off
            // because the trim filter leaves the times as they were; the first kept frame thus
            // lands at about 0.
            filtered->pts = av_rescale_q(filtered->pts, ftb, o.enc->time_base) -
                            av_rescale_q(start, AV_TIME_BASE_Q, o.enc->time_base);
        }
        bool ok;
        if (o.kind == StreamKind::Video) {
            // The output hook runs before the frame-rate sync. A picture that is repeated later is
            // shown to it once, and one that the sync drops is shown as well.
            if (hooks.videoOutput && !o.hookStopped &&
                !runVideoHook(hooks.videoOutput, filtered, o.enc->time_base, o.hookPicture,
                              o.hookFrame, o.hookStopped)) {
                av_frame_unref(filtered);
                return false;
            }
            ok = doVideoOut(o, filtered, floatPts);
        } else {
            ok = doAudioOut(o, filtered);
        }
        av_frame_unref(filtered);
        if (!ok)
            return false;
    }
    return true;
}

// True while the stream may take more. At 25 frames per second and a duration of 2 s, slot 50 is
// the first to be refused, so frames 0 to 49 are written. Without a duration there is no limit.
bool Transcoder::Impl::checkRecordingTime(OutStream& o) {
    if (out.durationUs != kNoTime &&
        av_compare_ts(o.syncOpts, o.enc->time_base, out.durationUs, AV_TIME_BASE_Q) >= 0) {
        o.finished = true;
        return false;
    }
    return true;
}

// Decides how often a picture is encoded so that the output keeps its frame rate: not at all, once
// or several times, with the previous picture filling gaps. A null picture marks the end of the
// stream. syncIpts is the picture's time in frame slots, with its fraction.
bool Transcoder::Impl::doVideoOut(OutStream& o, AVFrame* next, double syncIpts) {
    AVCodecContext* enc = o.enc;
    if (!o.encReady)
        return true;
    double duration = 0;
    const AVRational sinkRate = av_buffersink_get_frame_rate(o.bufSink);
    if (sinkRate.num > 0 && sinkRate.den > 0)
        duration = 1 / (av_q2d(sinkRate) * av_q2d(enc->time_base));
    if (o.src->st->start_time != AV_NOPTS_VALUE && o.frameRate.num)
        duration = std::min(duration, 1 / (av_q2d(o.frameRate) * av_q2d(enc->time_base)));
    // The duration from the file is trusted when no user filter could have changed the timing. It
    // is in the source's time base and gets converted.
    if (out.filterGraph.empty() && next && next->pkt_duration > 0) {
        const long d =
            lrint(next->pkt_duration * av_q2d(o.src->st->time_base) / av_q2d(enc->time_base));
        if (d > 0)
            duration = double(d);
    }

    int64_t nbFrames = 1, nb0Frames = 0;
    if (!next) {
        // Nothing follows, so the recent behaviour is continued: the last picture is repeated as
        // often as the median of the last three calls says. Making both counts equal takes all of
        // them from lastFrame.
        nb0Frames = nbFrames = midPred(o.lastNb0[0], o.lastNb0[1], o.lastNb0[2]);
    } else {
        if (syncIpts == double(AV_NOPTS_VALUE))
            syncIpts = double(o.syncOpts);
        // delta0 is the distance from the next free slot to the picture's start, delta the
        // distance to its end.
        double delta0 = syncIpts - double(o.syncOpts);
        double delta = delta0 + duration;
        // The picture begins a little before the slot but reaches into it, so its early part is
        // cut off. With slot 10, start 9.7 and duration 1, the start becomes 10 and the duration
        // 0.7; delta stays 0.7.
        if (delta0 < 0 && delta > 0 && o.vsync != VSync::Passthrough) {
            syncIpts = double(o.syncOpts);
            duration += delta0;
            delta0 = 0;
        }
        switch (o.vsync) {
        case VSync::Vscfr:
            // The first picture may begin late; the slot counter jumps to it, so no repeats are
            // made for the time before.
            if (o.frameNumber == 0 && delta0 >= 0.5) {
                delta = duration;
                delta0 = 0;
                o.syncOpts = llrint(syncIpts);
            }
            [[fallthrough]];
        case VSync::Cfr:
            // A picture that ends more than 1.1 slots before the next one is dropped; one that
            // ends later than 1.1 slots is repeated. With delta0 = 2 and duration 1 delta is 3:
            // three frames, of which llrint(1.4) = 1 repeats the previous picture and two show the
            // new one.
            if (delta < -1.1)
                nbFrames = 0;
            else if (delta > 1.1) {
                nbFrames = lrint(delta);
                if (delta0 > 1.1)
                    nb0Frames = llrint(delta0 - 0.6);
            }
            break;
        case VSync::Vfr:
            // With variable rate nothing is repeated. Late pictures are dropped, others move the
            // slot counter to their own time, so a gap in the source stays a gap in the time
            // stamps.
            if (delta <= -0.6)
                nbFrames = 0;
            else if (delta > 0.6)
                o.syncOpts = llrint(syncIpts);
            break;
        case VSync::Passthrough:
            o.syncOpts = llrint(syncIpts);
            break;
        }
    }
    const int64_t maxFrames = out.streams[0].maxFrames;
    // A negative limit means none. The count is cut so that the total doesn't pass the limit.
    if (maxFrames >= 0)
        nbFrames = std::min(nbFrames, std::max<int64_t>(0, maxFrames - o.frameNumber));
    // Repeats are part of the total count, so they can't exceed it after the cut. The result goes
    // into the history for the end of the stream.
    nb0Frames = std::min(nb0Frames, nbFrames);
    o.lastNb0[2] = o.lastNb0[1];
    o.lastNb0[1] = o.lastNb0[0];
    o.lastNb0[0] = nb0Frames;
    o.lastDropped = nbFrames == nb0Frames && next;

    for (int64_t i = 0; i < nbFrames; ++i) {
        // The first nb0Frames slots get the previous picture, the rest the new one. Before the
        // first picture lastFrame is empty and the new one is used instead.
        AVFrame* pic = (i < nb0Frames && o.lastFrame->buf[0]) ? o.lastFrame : next;
        if (!pic || stopping())
            break; // a large time-stamp gap can ask for millions of repeated frames
        pic->pts = o.syncOpts;
        // The end of the recording time has been reached; the rest of the repeats is skipped,
        // which is no error.
        if (!checkRecordingTime(o))
            return true;
        pic->quality = enc->global_quality;
        // Clears the type the source frame had, as the encoder would otherwise take it as an order
        // to make such a frame.
        pic->pict_type = AV_PICTURE_TYPE_NONE;
        if (!encodeFrame(o, pic))
            return false;
        o.syncOpts++;
        o.frameNumber++;
        if (maxFrames >= 0 && o.frameNumber >= maxFrames)
            o.finished = true;
    }
    // The reference must be released before a new one is put in, or the old picture would leak.
    // Without a next picture lastFrame stays empty.
    av_frame_unref(o.lastFrame);
    if (next)
        av_frame_ref(o.lastFrame, next);
    return true;
}

bool Transcoder::Impl::doAudioOut(OutStream& o, AVFrame* frame) {
    // syncOpts holds the end of the previous frame, so this tests whether the duration was used up
    // before the present frame.
    if (!checkRecordingTime(o))
        return true;
    if (frame->pts == AV_NOPTS_VALUE)
        frame->pts = o.syncOpts;
    // A frame without a time is placed right behind the previous one; this line prepares that for
    // the next frame. A frame of 1024 samples at 4096 sets the counter to 5120.
    o.syncOpts = frame->pts + frame->nb_samples;
    const int64_t maxFrames = out.streams[1].maxFrames;
    if (maxFrames >= 0 && o.frameNumber >= maxFrames) {
        o.finished = true;
        return true;
    }
    ++o.frameNumber;
    if (hooks.audioOutput && !o.audioHookStopped && !runAudioHook(o, frame))
        return false;
    return encodeFrame(o, frame);
}

// Hands a frame to the encoder and writes all packets it gives back; one frame may yield none or
// several. A null frame drains the encoder, and doing so on an already drained one is not an
// error.
bool Transcoder::Impl::encodeFrame(OutStream& o, AVFrame* frame) {
    int ret = avcodec_send_frame(o.enc, frame);
    if (ret < 0 && !(ret == AVERROR_EOF && !frame))
        return fail(std::string(kindWord(o.kind)) + " encoding failed: " + AvErrorText(ret));
    for (;;) {
        ret = avcodec_receive_packet(o.enc, encPkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return fail(std::string(kindWord(o.kind)) + " encoding failed: " + AvErrorText(ret));
        if (o.kind == StreamKind::Video) {
            size_t sdSize = 0;
            // The encoder reports its quality as a little-endian lambda value in the first four
            // bytes. Dividing by 118 gives the familiar scale: 236 becomes 2.
            const uint8_t* sd = av_packet_get_side_data(encPkt, AV_PKT_DATA_QUALITY_STATS, &sdSize);
            if (sd && sdSize >= 4)
                o.quality = float(AV_RL32(sd)) / FF_QP2LAMBDA;
        }
        const bool ok = writePacket(o, encPkt);
        av_packet_unref(encPkt);
        if (!ok)
            return false;
    }
}

bool Transcoder::Impl::writePacket(OutStream& o, AVPacket* pkt) {
    // packets are in the encoder's time base here
    if (o.kind == StreamKind::Video && o.frameRate.num &&
        (o.vsync == VSync::Cfr || o.vsync == VSync::Vscfr))
        pkt->duration = av_rescale_q(1, av_inv_q(o.frameRate), o.enc->time_base);
    if (!headerWritten) {
        // Streams whose encoder is ready wait here for the others; the ffmpeg program allows the
        // wait to grow past -max_muxing_queue_size packets only while it holds under 50 MB.
        const size_t threshold =
            size_t(std::max(0, out.streams[int(o.kind)].muxingQueueDataThreshold));
        // Both limits must be passed before this fails: the number of packets and the amount of
        // data. The second one lets many small packets wait for a stream that starts late.
        if (o.muxQueue.size() >= size_t(std::max(o.maxMuxingQueue, 1)) &&
            o.muxQueueBytes + size_t(pkt->size) > threshold)
            return fail("Too many packets buffered for output stream 0:" + std::to_string(o.index) +
                        ".");
        // A clone takes its own reference to the data, because the callers release their packet
        // right after this call.
        AVPacket* copy = av_packet_clone(pkt);
        if (!copy)
            return fail("Out of memory");
        o.muxQueue.push_back(copy);
        o.muxQueueBytes += size_t(pkt->size);
        return true;
    }
    return muxPacket(o, pkt);
}

// Gives one packet to the muxer with time stamps it accepts. Used directly from writePacket and,
// for the packets that waited, from maybeWriteHeader. The packet's content passes to FFmpeg.
bool Transcoder::Impl::muxPacket(OutStream& o, AVPacket* pkt) {
    av_packet_rescale_ts(pkt, o.enc->time_base, o.st->time_base);
    if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        if (pkt->dts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE && pkt->dts > pkt->pts) {
            // A decoding time after the display time is invalid. Both get the median of pts, dts
            // and the lowest value still allowed, computed as the sum less the smallest and
            // largest: pts 5, dts 8 and l 7 give 7. For the first packet l is very small and the
            // median is pts; halving INT64_MIN keeps the sum from overflowing.
            const int64_t l = o.lastMuxDts == AV_NOPTS_VALUE ? INT64_MIN / 2 : o.lastMuxDts + 1;
            pkt->pts = pkt->dts = pkt->pts + pkt->dts + l - std::min({pkt->pts, pkt->dts, l}) -
                                  std::max({pkt->pts, pkt->dts, l});
        }
        if (pkt->dts != AV_NOPTS_VALUE && o.lastMuxDts != AV_NOPTS_VALUE) {
            // Decoding times must rise, or at least not fall where the format permits equal ones.
            // After 100 a packet with dts 98 and pts 99 becomes 101 and 101 in a strict format.
            const int64_t max = o.lastMuxDts + !(oc->oformat->flags & AVFMT_TS_NONSTRICT);
            if (pkt->dts < max) {
                if (pkt->pts >= pkt->dts)
                    pkt->pts = std::max(pkt->pts, max);
                pkt->dts = max;
            }
        }
    }
    o.lastMuxDts = pkt->dts;
    const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (t != AV_NOPTS_VALUE) {
        // Computed before the write, since the muxer call empties the packet. The largest end over
        // all streams is the converted length.
        const int64_t end =
            av_rescale_q(t + std::max<int64_t>(pkt->duration, 0), o.st->time_base, AV_TIME_BASE_Q);
        o.endUs = std::max(o.endUs, end);
    }
    pkt->stream_index = o.index;
    int ret = av_interleaved_write_frame(oc, pkt);
    if (ret < 0)
        return fail("Error muxing a packet for output stream #0:" + std::to_string(o.index) + ": " +
                    AvErrorText(ret));
    // finish() uses this count to tell whether the output holds anything at all.
    ++packetsWritten;
    return true;
}

// Shows one frame to a hook as a bitmap and takes the changed picture back. Serves the input and
// the output side, each with its own picture, counter and stop flag. tb is the unit of the frame's
// time; the hook gets microseconds, or kNoTime if there is none.
bool Transcoder::Impl::runVideoHook(const TranscodeHooks::VideoHook& hook, AVFrame* frame,
                                    AVRational tb, std::unique_ptr<HookPicture>& picture,
                                    int& counter, bool& stoppedFlag) {
    // Made on the first call and used again for later frames, which saves allocating a bitmap for
    // each.
    if (!picture)
        picture = std::make_unique<HookPicture>();
    if (!picture->Load(frame))
        return fail("Cannot convert the frame for the video hook");
    bool update = true, stop = false;
    const int64_t pts =
        frame->pts == AV_NOPTS_VALUE ? kNoTime : av_rescale_q(frame->pts, tb, AV_TIME_BASE_Q);
    // The hook is the caller's code. An exception must not leave the task's thread, so it becomes
    // the error text of the run.
    try {
        hook(picture->Bitmap(), ++counter, pts, update, stop);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("The frame hook failed");
    }
    if (stop)
        stoppedFlag = true;
    // Converting back costs time and quality, so a hook that changed nothing can clear update.
    // This also holds for the call in which it asks to stop.
    if (update && !picture->Store(frame))
        return fail("Cannot convert the frame back from the video hook");
    return true;
}

bool Transcoder::Impl::runAudioHook(OutStream& o, AVFrame* frame) {
    // The hook may change samples in place, and the buffers can be shared with other references.
    // This makes a private copy where needed.
    if (av_frame_make_writable(frame) < 0)
        return fail("Out of memory");
    uint8_t* planes[8] = {nullptr};
    const int channels = frame->ch_layout.nb_channels;
    // Planar formats have one plane per channel, of which up to 8 are passed. Interleaved formats
    // have all samples in the first plane, so the others stay nullptr.
    for (int i = 0; i < 8 && i < AV_NUM_DATA_POINTERS; ++i)
        planes[i] =
            frame->extended_data
                ? (i < (av_sample_fmt_is_planar(AVSampleFormat(frame->format)) ? channels : 1)
                       ? frame->extended_data[i]
                       : nullptr)
                : frame->data[i];
    // Size of all channels together without padding: 1024 stereo samples in float give 2 * 1024 *
    // 4 = 8192 bytes.
    const int size = av_samples_get_buffer_size(nullptr, channels, frame->nb_samples,
                                                AVSampleFormat(frame->format), 1);
    // The time is known here, because doAudioOut fills in a missing one before calling the hook.
    const int64_t pts = av_rescale_q(frame->pts, o.enc->time_base, AV_TIME_BASE_Q);
    bool stop = false;
    try {
        hooks.audioOutput(pts, planes, size, frame->sample_rate, channels, frame->format, stop);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("The audio hook failed");
    }
    if (stop)
        o.audioHookStopped = true;
    return true;
}

// Tells the main loop to stop reading: the size limit is reached, all streams are finished, or one
// is finished and the output is to end with the shortest.
bool Transcoder::Impl::allFinished() const {
    bool any = false, all = true;
    for (const auto& o : ost) {
        any = any || o->finished;
        all = all && o->finished;
    }
    if (out.limitFileSize > 0 && oc && oc->pb && avio_tell(oc->pb) >= out.limitFileSize)
        return true;
    return all || (out.shortest && any);
}

// Called by the task thread between packets, so a pause begins after the current packet. The demux
// thread goes on until the queue is full.
void Transcoder::Impl::waitWhilePaused() {
    std::unique_lock<std::mutex> lock(pauseMutex);
    if (!paused || stopRequested)
        return;
    const auto t0 = std::chrono::steady_clock::now();
    while (paused && !stopRequested) {
        // The wait is timed so that progress goes on being reported during a pause. The lock is
        // released for the report, because the handler may call Resume, Pause or RequestStop,
        // which take the same mutex.
        pauseCv.wait_for(lock, std::chrono::milliseconds(progressIntervalMs));
        lock.unlock();
        reportProgress(false);
        lock.lock();
    }
    pausedFor += std::chrono::steady_clock::now() - t0;
}

void Transcoder::Impl::reportProgress(bool force) {
    if (!onProgress)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Limits the calls to one per interval. finish() forces the last report, so that the final
    // figures get through.
    if (!force && now - lastProgress < std::chrono::milliseconds(progressIntervalMs))
        return;
    lastProgress = now;
    TranscodeProgress p;
    for (const auto& o : ost) {
        if (o->kind == StreamKind::Video) {
            p.frameNumber = int(o->frameNumber);
            p.quality = o->quality;
        }
    }
    p.currentDuration = convertedUs();
    // There is no I/O context when the muxer opens its files itself; the size is then reported as
    // 0.
    if (oc && oc->pb) {
        int64_t size = avio_tell(oc->pb);
        p.currentSize = std::max<int64_t>(size, 0);
    }
    const double secs = std::chrono::duration<double>(now - startTime - pausedFor).count();
    // In the first moments the quotient would be meaningless, so the rate stays at its default
    // until 50 ms have passed.
    if (secs > 0.05)
        p.fps = p.frameNumber / secs;
    if (p.currentDuration > 0)
        p.bitRate = float(p.currentSize * 8.0 / (double(p.currentDuration) / 1e6) / 1000.0);
    p.totalDuration = totalDurationUs;
    p.packetsRead = packetsRead;
    p.bytesRead = bytesRead;
    onProgress(p);
}

// The stream that reaches furthest counts, so a short subtitle or audio stream doesn't make the
// result look cut off.
int64_t Transcoder::Impl::convertedUs() const {
    int64_t us = 0;
    for (const auto& o : ost)
        us = std::max(us, o->endUs);
    return us;
}

// A source that ends clearly before the length it declares was cut short (a truncated
// download, a damaged index): more than a second and more than 2 % missing.
void Transcoder::Impl::checkConvertedLength() {
    if (totalDurationUs <= 0)
        return;
    const int64_t missing = totalDurationUs - convertedUs();
    // With 100 s declared and 97.5 s converted, 2.5 s are missing and 2.5 * 50 = 125 exceeds 100:
    // reported. With 98.5 s it is 75, which passes. For a 10 s source a loss of 0.8 s passes
    // because of the one-second limit.
    if (missing > 1000000 && missing * 50 > totalDurationUs) {
        char text[160];
        snprintf(text, sizeof text,
                 "The source ended early: %.1f s of the %.1f s it declares were converted",
                 double(convertedUs()) / 1e6, double(totalDurationUs) / 1e6);
        problemFound(text);
    }
}

// Brings the output to an end, after a normal run as well as after a stop. The stages depend on
// each other: decoders feed graphs, graphs feed encoders, encoders feed the muxer. Each stage runs
// while no error is recorded; closing and removing the file at the end happens in any case.
bool Transcoder::Impl::finish() {
    // drain the decoders and the filter graphs
    if (error.empty()) {
        for (auto& s : ist) {
            if (!s.out || !s.dec || s.kind == StreamKind::Subtitle)
                continue;
            if (!decodeAndFilter(s, nullptr))
                break;
        }
    }
    if (error.empty()) {
        for (auto& o : ost) {
            if (o->kind == StreamKind::Subtitle)
                continue;
            if (!o->graph) {
                // the stream never delivered a frame: set it up from the stream parameters so the
                // output still gets its stream and a valid header
                if (!configureGraph(*o, nullptr) || (!o->encReady && !initEncoder(*o)))
                    break;
            }
            if (!o->graphEof) {
                // Set first, so that the end is signalled to the graph once. The null frame is
                // that signal.
                o->graphEof = true;
                int ret = av_buffersrc_add_frame_flags(o->bufSrc, nullptr, AV_BUFFERSRC_FLAG_PUSH);
                if (ret < 0 && ret != AVERROR_EOF) {
                    fail("Error while closing the filter graph: " + AvErrorText(ret));
                    break;
                }
            }
            if (!reapFilters(*o, true))
                break;
            // Reached when reapFilters left early, for instance because of a stop, without having
            // finished the stream.
            if (o->kind == StreamKind::Video && !o->finished) {
                if (!doVideoOut(*o, nullptr, 0))
                    break;
            }
        }
    }
    if (error.empty()) {
        // Opens encoders that are still closed, since the header can't be written before all are
        // ready.
        for (auto& o : ost) {
            if (!o->encReady && !initEncoder(*o))
                break;
        }
    }
    if (error.empty()) {
        for (auto& o : ost) {
            if (o->kind == StreamKind::Subtitle || o->encFlushed)
                continue;
            o->encFlushed = true;
            if (o->enc->codec->capabilities & AV_CODEC_CAP_DELAY || true) {
                if (!encodeFrame(*o, nullptr))
                    break;
            }
        }
    }
    // Normally the last initEncoder call has written the header already; this covers the case
    // where it is still open.
    if (error.empty() && !headerWritten)
        maybeWriteHeader();
    if (error.empty()) {
        // Completes the file, for example with the index. It requires a written header, which the
        // steps above ensure when no error occurred.
        int ret = av_write_trailer(oc);
        if (ret < 0)
            fail("Error writing trailer of " + out.fileName + ": " + AvErrorText(ret));
    }
    // Must come before the I/O context is detached, as the report reads the file size from it.
    reportProgress(true);
    if (outFile) {
        // The I/O context belongs to outFile. It is detached before Close so that the output
        // context keeps no pointer to something already released.
        oc->pb = nullptr;
        std::string err;
        if (!outFile->Close(err))
            fail(err);
    }
    // A file without a single frame is no output: no player opens it, and an existing file of
    // that name must not be replaced by it. A stop before the first frame leaves no file either.
    const bool nothing = packetsWritten == 0;
    // After a stop an empty result is expected and therefore no error; otherwise the user gets the
    // likely reason.
    if (error.empty() && nothing && !stopped)
        fail(nothingWrittenReason());
    if (!error.empty() || nothing) {
        discardOutput();
        if (nothing && stopped && error.empty())
            note(4, "Stopped before the first frame was written: no output file was made.");
        // True in one case: stopped before the first packet. Errors have been recorded by then and
        // give false.
        return error.empty();
    }
    if (outFile) {
        std::string err;
        // The temporary file takes the target name as the very last step. Until then an existing
        // file of that name is untouched, whatever went wrong before.
        if (!outFile->Commit(err))
            return fail(err);
    }
    return true;
}

// Removes the unfinished output. Can be called at any stage: without a file or an output context
// there is nothing to do.
void Transcoder::Impl::discardOutput() {
    if (oc && outFile)
        oc->pb = nullptr;
    if (outFile)
        outFile->Discard();
}

std::string Transcoder::Impl::nothingWrittenReason() const {
    std::string why;
    // Looks for the most specific explanation first and falls back to a general one. Comparisons
    // with the input's length are made when that is known; the output start counts from the seek
    // point, so the two are added.
    const int64_t length = ic && ic->duration > 0 ? ic->duration : kNoTime;
    const int64_t start = in.seekUs == kNoTime ? 0 : in.seekUs;
    if (in.durationUs == 0 || out.durationUs == 0)
        why = "the duration asked for is 0";
    else if (length != kNoTime && in.seekUs != kNoTime && in.seekUs >= length)
        why = "the start point " + seconds(in.seekUs) +
              " s lies at or past the end of the input (" + seconds(length) + " s)";
    else if (length != kNoTime && out.startUs != kNoTime && start + out.startUs >= length)
        why = "the output start point " + seconds(start + out.startUs) +
              " s lies at or past the end of the input (" + seconds(length) + " s)";
    else if (!in.forceFormat.empty())
        why = "nothing could be read from the input as the forced format '" + in.forceFormat + "'";
    else
        why = "the input gave no frame to convert";
    return "Nothing was converted: " + why +
           ". No frame of any stream reached the output, so no output file was written.";
}

// The whole conversion on the calling thread: open both ends, start the demux thread, handle
// packets until an end is reached, join the thread, finish the file. True also covers a run that
// was stopped; the stopped flag tells the difference.
bool Transcoder::Impl::run() {
    // The tag is the file name without its directory. It has to exist before any codec is opened,
    // because their contexts point to it.
    const size_t slash = in.fileName.find_last_of('/');
    jobTag = std::make_unique<LogJobTag>(
        slash == std::string::npos ? in.fileName : in.fileName.substr(slash + 1));
    FFLogger::JobScope logScope(jobTag.get());
    startTime = lastProgress = std::chrono::steady_clock::now();
    decoded = av_frame_alloc();
    filtered = av_frame_alloc();
    encPkt = av_packet_alloc();
    if (!decoded || !filtered || !encPkt)
        return fail("Out of memory");
    if (!openInput()) {
        // A stop during the open makes FFmpeg fail with an error. That isn't a failure of the
        // task, so the error text is cleared and the run counts as stopped.
        if (!stopRequested)
            return false;
        // the stop ended a slow open: nothing was written, the task just ends
        error.clear();
        stopped = true;
        return true;
    }
    if (!openOutput()) {
        discardOutput();
        return false;
    }
    // subtitle encoders need no frame to start (the header must not wait for a late subtitle)
    for (auto& o : ost) {
        if (o->kind == StreamKind::Subtitle && !initEncoder(*o)) {
            discardOutput();
            return false;
        }
    }
    // Started after openOutput has settled the stream table and the discard settings, both of
    // which the thread reads without a lock. From here until the join the input context is used by
    // that thread alone.
    demuxThread = std::thread([this] {
        FFLogger::JobScope scope(jobTag.get());
        demuxLoop();
    });
    bool ok = true;
    bool inputEnded = false; // the loop ended because the input had nothing more
    // One round per packet. Stop, pause and the end conditions are checked in between, so a packet
    // already begun is worked through to the muxer.
    while (ok) {
        waitWhilePaused();
        if (stopRequested) {
            stopped = true;
            break;
        }
        if (allFinished())
            break;
        AVPacket* pkt = queue.pop();
        // A stop interrupts the read, which arrives here as the end of the queue with an error
        // status. Checking the request first keeps that from being reported as a damaged source.
        if (!pkt && stopRequested) {
            stopped = true; // the stop also ended the reading
            break;
        }
        if (!pkt) {
            const int st = queue.status();
            // A read error doesn't fail the run: what was read so far is finished as a complete
            // file, and the reason goes to the problem text.
            if (st < 0) {
                const std::string text =
                    "Error while reading the input (" + AvErrorText(st) + "); it ends here";
                note(4, in.fileName + ": " + text + ".");
                problemFound(text);
            }
            inputEnded = true;
            break;
        }
        ok = processPacket(pkt);
        av_packet_free(&pkt);
        releaseFinishedSources();
        reportProgress(false);
    }
    // Same order as in the destructor: end a blocked read, release a blocked push, then join. The
    // packets still queued aren't needed any more.
    demuxAbort = true;
    queue.abort();
    if (demuxThread.joinable())
        demuxThread.join();
    queue.clear();
    if (!ok) {
        discardOutput();
        return false;
    }
    if (!finish())
        return false;
    if (stopRequested)
        stopped = true; // also when the stop came while the task drained its graphs
    // Checked just when the source ran out by itself. Ending at a duration, size or frame limit is
    // no sign of a damaged file.
    if (inputEnded && !stopped)
        checkConvertedLength();
    return true;
}

// ---------------------------------------------------------------------------------------------

Transcoder::Transcoder(const InputSpec& input, const OutputSpec& output)
    : d(std::make_unique<Impl>()) {
    // Both specs are copied, since the run changes its own: for example the seek position, the
    // durations and the muxer options.
    d->in = input;
    d->out = output;
}

Transcoder::~Transcoder() = default;

void Transcoder::SetHooks(TranscodeHooks hooks) {
    // The setters take no lock. The task thread reads these members during the run, so they have
    // to be set before Run().
    d->hooks = std::move(hooks);
}

void Transcoder::SetProgressHandler(std::function<void(const TranscodeProgress&)> handler,
                                    int intervalMs) {
    d->onProgress = std::move(handler);
    // The interval is at least 10 ms, as it is also the waiting time of the pause loop.
    d->progressIntervalMs = std::max(10, intervalMs);
}

void Transcoder::SetNoteHandler(std::function<void(int, const std::string&)> handler) {
    d->onNote = std::move(handler);
}

// Blocks until the conversion has ended. A failure always comes with a text, if need be a general
// one.
bool Transcoder::Run() {
    bool ok = d->run();
    if (!ok && d->error.empty())
        d->error = "The conversion failed";
    return ok;
}

const std::string& Transcoder::ErrorText() const {
    return d->error;
}
bool Transcoder::WasStopped() const {
    return d->stopped;
}
const std::string& Transcoder::ProblemText() const {
    return d->problem;
}

void Transcoder::RequestStop() {
    // The flag alone ends the main loop and, through the interrupt callback, a blocked read.
    // Taking the mutex for the notification makes sure that a task just about to wait in a pause
    // doesn't miss it.
    d->stopRequested = true;
    std::lock_guard<std::mutex> lock(d->pauseMutex);
    d->pauseCv.notify_all();
}

void Transcoder::Pause() {
    std::lock_guard<std::mutex> lock(d->pauseMutex);
    // Takes effect before the next packet; the call itself doesn't wait for that.
    d->paused = true;
}

void Transcoder::Resume() {
    std::lock_guard<std::mutex> lock(d->pauseMutex);
    d->paused = false;
    d->pauseCv.notify_all();
}

// For callers that just want the facts: the input opened for the probe is closed again on return.
bool Transcoder::ProbeInput(const InputSpec& input, SourceFacts& facts, std::string& err) {
    std::unique_ptr<OpenedSource> source;
    return ProbeInput(input, facts, err, source);
}

bool Transcoder::ProbeInput(const InputSpec& input, SourceFacts& facts, std::string& err,
                            std::unique_ptr<OpenedSource>& source) {
    // An input the caller already holds is used again if it still fits the request. Otherwise it
    // is closed and replaced; if the new open fails, source is left empty.
    if (!source || !source->Fits(input)) {
        source.reset();
        AVFormatContext* ic = nullptr;
        FileStamp stamp;
        // FFmpeg keeps calling the interrupt callback while the input is open, so the relay behind
        // it moves into the OpenedSource together with the context.
        auto relay = std::make_unique<InterruptRelay>();
        const AVIOInterruptCB interrupt = relay->Callback();
        if (openInputFile(input, &ic, err, &interrupt, &stamp) < 0)
            return false;
        source = std::make_unique<OpenedSource>(ic, input.fileName, input.forceFormat,
                                                input.formatOptions, stamp, std::move(relay));
    }
    facts = ProbeSourceFacts(source->Context(), &input);
    return true;
}

void Transcoder::SetOpenedInput(std::unique_ptr<OpenedSource> source) {
    // Hands an input from ProbeInput to the run. openInput checks again that it fits and otherwise
    // opens the file itself.
    d->opened = std::move(source);
}

// Tests the output settings against the probed facts before a run and reports the first obstacle.
// The rules mirror those of openOutput, so a change there usually needs one here. Nothing is
// encoded, and the temporary context is freed at the single exit.
bool Transcoder::CheckOutput(const InputSpec& input, const SourceFacts& facts,
                             const OutputSpec& output, std::string& err) {
    AVFormatContext* oc = nullptr;
    if (allocOutputContext(output, &oc, err) < 0)
        return false;
    const AVOutputFormat* ofmt = oc->oformat;
    bool ok = true;
    if (const std::string refusal = OutputFormatRefusal(ofmt, output.fileName); !refusal.empty()) {
        err = "The output format '" + std::string(ofmt->name) + "' is refused: " + refusal;
        ok = false;
    } else if (SameFile(input.fileName, output.fileName)) {
        err = "Output file '" + output.fileName + "' is the same file as the input";
        ok = false;
    } else if (strcmp(ofmt->name, "null") && !CheckOutputTarget(output.fileName, err)) {
        ok = false;
    }
    // In the index order of StreamKind: video, audio, subtitle.
    const bool have[3] = {facts.hasVideo, facts.hasAudio, facts.hasSubtitle};
    for (int k = 0; k < 3 && ok; ++k) {
        const StreamSpec& s = output.streams[k];
        if (!s.encoder.empty() && s.encoder != "copy") {
            // an explicit encoder name must exist, whether or not a stream will use it
            std::string note, e;
            if (!chooseEncoder(ofmt, output.fileName, StreamKind(k), s.encoder, note, e)) {
                err = e;
                ok = false;
            }
            continue;
        }
        // Refused here for any kind, even one the source doesn't have, whereas openOutput looks at
        // the chosen streams only.
        if (s.encoder == "copy") {
            err = "Stream copy (-c copy) is not supported by this converter; choose an encoder";
            ok = false;
            continue;
        }
        // Kinds the source lacks or the user switched off need no encoder. Subtitles are passed
        // over because chooseStreams drops them without an error when no encoder fits.
        if (!have[k] || s.disabled || input.streamDisabled[k] || k == 2)
            continue;
        // A kind the container has no codec for is left out of the output, so it is no reason to
        // refuse.
        if (av_guess_codec(ofmt, nullptr, output.fileName.c_str(), nullptr,
                           mediaType(StreamKind(k))) == AV_CODEC_ID_NONE)
            continue;
        std::string note, e;
        if (!chooseEncoder(ofmt, output.fileName, StreamKind(k), s.encoder, note, e)) {
            err = e;
            ok = false;
        }
    }
    if (ok && !output.pixelFormat.empty() &&
        av_get_pix_fmt(output.pixelFormat.c_str()) == AV_PIX_FMT_NONE) {
        err = "Unknown pixel format requested: " + output.pixelFormat + ".";
        ok = false;
    }
    if (ok && !output.sampleFormat.empty() &&
        av_get_sample_fmt(output.sampleFormat.c_str()) == AV_SAMPLE_FMT_NONE) {
        err = "Invalid sample format '" + output.sampleFormat + "'";
        ok = false;
    }
    if (ok && !output.filterGraph.empty() && facts.hasVideo && !output.streams[0].disabled) {
        // The filter text is parsed but neither linked nor configured, as there is no frame format
        // yet. Unknown filters and syntax errors show up here; options that don't suit the picture
        // show up in the run.
        AVFilterGraph* g = avfilter_graph_alloc();
        AVFilterInOut *ins = nullptr, *outs = nullptr;
        std::string guarded, why;
        int ret = 0;
        if (!GuardFilterGraph(output.filterGraph, guarded, why)) {
            err = "Error in the video filter graph '" + output.filterGraph + "': " + why;
            ok = false;
        } else if ((ret = avfilter_graph_parse2(g, guarded.c_str(), &ins, &outs)) < 0) {
            err = "Error in the video filter graph '" + output.filterGraph + "': " + AvErrorText(ret);
            ok = false;
        }
        avfilter_inout_free(&ins);
        avfilter_inout_free(&outs);
        avfilter_graph_free(&g);
    }
    avformat_free_context(oc);
    return ok;
}

} // namespace mc::engine
