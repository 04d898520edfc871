// Input stage (Demuxer): opening the source (or taking the open handed over from the probe), the
// seek of -ss, the choice of the input streams an output takes, the demux loop on its own thread,
// and the probe that reports a source's facts before a run.

#include "Demuxer.h"

#include "TranscodeHelpers.h"

#include "EngineNotes.h"
#include "FFError.h"
#include "StreamKindTraits.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace mc::engine {

AVMediaType mediaType(StreamKind k) {
    return TraitsOf(k).mediaType;
}

const char* kindWord(StreamKind k) {
    return TraitsOf(k).word;
}

AVDictionary* toDict(const OptionList& list) {
    AVDictionary* d = nullptr;
    for (const auto& [k, v] : list)
        av_dict_set(&d, k.c_str(), v.c_str(), 0);
    return d;
}

int openInputFile(const InputSpec& in, AVFormatContext** out, std::string& err,
                  const AVIOInterruptCB* interrupt, FileStamp* stamp) {
    if (stamp)
        stamp->Take(in.fileName);
    struct stat stbuf {};
    if (::stat(in.fileName.c_str(), &stbuf) != 0) {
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
        fmt = av_find_input_format(in.forceFormat.c_str());
        if (!fmt) {
            err = "Unknown input format: '" + in.forceFormat + "'";
            return AVERROR(EINVAL);
        }
    }
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) {
        err = "Out of memory";
        return AVERROR(ENOMEM);
    }
    if (interrupt)
        ic->interrupt_callback = *interrupt;
    AVDictionary* opts = toDict(in.formatOptions);
    if (!av_dict_get(opts, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE))
        av_dict_set(&opts, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
    // Local files only, also for what a demuxer opens itself (play lists, references), and a
    // name like "a%d.png" is that one picture, not a numbered sequence.
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "pattern_type", "none", AV_DICT_DONT_OVERWRITE);
    // Always through the file protocol: a name like "concat:a|b" or "http:x" is a file name here.
    const std::string url = "file:" + in.fileName;
    int ret = avformat_open_input(&ic, url.c_str(), fmt, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        err = in.fileName + ": " + AvErrorText(ret);
        return ret;
    }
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

StreamChoice chooseStreams(const AVFormatContext* ic, const InputSpec& in,
                           const AVOutputFormat* ofmt, const OutputSpec& out) {
    StreamChoice c;
    const char* fname = out.fileName.c_str();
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
    if (!ss.disabled && !in.streamDisabled[2] && ss.encoder == "copy") {
        // a copy takes the first subtitle stream, whatever its kind
        for (unsigned i = 0; i < ic->nb_streams && c.index[2] < 0; ++i)
            if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
                c.index[2] = int(i);
    } else if (!ss.disabled && !in.streamDisabled[2]) {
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
                const int ip = id ? (id->props & mask) : 0, op = od ? (od->props & mask) : 0;
                if (!ss.encoder.empty() || (ip & op) || (id && od && (!id->props || !od->props))) {
                    c.index[2] = int(i);
                    break;
                }
            }
        }
    }
    return c;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The stream whose key frames decide where reading starts after a seek: the video stream the
// output would take (the audio stream when there is no video or video is off), -1 for none.
int guideStream(AVFormatContext* ic, const InputSpec& in) {
    if (!in.streamDisabled[int(StreamKind::Video)]) {
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVStream* st = ic->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                const int best = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
                return best >= 0 ? best : int(i);
            }
        }
    }
    if (!in.streamDisabled[int(StreamKind::Audio)])
        return av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    return -1;
}

// Presentation time (AV_TIME_BASE, the file's time line) of the first key packet of `stream`
// that the demuxer reads from where it stands; AV_NOPTS_VALUE when none comes before the end
// (or within a bound that no real file reaches between two key frames), or it has no time.
int64_t firstKeyTime(AVFormatContext* ic, int stream) {
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return AV_NOPTS_VALUE;
    int64_t at = AV_NOPTS_VALUE;
    for (int n = 0; n < 20000 && av_read_frame(ic, pkt) >= 0; ++n) {
        const bool found = pkt->stream_index == stream && (pkt->flags & AV_PKT_FLAG_KEY);
        if (found && pkt->pts != AV_NOPTS_VALUE) {
            at = av_rescale_q(pkt->pts, ic->streams[stream]->time_base, AV_TIME_BASE_Q);
        } else if (found && pkt->dts != AV_NOPTS_VALUE) {
            // Program streams give a time only to the first frame of a packet. A key frame is
            // shown after the frames that follow it in decoding order and refer back to it:
            // assume a long run of them, so the frame is taken no earlier than it is shown.
            const AVStream* st = ic->streams[stream];
            const AVRational rate =
                st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            const int64_t run = rate.num > 0 && rate.den > 0
                                    ? av_rescale_q(16, av_inv_q(rate), AV_TIME_BASE_Q)
                                    : AV_TIME_BASE / 2;
            at = av_rescale_q(pkt->dts, st->time_base, AV_TIME_BASE_Q) + run;
        }
        av_packet_unref(pkt);
        if (found)
            break;
    }
    av_packet_free(&pkt);
    return at;
}

// Seeks so that reading starts at a key frame of `guide` at or before `target` (AV_TIME_BASE,
// the file's time line), starting with `seekTs`. Demuxers that seek by searching time stamps
// (MPEG transport and program streams) and files whose video starts late (MP4 without an edit
// list, B-frames) land after the target: every frame from there to the next key frame would be
// missing and frame-rate sync would fill the gap with copies of the first one. Then it seeks
// further back, by a second and then twice as far each time. The frames before the target are
// decoded and dropped by the input trim of the filter graphs. Returns the last seek's result.
int seekKeyAtOrBefore(AVFormatContext* ic, int guide, int64_t target, int64_t seekTs) {
    const int64_t first = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    int64_t step = AV_TIME_BASE;
    int ret = avformat_seek_file(ic, -1, INT64_MIN, seekTs, seekTs, 0);
    if (ret < 0 || guide < 0)
        return ret;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int64_t key = firstKeyTime(ic, guide);
        // no key frame with a time (a demuxer that marks none): nothing to go by
        if (key == AV_NOPTS_VALUE || key <= target || seekTs <= first)
            break;
        if (key < seekTs)
            seekTs = key;
        seekTs = std::max(first, seekTs - step);
        step *= 2;
        ret = avformat_seek_file(ic, -1, INT64_MIN, seekTs, seekTs, 0);
        if (ret < 0)
            return ret;
    }
    // Reading for the key frame moved the demuxer on: back to the chosen point.
    return avformat_seek_file(ic, -1, INT64_MIN, seekTs, seekTs, 0);
}

} // namespace

Demuxer::~Demuxer() {
    join();
    avformat_close_input(&m_ic);
}

int Demuxer::interrupt(void* opaque) {
    // Ends a slow open or a blocked read of the input once the task stops or no longer reads.
    auto* ctx = static_cast<RunContext*>(opaque);
    return ctx->stopRequested || ctx->demuxAbort;
}

bool Demuxer::open() {
    InputSpec& in = m_ctx.in;
    const AVIOInterruptCB interrupt{&Demuxer::interrupt, &m_ctx};
    int ret = 0;
    if (m_opened && m_opened->Fits(in)) {
        m_ic = m_opened->Release(interrupt, m_relay);
        m_ctx.note(6,
                   in.fileName + ": reading the source as it was opened when the task was added.");
    } else {
        if (m_opened)
            m_ctx.note(6,
                       in.fileName + ": the source changed after it was probed; opening it again.");
        m_opened.reset();
        ret = openInputFile(in, &m_ic, m_ctx.error, &interrupt);
        if (ret < 0)
            return false;
    }
    AVFormatContext* ic = m_ic;
    av_dump_format(ic, 0, in.fileName.c_str(), 0);

    // Seek as the ffmpeg program does; the output starts exactly at the seek point because the
    // filter graphs trim what lies before it.
    if (in.seekFromEofUs != kNoTime && in.seekUs == kNoTime) {
        if (ic->duration > 0)
            in.seekUs = std::max<int64_t>(0, in.seekFromEofUs + ic->duration);
        else
            m_ctx.note(4, in.fileName + ": -sseof is ignored: the input's duration is unknown.");
    }
    if (in.durationUs == kNoTime && in.stopUs != kNoTime) {
        in.durationUs = in.stopUs - (in.seekUs == kNoTime ? 0 : in.seekUs);
        if (in.durationUs <= 0)
            return m_ctx.fail("-to value smaller than -ss; aborting.");
    }
    for (const std::string& n : in.notes)
        m_ctx.note(4, n);
    if (in.streamLoop != 0)
        m_ctx.note(4, "-stream_loop is not supported by this converter and is ignored.");
    if (in.readRate > 0)
        m_ctx.note(4, "-re / -readrate is not supported by this converter and is ignored.");
    if (in.frameRateNum > 0)
        m_ctx.note(4, "-r on the input is not supported by this converter and is ignored.");
    for (const std::string& tag : in.codecTag)
        if (!tag.empty())
            m_ctx.note(4, "-tag on the input is not supported by this converter and is ignored.");
    int64_t timestamp = in.seekUs == kNoTime ? 0 : in.seekUs;
    if (ic->start_time != AV_NOPTS_VALUE)
        timestamp += ic->start_time;
    if (in.seekUs != kNoTime) {
        int64_t seekTs = timestamp;
        if (!(ic->iformat->flags & AVFMT_SEEK_TO_PTS)) {
            for (unsigned i = 0; i < ic->nb_streams; ++i) {
                if (ic->streams[i]->codecpar->video_delay) {
                    seekTs -= 3 * AV_TIME_BASE / 23;
                    break;
                }
            }
        }
        ret = seekKeyAtOrBefore(ic, guideStream(ic, in), timestamp, seekTs);
        if (ret < 0)
            m_ctx.note(4, in.fileName + ": could not seek to position " +
                              std::to_string(double(timestamp) / AV_TIME_BASE));
    }
    m_tsOffsetUs = in.tsOffsetUs - timestamp;
    m_taken.assign(ic->nb_streams, false);
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

void Demuxer::take(int index) {
    m_taken[size_t(index)] = true;
    m_ic->streams[index]->discard = AVDISCARD_DEFAULT;
}

void Demuxer::start() {
    {
        std::lock_guard<std::mutex> lock(m_ctx.pauseMutex);
        m_ctx.demuxRunning = true;
    }
    m_thread = std::thread([this] {
        FFLogger::JobScope scope(m_ctx.jobTag.get());
        loop();
        std::unique_lock<std::mutex> lock(m_ctx.pauseMutex);
        m_ctx.demuxRunning = false;
        m_ctx.parkedChanged(lock);
    });
}

void Demuxer::join() {
    m_ctx.demuxAbort = true;
    m_queue.abort();
    if (m_thread.joinable())
        m_thread.join();
    m_queue.clear();
}

// One read: the streams released since the last read are dropped first.
Demuxer::Read Demuxer::readOne(AVPacket* pkt, int& status) {
    if (m_releasePending.exchange(false)) {
        std::lock_guard<std::mutex> lock(m_releaseMutex);
        for (int i : m_released)
            m_ic->streams[i]->discard = AVDISCARD_ALL;
    }
    const int ret = av_read_frame(m_ic, pkt);
    if (m_ic->pb)
        m_bytesRead = m_ic->pb->bytes_read;
    if (ret == AVERROR(EAGAIN)) {
        av_packet_unref(pkt);
        status = 0;
        return m_ctx.demuxAbort || m_ctx.stopRequested ? Read::End : Read::Again;
    }
    if (ret < 0) {
        av_packet_unref(pkt);
        status = ret == AVERROR_EOF ? 0 : ret;
        return Read::End;
    }
    ++m_packetsRead;
    if (pkt->stream_index < 0 || size_t(pkt->stream_index) >= m_taken.size() ||
        !m_taken[size_t(pkt->stream_index)]) {
        av_packet_unref(pkt);
        return Read::Skipped;
    }
    return Read::Packet;
}

void Demuxer::loop() {
    for (;;) {
        m_ctx.demuxPausePoint();
        if (m_queue.aborted())
            return;
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) {
            m_queue.finish(AVERROR(ENOMEM));
            return;
        }
        int status = 0;
        const Read read = readOne(pkt, status);
        if (read != Read::Packet) {
            av_packet_free(&pkt);
            if (read == Read::End) {
                m_queue.finish(status);
                return;
            }
            if (read == Read::Again)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        PacketQueue::Push pushed;
        while ((pushed = m_queue.push(pkt)) == PacketQueue::Push::Held)
            m_ctx.demuxPausePoint(); // the queue is full and the task paused: wait here
        if (pushed == PacketQueue::Push::Aborted)
            return;
    }
}

// The next packet read on the task thread itself (readOnTaskThread()).
AVPacket* Demuxer::readHere() {
    while (!m_ended) {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) {
            m_status = AVERROR(ENOMEM);
            m_ended = true;
            return nullptr;
        }
        const Read read = readOne(pkt, m_status);
        if (read == Read::Packet)
            return pkt;
        av_packet_free(&pkt);
        if (read == Read::End)
            m_ended = true;
        else if (read == Read::Again)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

AVPacket* Demuxer::next(bool& held) {
    held = false;
    AVPacket* pkt = m_onTaskThread ? readHere() : m_queue.pop(held);
    if (!pkt)
        return nullptr;
    const AVStream* st = m_ic->streams[pkt->stream_index];
    if (pkt->flags & AV_PKT_FLAG_CORRUPT)
        m_ctx.problemFound("Corrupt input packet in stream #0:" + std::to_string(st->index));
    const int64_t off = av_rescale_q(m_tsOffsetUs, AV_TIME_BASE_Q, st->time_base);
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += off;
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += off;
    return pkt;
}

void Demuxer::release(int index) {
    {
        std::lock_guard<std::mutex> lock(m_releaseMutex);
        m_released.push_back(index);
    }
    m_releasePending = true;
}

// ---------------------------------------------------------------------------------------------

bool Transcoder::ProbeInput(const InputSpec& input, SourceFacts& facts, std::string& err) {
    std::unique_ptr<OpenedSource> source;
    return ProbeInput(input, facts, err, source);
}

bool Transcoder::ProbeInput(const InputSpec& input, SourceFacts& facts, std::string& err,
                            std::unique_ptr<OpenedSource>& source) {
    if (!source || !source->Fits(input)) {
        source.reset();
        AVFormatContext* ic = nullptr;
        FileStamp stamp;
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

} // namespace mc::engine
