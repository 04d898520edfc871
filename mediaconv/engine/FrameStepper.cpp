#include "FrameStepper.h"

#include "FFError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

namespace mc::engine {

namespace {

using Clock = std::chrono::steady_clock;

// A limit that keeps bad input from blocking the caller.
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

} // namespace

struct FrameStepper::Impl {
    Impl(AVFormatContext* f, std::string name, int defaultVideo, Clock::time_point* d)
        : fmt(f), fileName(std::move(name)), bestVideo(defaultVideo), deadline(*d) {}
    ~Impl() {
        closeCodec();
        if (sws)
            sws_freeContext(sws);
    }

    mutable std::string lastErr;
    AVFormatContext* fmt;
    std::string fileName;
    int bestVideo;
    Clock::time_point& deadline;
    bool readSinceOpen = false;
    int videoIndex = -1; // stream in use for decoding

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

    bool fail(const std::string& msg) const {
        lastErr = msg;
        return false;
    }

    AVStream* vstream() const { return videoIndex >= 0 ? fmt->streams[videoIndex] : nullptr; }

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

    // Duration of one frame in stream time base by the guessed frame rate; 0 unknown.
    int64_t frameTicks() const {
        const AVRational fr = av_guess_frame_rate(fmt, vstream(), nullptr);
        if (fr.num <= 0 || fr.den <= 0)
            return 0;
        return std::max<int64_t>(av_rescale_q(1, av_inv_q(fr), vstream()->time_base), 0);
    }

    // The key frame the demuxer's index has at or before `ts` (its index time); AV_NOPTS_VALUE
    // when the demuxer keeps no index.
    int64_t indexedKeyAtOrBefore(int64_t ts) const {
        const AVIndexEntry* e =
            avformat_index_get_entry_from_timestamp(vstream(), ts, AVSEEK_FLAG_BACKWARD);
        return e ? e->timestamp : AV_NOPTS_VALUE;
    }

    // Whether a jump to `ts` is reached sooner by decoding on from the end of the run than by
    // seeking: the target lies within a second ahead, or further ahead in the same group of
    // pictures by the demuxer's index.
    bool walkOnReaches(int64_t ts) const {
        if (frames.empty() || decoderEof || noTimestamps())
            return false;
        const int64_t last = frames.back()->pts;
        if (last == AV_NOPTS_VALUE || ts == INT64_MIN || ts < last)
            return false;
        if (ts - last <= av_rescale_q(AV_TIME_BASE, AV_TIME_BASE_Q, vstream()->time_base))
            return true;
        // Index times may be decoding times (MP4), a little before the key frame's own time:
        // near a key frame the second above decides.
        const int64_t keyOfTarget = indexedKeyAtOrBefore(ts);
        const int64_t keyOfLast = indexedKeyAtOrBefore(last);
        return keyOfTarget != AV_NOPTS_VALUE && keyOfTarget == keyOfLast;
    }

    // The frame of the run that answers a jump to `ts`: the first frame at or after it
    // (`atOrAfter`) or the last frame at or before it; -1 when the run cannot tell. The run's
    // first frame counts as the stream's first frame only when `fromStart` (the run starts where a
    // seek to at or before `ts` put it); INT64_MIN asks for the first frame.
    int runAnswer(int64_t ts, bool atOrAfter, bool fromStart) const {
        const int n = int(frames.size());
        if (n == 0)
            return -1;
        for (const FramePtr& f : frames)
            if (f->pts == AV_NOPTS_VALUE)
                return -1;
        if (atOrAfter) {
            for (int i = 0; i < n; ++i)
                if (frames[i]->pts >= ts)
                    return i > 0 || fromStart || frames[0]->pts == ts ? i : -1;
            return decoderEof ? n - 1 : -1;
        }
        int idx = -1;
        for (int i = 0; i < n; ++i)
            if (frames[i]->pts <= ts)
                idx = i;
        if (idx < 0)
            return fromStart ? 0 : -1;
        if (idx == n - 1 && !decoderEof)
            return -1; // the next frame may still be at or before ts
        return idx;
    }

    // Walks to the frame of a jump (see FrameStepper::JumpTo). The frames before the target are
    // not converted; those more than the kept run before it are decoded without their
    // non-reference frames, unless `exhaustive`.
    FrameStepper::Jump jump(int64_t timeUs, bool atOrAfter,
                            const std::function<void()>& nearPicture,
                            const std::function<bool()>& stop, bool exhaustive) {
        if (!ensureVideo(-1))
            return FrameStepper::Jump::Failed;
        const int64_t ts = timeUs <= 0 ? INT64_MIN : toStreamTs(timeUs);
        int idx = runAnswer(ts, atOrAfter, false);
        bool fromStart = false;
        if (idx < 0 && !walkOnReaches(ts)) {
            // The first frame is sought at the stream's start, as the demuxers place it.
            const int64_t start =
                vstream()->start_time != AV_NOPTS_VALUE ? vstream()->start_time : 0;
            if (!seekFrameAtOrBefore(ts == INT64_MIN ? start : ts))
                return FrameStepper::Jump::Failed;
            fromStart = true;
            idx = runAnswer(ts, atOrAfter, true);
        }
        if (idx < 0) {
            // The nearest decoded frame at once: the key frame after a seek, else the last
            // frame of the run.
            current = frames.back();
            pos = int(frames.size()) - 1;
            if (nearPicture)
                nearPicture();
            readSinceOpen = true;
            const int64_t ticks = frameTicks();
            skipBeforePts = AV_NOPTS_VALUE;
            skippedUpToPts = AV_NOPTS_VALUE;
            if (!exhaustive && ts != INT64_MIN && ticks > 0 && !noTimestamps())
                skipBeforePts = ts - ticks * int64_t(maxCachedFrames() + 4);
            for (;;) {
                if (stop && stop()) {
                    skipBeforePts = AV_NOPTS_VALUE;
                    keepRunContiguous();
                    return FrameStepper::Jump::Overtaken;
                }
                FramePtr f;
                const int ret = decodeNext(f);
                if (ret >= 0)
                    appendFrame(f);
                else if (ret != AVERROR_EOF) {
                    skipBeforePts = AV_NOPTS_VALUE;
                    return fail("Cannot decode a frame: " + AvErrorText(ret)),
                           FrameStepper::Jump::Failed;
                }
                idx = runAnswer(ts, atOrAfter, fromStart);
                if (idx >= 0)
                    break;
                if (ret == AVERROR_EOF && frames.empty())
                    return fail("End of the video stream"), FrameStepper::Jump::Failed;
            }
            skipBeforePts = AV_NOPTS_VALUE;
            if (skippedUpToPts != AV_NOPTS_VALUE) {
                // Frames decoded while others were skipped may have gaps between them: the run
                // keeps only frames after every skipped one, and the answer must have its
                // predecessor in it to be sure no skipped frame came between.
                const FramePtr answer = frames[idx];
                keepRunContiguous();
                auto it = std::find(frames.begin(), frames.end(), answer);
                if (it == frames.end() || it == frames.begin()) {
                    resetRun();
                    return jump(timeUs, atOrAfter, nullptr, stop, true);
                }
                idx = int(it - frames.begin());
            }
        }
        pos = idx;
        current = frames[idx];
        return FrameStepper::Jump::Reached;
    }

    // Drops the frames of the run at or before the last skipped one (see skippedUpToPts).
    void keepRunContiguous() {
        if (skippedUpToPts == AV_NOPTS_VALUE)
            return;
        while (!frames.empty() &&
               (frames.front()->pts == AV_NOPTS_VALUE || frames.front()->pts <= skippedUpToPts)) {
            frames.pop_front();
            if (pos >= 0)
                --pos;
        }
        skippedUpToPts = AV_NOPTS_VALUE;
        if (pos < 0 || pos >= int(frames.size()) || frames[pos] != current)
            pos = -1;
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

FrameStepper::FrameStepper(AVFormatContext* fmt, std::string fileName, int defaultVideo,
                           Clock::time_point* deadline)
    : d(std::make_unique<Impl>(fmt, std::move(fileName), defaultVideo, deadline)) {}
FrameStepper::~FrameStepper() = default;

const std::string& FrameStepper::LastError() const {
    return d->lastErr;
}

bool FrameStepper::ReadSinceOpen() const {
    return d->readSinceOpen;
}

bool FrameStepper::Decode(int streamIndex) {
    return d->decode(streamIndex);
}

bool FrameStepper::DecodePrevious(int streamIndex) {
    return d->decodePrevious(streamIndex);
}

FrameStepper::Jump FrameStepper::JumpTo(int64_t timeUs, bool atOrAfter,
                                        const std::function<void()>& nearPicture,
                                        const std::function<bool()>& stop) {
    return d->jump(timeUs, atOrAfter, nearPicture, stop, false);
}

bool FrameStepper::Seek(int64_t timeUs, int flags) {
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

int64_t FrameStepper::FramePTS() const {
    if (!d->current || !d->vstream())
        return kNoTime;
    return d->toUs(d->current->pts);
}

bool FrameStepper::CopyToBitmap(TBitmap32& bmp) const {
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
