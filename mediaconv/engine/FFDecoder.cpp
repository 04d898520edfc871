#include "FFDecoder.h"

#include "FFError.h"
#include "OpenedSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>

namespace mc::engine {

namespace {

using Clock = std::chrono::steady_clock;

// Limits that keep bad input from blocking the caller.
constexpr auto kOpenTimeLimit = std::chrono::seconds(20);
constexpr auto kStepTimeLimit = std::chrono::seconds(20);
// Frames kept around the current one for stepping back without a seek.
constexpr size_t kFrameCacheBytes = 96u << 20;
constexpr size_t kMaxCachedFrames = 64;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::shared_ptr<AVFrame>;

FramePtr makeFrame() {
    return FramePtr(av_frame_alloc(), FrameDeleter());
}

bool isPictureDemuxer(const char* name) {
    if (!name)
        return false;
    std::string n = name;
    if (n == "image2" || n == "image2pipe")
        return true;
    const std::string suffix = "_pipe";
    return n.size() > suffix.size() &&
           n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string formatDuration(int64_t us) {
    if (us == AV_NOPTS_VALUE)
        return "N/A";
    const char* sign = us < 0 ? "-" : "";
    int64_t a = us < 0 ? -us : us;
    int64_t secs = a / AV_TIME_BASE;
    int64_t cs = (a % AV_TIME_BASE) / 10000;
    char buf[64];
    snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld.%02lld", sign, (long long)(secs / 3600),
             (long long)(secs / 60 % 60), (long long)(secs % 60), (long long)cs);
    return buf;
}

const char* mediaTypeName(AVMediaType t) {
    const char* s = av_get_media_type_string(t);
    return s ? s : "unknown";
}

// Bit rate a stream declares: its codec parameters, otherwise the statistics tag that
// Matroska tools write ("BPS", "BPS-eng"). 0 when it gives none.
int64_t declaredBitRate(const AVStream* st) {
    if (st->codecpar->bit_rate > 0)
        return st->codecpar->bit_rate;
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(st->metadata, "BPS", tag, AV_DICT_IGNORE_SUFFIX))) {
        const std::string key = tag->key;
        if (key != "BPS" && key.rfind("BPS-", 0) != 0)
            continue;
        char* end = nullptr;
        const long long v = std::strtoll(tag->value, &end, 10);
        if (end != tag->value && *end == '\0' && v > 0)
            return int64_t(v);
    }
    return 0;
}

// Bit rate of an audio stream that declares none, from its codec parameters: exact for PCM,
// a usual rate per channel for the compressed codecs.
int64_t estimatedAudioBitRate(const AVCodecParameters* par) {
    const int64_t channels = std::max(par->ch_layout.nb_channels, 1);
    const int64_t rate = par->sample_rate > 0 ? par->sample_rate : 44100;
    const int pcmBits = av_get_bits_per_sample(par->codec_id);
    if (pcmBits > 0)
        return pcmBits * rate * channels;
    switch (par->codec_id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MLP:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_APE:
    case AV_CODEC_ID_TTA: {
        // Lossless: a little over half of the PCM it packs.
        const int bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : 16;
        return bits * rate * channels * 6 / 10;
    }
    case AV_CODEC_ID_DTS:
        return std::min<int64_t>(256000 * channels, 1536000);
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
        return std::min<int64_t>(96000 * channels, 640000);
    case AV_CODEC_ID_OPUS:
        return std::min<int64_t>(48000 * channels, 510000);
    case AV_CODEC_ID_AMR_NB:
        return 12200;
    case AV_CODEC_ID_AMR_WB:
        return 23850;
    default:
        // AAC, MP3, MP2, Vorbis, WMA and the like: 64 kbit/s per channel (128k for stereo).
        return std::min<int64_t>(64000 * channels, 320000);
    }
}

} // namespace

struct FFDecoder::Impl {
    std::string lastErr;
    std::string fileName;
    int64_t fileSize = 0;
    AVFormatContext* fmt = nullptr;
    int videoIndex = -1; // stream in use for decoding
    int bestVideo = -1, bestAudio = -1;

    AVCodecContext* codec = nullptr; // decoder of videoIndex, opened on first need
    AVPacket* pkt = nullptr;
    bool inputEof = false;   // demuxer gave everything; the decoder has been told to drain
    bool decoderEof = false; // decoder has given its last frame
    int64_t nextGuessPts = AV_NOPTS_VALUE; // stream time base, for frames without time stamp
    // While walking forward to a frame far after a key frame, packets with a time stamp
    // before skipBeforePts are decoded without their non-reference frames (nothing else
    // depends on them and they are not shown); skippedUpToPts is the latest time stamp of such
    // a packet. Frames at or before it may have gaps between them. Stream time base.
    int64_t skipBeforePts = AV_NOPTS_VALUE;
    int64_t skippedUpToPts = AV_NOPTS_VALUE;

    // A contiguous run of decoded frames in display order; the decoder's position is right
    // after frames.back(). pos indexes the current frame inside the run, -1 when the current
    // frame is not part of it (after a seek).
    std::deque<FramePtr> frames;
    int pos = -1;
    FramePtr current;

    mutable SwsContext* sws = nullptr;
    mutable std::vector<uint8_t> spare; // picture buffer for the next CopyToBitmap

    // Files whose demuxer gives no time stamps: after a seek the frames' times are unknown, so
    // such files are only read from the start.
    bool seekedSinceOpen = false;
    bool noTimestamps() const { return fmt && (fmt->iformat->flags & AVFMT_NOTIMESTAMPS); }

    Clock::time_point deadline = Clock::time_point::max();
    // The open file's interrupt callback goes through this relay, which goes with the file when
    // it is handed on, so that its reads never call into this decoder once it is gone.
    std::unique_ptr<InterruptRelay> relay;
    // The file as opened, for handing it on; whether anything was read or sought since.
    FileStamp stamp;
    std::string openedForceFormat;
    bool readSinceOpen = false;

    static int interruptCallback(void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        return Clock::now() > self->deadline ? 1 : 0;
    }

    ~Impl() { close(); }

    void close() {
        closeCodec();
        if (fmt)
            avformat_close_input(&fmt);
        fmt = nullptr;
        relay.reset();
        videoIndex = bestVideo = bestAudio = -1;
        readSinceOpen = false;
        fileName.clear();
        fileSize = 0;
        current.reset();
        if (sws) {
            sws_freeContext(sws);
            sws = nullptr;
        }
        std::vector<uint8_t>().swap(spare);
    }

    void closeCodec() {
        if (codec)
            avcodec_free_context(&codec);
        if (pkt)
            av_packet_free(&pkt);
        frames.clear();
        pos = -1;
        inputEof = decoderEof = false;
        nextGuessPts = AV_NOPTS_VALUE;
        seekedSinceOpen = false;
    }

    bool fail(const std::string& msg) {
        lastErr = msg;
        return false;
    }

    AVStream* vstream() const { return videoIndex >= 0 ? fmt->streams[videoIndex] : nullptr; }

    // Duration of the file in microseconds: the container's, else its longest stream's; 0 unknown.
    int64_t durationUs() const {
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            return fmt->duration;
        int64_t longest = 0;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVStream* st = fmt->streams[i];
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                longest =
                    std::max(longest, av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
        }
        return longest;
    }

    // Bit rate of the video stream `index`: what the file declares for it, otherwise what is
    // left of the container's rate (its own figure, or size * 8 / duration) after the other
    // streams: audio streams at their declared or estimated rate, other streams at their
    // declared rate, cover pictures and attachments at their size spread over the duration.
    // Cover pictures and single pictures have no rate of their own. 0 when nothing is known.
    int64_t videoBitRate(int index) const {
        const AVStream* st = fmt->streams[index];
        if (const int64_t declared = declaredBitRate(st))
            return declared;
        if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) || isPictureDemuxer(fmt->iformat->name))
            return 0;
        const int64_t duration = durationUs();
        int64_t total = fmt->bit_rate;
        if (total <= 0 && duration > 0 && fileSize > 0)
            total = av_rescale(fileSize * 8, AV_TIME_BASE, duration);
        if (total <= 0)
            return 0;
        int64_t others = 0;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            if (int(i) == index)
                continue;
            const AVStream* o = fmt->streams[i];
            const AVCodecParameters* par = o->codecpar;
            if (o->disposition & AV_DISPOSITION_ATTACHED_PIC) {
                if (duration > 0)
                    others += av_rescale(int64_t(o->attached_pic.size) * 8, AV_TIME_BASE, duration);
            } else if (par->codec_type == AVMEDIA_TYPE_ATTACHMENT) {
                if (duration > 0)
                    others += av_rescale(int64_t(par->extradata_size) * 8, AV_TIME_BASE, duration);
            } else if (const int64_t declared = declaredBitRate(o)) {
                others += declared;
            } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                others += estimatedAudioBitRate(par);
            }
        }
        return std::max<int64_t>(total - others, 0);
    }

    bool openCodec(int streamIndex) {
        if (codec && streamIndex == videoIndex)
            return true;
        closeCodec();
        videoIndex = streamIndex;
        AVStream* st = fmt->streams[streamIndex];
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!dec)
            return fail("No decoder for the video codec \"" +
                        std::string(avcodec_get_name(st->codecpar->codec_id)) + "\"");
        codec = avcodec_alloc_context3(dec);
        pkt = av_packet_alloc();
        if (!codec || !pkt)
            return fail("Out of memory");
        int ret = avcodec_parameters_to_context(codec, st->codecpar);
        if (ret >= 0) {
            codec->pkt_timebase = st->time_base;
            codec->thread_count = 0; // as many as the machine has
            ret = avcodec_open2(codec, dec, nullptr);
        }
        if (ret < 0) {
            std::string name = dec->name;
            closeCodec();
            return fail("Cannot open the " + name + " decoder: " + AvErrorText(ret));
        }
        return true;
    }

    // Decodes the next frame of the video stream in display order. Returns 0, AVERROR_EOF at
    // the end (also after read errors: a truncated file simply ends) or another error.
    int decodeNext(FramePtr& out) {
        FramePtr f = makeFrame();
        if (!f)
            return AVERROR(ENOMEM);
        readSinceOpen = true;
        deadline = Clock::now() + kStepTimeLimit;
        for (;;) {
            if (decoderEof)
                return AVERROR_EOF;
            int ret = avcodec_receive_frame(codec, f.get());
            if (ret == 0) {
                int64_t ts = f->best_effort_timestamp;
                if (ts == AV_NOPTS_VALUE)
                    ts = nextGuessPts;
                if (ts == AV_NOPTS_VALUE && !seekedSinceOpen) {
                    // A stream without time stamps (raw elementary streams): count frames from
                    // the stream start.
                    ts = vstream()->start_time != AV_NOPTS_VALUE ? vstream()->start_time : 0;
                }
                f->pts = ts;
                if (ts != AV_NOPTS_VALUE) {
                    int64_t dur = f->pkt_duration > 0 ? f->pkt_duration : 0;
                    if (dur == 0) {
                        AVRational fr = av_guess_frame_rate(fmt, vstream(), nullptr);
                        if (fr.num > 0 && fr.den > 0)
                            dur = av_rescale_q(1, av_inv_q(fr), vstream()->time_base);
                    }
                    nextGuessPts = ts + std::max<int64_t>(dur, 1);
                }
                out = std::move(f);
                return 0;
            }
            if (ret == AVERROR_EOF) {
                decoderEof = true;
                return AVERROR_EOF;
            }
            if (ret != AVERROR(EAGAIN))
                return ret;
            if (inputEof) {
                // The decoder wants input but there is none left: it is drained.
                decoderEof = true;
                return AVERROR_EOF;
            }
            ret = av_read_frame(fmt, pkt);
            if (ret < 0) {
                // End of file, a truncated file or a read error: let the decoder give what
                // it still holds.
                inputEof = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (pkt->stream_index == videoIndex) {
                const bool skip = skipBeforePts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE &&
                                  pkt->pts < skipBeforePts;
                codec->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                if (skip && (skippedUpToPts == AV_NOPTS_VALUE || pkt->pts > skippedUpToPts))
                    skippedUpToPts = pkt->pts;
                ret = avcodec_send_packet(codec, pkt);
                // Damaged packets are skipped, as the ffmpeg program does.
                (void)ret;
            }
            av_packet_unref(pkt);
        }
    }

    size_t maxCachedFrames() const {
        if (!codec || codec->width <= 0 || codec->height <= 0)
            return 16;
        size_t bytes = size_t(codec->width) * size_t(codec->height) * 2;
        return std::clamp<size_t>(kFrameCacheBytes / std::max<size_t>(bytes, 1), 3,
                                  kMaxCachedFrames);
    }

    void appendFrame(FramePtr f) {
        frames.push_back(std::move(f));
        size_t limit = maxCachedFrames();
        while (frames.size() > limit) {
            frames.pop_front();
            if (pos >= 0)
                --pos;
        }
    }

    void resetRun() {
        if (codec)
            avcodec_flush_buffers(codec);
        frames.clear();
        pos = -1;
        inputEof = decoderEof = false;
        nextGuessPts = AV_NOPTS_VALUE;
        skipBeforePts = skippedUpToPts = AV_NOPTS_VALUE;
    }

    // Positions the demuxer at the last key frame at or before `ts` (video stream time base;
    // stream -1 and AV_TIME_BASE when there is no video). Falls back to the file start when
    // `ts` lies before the first key frame.
    bool seekKeyAtOrBefore(int stream, int64_t ts) {
        readSinceOpen = true;
        deadline = Clock::now() + kStepTimeLimit;
        if (noTimestamps()) {
            // Frame times are counted from the start, so only the start is a valid target.
            int64_t start = 0;
            if (stream >= 0 && fmt->streams[stream]->start_time != AV_NOPTS_VALUE)
                start = fmt->streams[stream]->start_time;
            if (ts > start)
                return fail("\"" + fileName +
                            "\" has no time stamps: it can only be read from the start");
            int r = av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
            if (r < 0)
                return fail("Cannot seek in \"" + fileName + "\": " + AvErrorText(r));
            seekedSinceOpen = false;
            return true;
        }
        seekedSinceOpen = true;
        int ret = avformat_seek_file(fmt, stream, INT64_MIN, ts, ts, 0);
        if (ret < 0) {
            // Before the first key frame (or a demuxer that only seeks forward): go to the start.
            int64_t start = 0;
            if (stream >= 0 && fmt->streams[stream]->start_time != AV_NOPTS_VALUE)
                start = fmt->streams[stream]->start_time;
            else if (stream < 0 && fmt->start_time != AV_NOPTS_VALUE)
                start = fmt->start_time;
            if (ts <= start || ts == INT64_MIN) {
                ret = avformat_seek_file(fmt, stream, INT64_MIN, start, INT64_MAX, 0);
                if (ret < 0)
                    ret = av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
            }
        }
        if (ret < 0)
            return fail("Cannot seek in \"" + fileName + "\": " + AvErrorText(ret));
        return true;
    }

    int64_t toStreamTs(int64_t us) const {
        if (us == INT64_MIN || us == INT64_MAX)
            return us;
        return av_rescale_q(us, AV_TIME_BASE_Q, vstream()->time_base);
    }

    int64_t toUs(int64_t ts) const {
        if (ts == AV_NOPTS_VALUE)
            return kNoTime;
        return av_rescale_q(ts, vstream()->time_base, AV_TIME_BASE_Q);
    }

    bool ensureVideo(int streamIndex) {
        if (!fmt)
            return fail("No file is open");
        if (streamIndex < 0)
            streamIndex = videoIndex >= 0 ? videoIndex : bestVideo;
        if (streamIndex < 0)
            return fail("\"" + fileName + "\" has no video stream");
        if (streamIndex >= int(fmt->nb_streams) ||
            fmt->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            return fail("Stream " + std::to_string(streamIndex) + " is no video stream");
        if (streamIndex != videoIndex && codec) {
            current.reset();
        }
        return openCodec(streamIndex);
    }

    bool decode(int streamIndex) {
        if (!ensureVideo(streamIndex))
            return false;
        if (pos + 1 < int(frames.size())) {
            ++pos;
            current = frames[pos];
            return true;
        }
        FramePtr f;
        int ret = decodeNext(f);
        if (ret == AVERROR_EOF)
            return fail("End of the video stream");
        if (ret < 0)
            return fail("Cannot decode a frame: " + AvErrorText(ret));
        appendFrame(f);
        pos = int(frames.size()) - 1;
        current = f;
        return true;
    }

    // Positions the decoder so that its first frame is at or before `ts` (the stream's first
    // frame when `ts` lies before it) and decodes that frame into the run, next in line.
    // Demuxers that seek by searching time stamps (MPEG program and transport streams, AVI)
    // may land after `ts`; then it seeks further back.
    bool seekFrameAtOrBefore(int64_t ts) {
        AVStream* st = vstream();
        int64_t step = av_rescale_q(AV_TIME_BASE, AV_TIME_BASE_Q, st->time_base);
        if (step <= 0)
            step = 1;
        const int64_t startTs = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        int64_t seekTs = ts;
        for (int attempt = 0; attempt < 24; ++attempt) {
            resetRun();
            if (!seekKeyAtOrBefore(videoIndex, seekTs))
                return false;
            FramePtr f;
            const int ret = decodeNext(f);
            const bool atStart = seekTs == INT64_MIN || seekTs <= startTs;
            if (ret >= 0 && (f->pts == AV_NOPTS_VALUE || f->pts <= ts || atStart)) {
                appendFrame(f);
                pos = -1;
                return true;
            }
            if (ret < 0 && atStart)
                return fail("No frame found near the seek position");
            // Landed after ts (or at the very end): try earlier.
            int64_t base = seekTs;
            if (ret >= 0 && f->pts != AV_NOPTS_VALUE && f->pts < base)
                base = f->pts;
            seekTs = base - step;
            if (seekTs <= startTs)
                seekTs = INT64_MIN;
            step *= 2;
        }
        return fail("Cannot find a frame near the seek position");
    }

    bool seekAny(int64_t ts) {
        if (!seekFrameAtOrBefore(ts))
            return false;
        // Decode up to the first frame after ts; the frame before it is the one shown at ts.
        if (frames.back()->pts == AV_NOPTS_VALUE || frames.back()->pts <= ts) {
            for (;;) {
                FramePtr f;
                int ret = decodeNext(f);
                if (ret < 0)
                    break;
                appendFrame(f);
                if (f->pts != AV_NOPTS_VALUE && f->pts > ts)
                    break;
            }
        }
        int idx = -1; // last frame at or before ts
        for (int i = 0; i < int(frames.size()); ++i)
            if (frames[i]->pts != AV_NOPTS_VALUE && frames[i]->pts <= ts)
                idx = i;
        if (idx < 0)
            idx = 0;
        pos = idx - 1; // the next Decode() gives frames[idx]
        return true;
    }

    bool decodePrevious(int streamIndex) {
        if (!ensureVideo(streamIndex))
            return false;
        if (!current)
            return fail("No frame has been decoded yet");
        if (pos >= 1 && frames[pos] == current) {
            --pos;
            current = frames[pos];
            return true;
        }
        const int64_t target = current->pts;
        if (target == AV_NOPTS_VALUE)
            return fail("The current frame has no time stamp");
        AVStream* st = vstream();
        // Go back to an earlier key frame, further each time the key frame found is not early
        // enough, until the frame before the current one is among the decoded frames.
        int64_t step = av_rescale_q(AV_TIME_BASE, AV_TIME_BASE_Q, st->time_base);
        if (step <= 0)
            step = 1;
        int64_t seekTs = noTimestamps() ? INT64_MIN : target - 1;
        // Frames more than the kept run before the target are not shown: their non-reference
        // frames need not be decoded (about 40% less work on usual H.264).
        int64_t skipBefore = AV_NOPTS_VALUE;
        const AVRational fr = av_guess_frame_rate(fmt, st, nullptr);
        if (!noTimestamps() && fr.num > 0 && fr.den > 0) {
            const int64_t frameTs = av_rescale_q(1, av_inv_q(fr), st->time_base);
            if (frameTs > 0)
                skipBefore = target - frameTs * int64_t(maxCachedFrames() + 4);
        }
        for (int attempt = 0; attempt < 24; ++attempt) {
            resetRun();
            if (!seekKeyAtOrBefore(videoIndex, seekTs))
                return false;
            int64_t firstPts = AV_NOPTS_VALUE;
            bool reached = false;
            skipBeforePts = skipBefore;
            skippedUpToPts = AV_NOPTS_VALUE;
            for (;;) {
                FramePtr f;
                int ret = decodeNext(f);
                if (ret < 0)
                    break;
                if (firstPts == AV_NOPTS_VALUE)
                    firstPts = f->pts;
                appendFrame(f);
                if (f->pts != AV_NOPTS_VALUE && f->pts >= target) {
                    reached = true;
                    break;
                }
            }
            skipBeforePts = AV_NOPTS_VALUE;
            if (skippedUpToPts != AV_NOPTS_VALUE && !frames.empty()) {
                // Keep the run contiguous: only frames after every skipped one.
                while (!frames.empty() && (frames.front()->pts == AV_NOPTS_VALUE ||
                                           frames.front()->pts <= skippedUpToPts))
                    frames.pop_front();
                const bool found = !frames.empty() && frames.front()->pts < target;
                if (!found) {
                    // The frame rate misled the margin: walk this stretch again in full.
                    skipBefore = AV_NOPTS_VALUE;
                    --attempt;
                    continue;
                }
            }
            int idx = -1;
            for (int i = 0; i < int(frames.size()); ++i)
                if (frames[i]->pts != AV_NOPTS_VALUE && frames[i]->pts < target)
                    idx = i;
            if (idx >= 0 && (reached || idx == int(frames.size()) - 1)) {
                current = frames[idx];
                pos = idx;
                // The frame that was current stays next in line (frames[idx + 1]).
                return true;
            }
            // Nothing before the current frame (or nothing at all: demuxers that seek by
            // searching time stamps may land after the last key frame, where nothing decodes):
            // seek earlier unless already reading from the start.
            if (seekTs == INT64_MIN)
                break;
            int64_t startTs = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            int64_t base = firstPts != AV_NOPTS_VALUE ? std::min(firstPts, seekTs) : seekTs;
            if (base <= startTs) {
                if (!frames.empty())
                    break; // the current frame is the first
                seekTs = INT64_MIN;
                continue;
            }
            seekTs = base - step;
            if (seekTs < startTs)
                seekTs = INT64_MIN;
            step *= 2;
        }
        // The current frame is the first: leave the decoder positioned after it.
        for (int i = 0; i < int(frames.size()); ++i)
            if (frames[i]->pts == target) {
                pos = i;
                current = frames[i];
                break;
            }
        return fail("There is no frame before the current one");
    }
};

FFDecoder::FFDecoder() : d(std::make_unique<Impl>()) {}
FFDecoder::~FFDecoder() = default;

bool FFDecoder::LoadFile(const std::string& path) {
    CloseFile();
    d->lastErr.clear();
    if (path.empty())
        return d->fail("No file name given");
    struct stat sb {};
    if (stat(path.c_str(), &sb) != 0)
        return d->fail("Cannot open \"" + path + "\": " + std::strerror(errno));
    if (S_ISDIR(sb.st_mode))
        return d->fail("\"" + path + "\" is a folder, not a media file");
    if (!S_ISREG(sb.st_mode))
        return d->fail("\"" + path + "\" is not a regular file");
    if (sb.st_size == 0)
        return d->fail("\"" + path + "\" is empty (0 bytes)");

    const AVInputFormat* forced = nullptr;
    if (!ForceFormat.empty()) {
        forced = av_find_input_format(ForceFormat.c_str());
        if (!forced)
            return d->fail("Unknown input format \"" + ForceFormat + "\"");
    }
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt)
        return d->fail("Out of memory");
    d->relay = std::make_unique<InterruptRelay>(AVIOInterruptCB{&Impl::interruptCallback, d.get()});
    fmt->interrupt_callback = d->relay->Callback();
    d->deadline = Clock::now() + kOpenTimeLimit;
    d->stamp = FileStamp{};
    d->stamp.Take(path);
    // Always through the file protocol: a name like "concat:a|b" or "http:x" is a file name here.
    const std::string url = "file:" + path;
    // Local files only, also for what a demuxer opens itself (play lists, references), and a
    // name like "a%d.png" is that one picture, not a numbered sequence.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "pattern_type", "none", 0);
    // Opened as a conversion opens its input (all programs of a transport stream too), so that
    // the open can be handed on to the conversion (TakeOpenedSource).
    av_dict_set(&opts, "scan_all_pmts", "1", 0);
    int ret = avformat_open_input(&fmt, url.c_str(), forced, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        // avformat_open_input frees the context on failure.
        if (ret == AVERROR_INVALIDDATA)
            return d->fail("\"" + path + "\" is not a media file that can be read (" +
                           AvErrorText(ret) + ")");
        if (ret == AVERROR_EXIT)
            return d->fail("Opening \"" + path + "\" took too long");
        return d->fail("Cannot open \"" + path + "\": " + AvErrorText(ret));
    }
    ret = avformat_find_stream_info(fmt, nullptr);
    if (ret < 0) {
        avformat_close_input(&fmt);
        return d->fail("Cannot read the stream information of \"" + path +
                       "\": " + AvErrorText(ret));
    }
    // A stream counts only when its parameters were found: random bytes that a lenient
    // demuxer accepted give streams without size, channels or rate.
    bool usable = false;
    for (unsigned i = 0; i < fmt->nb_streams && !usable; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            usable = par->width > 0 && par->height > 0;
        else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            usable = par->ch_layout.nb_channels > 0 && par->sample_rate > 0;
    }
    if (!usable) {
        avformat_close_input(&fmt);
        return d->fail("\"" + path + "\" holds no audio or video stream that can be read");
    }
    d->fmt = fmt;
    d->fileName = path;
    d->openedForceFormat = ForceFormat;
    d->fileSize = int64_t(sb.st_size);
    int64_t ioSize = fmt->pb ? avio_size(fmt->pb) : -1;
    if (ioSize > 0)
        d->fileSize = ioSize;

    // Default stream choice: moving video before cover pictures, otherwise FFmpeg's ranking.
    int best = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best >= 0 && (fmt->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            AVStream* st = fmt->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                best = int(i);
                break;
            }
        }
    }
    d->bestVideo = best >= 0 ? best : -1;
    int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    d->bestAudio = audio >= 0 ? audio : -1;
    d->deadline = Clock::time_point::max();
    return true;
}

void FFDecoder::CloseFile() {
    d->close();
}

std::unique_ptr<OpenedSource> FFDecoder::TakeOpenedSource() {
    std::unique_ptr<OpenedSource> taken;
    if (d->fmt && !d->readSinceOpen) {
        d->closeCodec();
        AVFormatContext* fmt = d->fmt;
        d->fmt = nullptr;
        taken = std::make_unique<OpenedSource>(fmt, d->fileName, d->openedForceFormat, OptionList{},
                                               d->stamp, std::move(d->relay));
    }
    d->close();
    return taken;
}

const std::string& FFDecoder::LastErrMsg() const {
    return d->lastErr;
}
bool FFDecoder::IsOpen() const {
    return d->fmt != nullptr;
}
std::string FFDecoder::FileName() const {
    return d->fileName;
}
int64_t FFDecoder::FileSize() const {
    return d->fmt ? d->fileSize : 0;
}

std::string FFDecoder::FormatName() const {
    if (!d->fmt)
        return {};
    if (isPictureDemuxer(d->fmt->iformat->name))
        return "image2";
    return d->fmt->iformat->name;
}

std::string FFDecoder::FormatLongName() const {
    if (!d->fmt || !d->fmt->iformat->long_name)
        return {};
    return d->fmt->iformat->long_name;
}

std::string FFDecoder::FileInfoText() const {
    if (!d->fmt)
        return {};
    AVFormatContext* fmt = d->fmt;
    std::ostringstream out;
    out << "File: " << d->fileName << "\n";
    out << "Format: " << fmt->iformat->name;
    if (fmt->iformat->long_name)
        out << " (" << fmt->iformat->long_name << ")";
    out << "\n";
    out << "Size: " << d->fileSize << " bytes\n";
    out << "Duration: " << formatDuration(fmt->duration);
    if (fmt->start_time != AV_NOPTS_VALUE) {
        char buf[64];
        snprintf(buf, sizeof buf, "%.6f", fmt->start_time / double(AV_TIME_BASE));
        out << ", start: " << buf;
    }
    if (fmt->bit_rate > 0)
        out << ", bitrate: " << fmt->bit_rate / 1000 << " kb/s";
    else
        out << ", bitrate: N/A";
    out << "\n";
    const AVDictionaryEntry* title = av_dict_get(fmt->metadata, "title", nullptr, 0);
    if (title && title->value && *title->value)
        out << "Title: " << title->value << "\n";
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        char desc[512] = {};
        AVCodecContext* cc = avcodec_alloc_context3(nullptr);
        if (cc && avcodec_parameters_to_context(cc, st->codecpar) >= 0)
            avcodec_string(desc, sizeof desc, cc, 0);
        avcodec_free_context(&cc);
        out << "Stream #" << i << ": "
            << (desc[0] ? desc : mediaTypeName(st->codecpar->codec_type));
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            AVRational fr = st->avg_frame_rate;
            if (fr.num > 0 && fr.den > 0 && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                char buf[32];
                snprintf(buf, sizeof buf, ", %.5g fps", av_q2d(fr));
                out << buf;
            }
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
                out << " (attached picture)";
        }
        const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0);
        if (lang && lang->value && *lang->value)
            out << " [" << lang->value << "]";
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            out << ", duration "
                << formatDuration(av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
        out << "\n";
    }
    return out.str();
}

SourceFacts FFDecoder::Facts() const {
    return ProbeSourceFacts(d->fmt);
}

SourceFacts SourceFactsFromDecoder(const FFDecoder& decoder) {
    return decoder.Facts();
}

bool FFDecoder::GetFileStreamInfo(TFileStreamInfo& info) const {
    info = TFileStreamInfo{};
    if (!d->fmt)
        return false;
    info.StartTime = d->fmt->start_time;
    info.Duration = d->fmt->duration;
    return true;
}

TFileStreamInfo FFDecoder::FileStreamInfo() const {
    TFileStreamInfo info;
    GetFileStreamInfo(info);
    return info;
}

int FFDecoder::StreamCount() const {
    return d->fmt ? int(d->fmt->nb_streams) : 0;
}

int FFDecoder::VideoStreamCount() const {
    if (!d->fmt)
        return 0;
    int n = 0;
    for (unsigned i = 0; i < d->fmt->nb_streams; ++i)
        if (d->fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            ++n;
    return n;
}

int FFDecoder::FirstVideoStreamIndex() const {
    return d->fmt ? d->bestVideo : -1;
}
int FFDecoder::FirstAudioStreamIndex() const {
    return d->fmt ? d->bestAudio : -1;
}

int FFDecoder::FirstSubtitleStreamIndex() const {
    if (!d->fmt)
        return -1;
    for (unsigned i = 0; i < d->fmt->nb_streams; ++i)
        if (d->fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            return int(i);
    return -1;
}

bool FFDecoder::GetVideoStreamInfos(int streamIndex, TVideoStreamInfo& info) const {
    info = TVideoStreamInfo{};
    if (!d->fmt || streamIndex < 0 || streamIndex >= int(d->fmt->nb_streams))
        return false;
    AVStream* st = d->fmt->streams[streamIndex];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO)
        return false;
    info.Width = par->width;
    info.Height = par->height;
    info.BitRate = d->videoBitRate(streamIndex);
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        info.DurationScaled = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    const AVRational fr = av_guess_frame_rate(d->fmt, st, nullptr);
    if (fr.num > 0 && fr.den > 0) {
        info.FrameRateNum = fr.num;
        info.FrameRateDen = fr.den;
    }
    info.CodecName = avcodec_get_name(par->codec_id);
    AVRational sar = av_guess_sample_aspect_ratio(d->fmt, st, nullptr);
    if (sar.num > 0 && sar.den > 0) {
        info.SarNum = sar.num;
        info.SarDen = sar.den;
    }
    info.AttachedPicture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
        if (!std::isnan(theta)) {
            int deg = int(std::lround(theta / 90.0)) * 90 % 360;
            info.Rotation = deg < 0 ? deg + 360 : deg;
        }
    }
    return true;
}

bool FFDecoder::FirstVideoStreamInfo(TVideoStreamInfo& info) const {
    return GetVideoStreamInfos(FirstVideoStreamIndex(), info);
}

bool FFDecoder::GetAudioStreamInfos(int streamIndex, TAudioStreamInfo& info) const {
    info = TAudioStreamInfo{};
    if (!d->fmt || streamIndex < 0 || streamIndex >= int(d->fmt->nb_streams))
        return false;
    AVStream* st = d->fmt->streams[streamIndex];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO)
        return false;
    info.SampleRate = par->sample_rate;
    info.Channels = par->ch_layout.nb_channels;
    info.BitRate = par->bit_rate;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        info.DurationScaled = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    info.CodecName = avcodec_get_name(par->codec_id);
    return true;
}

bool FFDecoder::Decode(int streamIndex) {
    return d->decode(streamIndex);
}

bool FFDecoder::DecodePreviousFrame(int streamIndex) {
    return d->decodePrevious(streamIndex);
}

bool FFDecoder::Seek(int64_t timeUs, int flags) {
    if (!d->fmt)
        return d->fail("No file is open");
    if (timeUs == kNoTime)
        return d->fail("No seek time given");
    if (d->bestVideo < 0 && d->videoIndex < 0) {
        // No video: only the demuxer position moves.
        return d->seekKeyAtOrBefore(-1, timeUs);
    }
    if (!d->ensureVideo(-1))
        return false;
    int64_t ts = d->toStreamTs(timeUs);
    if (flags & sfAny)
        return d->seekAny(ts);
    return d->seekFrameAtOrBefore(ts);
}

int64_t FFDecoder::FramePTS() const {
    if (!d->current || !d->vstream())
        return kNoTime;
    return d->toUs(d->current->pts);
}

bool FFDecoder::CopyToBitmap(TBitmap32& bmp) const {
    if (!d->current)
        return d->fail("No frame has been decoded yet");
    const AVFrame* f = d->current.get();
    if (f->width <= 0 || f->height <= 0 || f->format < 0)
        return d->fail("The current frame has no picture");
    const AVPixelFormat srcFormat = AVPixelFormat(f->format);
    // Bilinear, the converter's usual quality: sizes stay the same, so only the chroma is
    // interpolated, and the planar YUV formats take the converter's fast vectorised path. The
    // context is kept for the next frame of the same size and format.
    d->sws = sws_getCachedContext(d->sws, f->width, f->height, srcFormat, f->width, f->height,
                                  AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->sws) {
        const char* name = av_get_pix_fmt_name(srcFormat);
        return d->fail(std::string("Cannot convert frames of pixel format ") +
                       (name ? name : "unknown"));
    }
    // The picture goes into a buffer of the decoder and is swapped into `bmp` only when the
    // conversion succeeded; the buffer `bmp` had comes back for the next frame, so stepping
    // through a file allocates nothing.
    const int stride = f->width * 4;
    std::vector<uint8_t>& buf = d->spare;
    // The converter's vectorised path writes whole blocks of pixels: for a width that is not a
    // multiple of its block it writes past the end of the last row. The buffer has room for that
    // while converting and is cut to the picture afterwards.
    const size_t pictureBytes = size_t(stride) * size_t(f->height);
    buf.resize(pictureBytes + 64 * 4);
    uint8_t* dst[4] = {buf.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    const int h = sws_scale(d->sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    buf.resize(pictureBytes);
    if (h != f->height)
        return d->fail("Cannot convert the current frame");
    // Without alpha in the source the conversion writes 255; a source with transparency is
    // shown opaque.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(srcFormat);
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL))) {
        for (size_t i = 3; i < buf.size(); i += 4)
            buf[i] = 255;
    }
    bmp.Width = f->width;
    bmp.Height = f->height;
    bmp.Stride = stride;
    bmp.Pixels.swap(buf);
    return true;
}

} // namespace mc::engine
