// Mux stage (Muxer): the output context and its file (OutputGuard), the header (written once every
// encoder is open; until then packets wait in the mux queue, limited as -max_muxing_queue_size
// limits it), the time-stamp repair before each packet goes to the muxer, the trailer, and the
// checks of an output: before a run (CheckOutput), during it (size limit, -shortest) and after
// it (nothing written, converted length).

#include "Muxer.h"

#include "StreamCopy.h"
#include "TranscodeHelpers.h"

#include "FFError.h"
#include "FilterGraphGuard.h"
#include "OptionParser.h"
#include "OutputFile.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace mc::engine {

namespace {

std::string seconds(int64_t us) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.3f", double(us) / AV_TIME_BASE);
    return buf;
}

} // namespace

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

MuxStream::~MuxStream() {
    for (AVPacket* p : queue)
        av_packet_free(&p);
}

// The muxer's context (owned by `m_output`), the muxer settings, and the checks that the output
// may be written (format refused, same file as the input).
bool Muxer::open() {
    OutputSpec& out = m_ctx.out;
    if (allocOutputContext(out, &m_oc, m_ctx.error) < 0)
        return false;
    m_output.Adopt(m_oc);
    AVFormatContext* oc = m_oc;
    const AVOutputFormat* ofmt = oc->oformat;
    {
        const std::string refusal = OutputFormatRefusal(ofmt, out.fileName);
        if (!refusal.empty())
            return m_ctx.fail("The output format '" + std::string(ofmt->name) +
                              "' is refused: " + refusal);
    }
    // Whatever the muxer opens itself goes through the file protocol only.
    av_freep(&oc->protocol_whitelist);
    oc->protocol_whitelist = av_strdup("file");
    if (out.durationUs == kNoTime && out.stopUs != kNoTime) {
        out.durationUs = out.stopUs - (out.startUs == kNoTime ? 0 : out.startUs);
        if (out.durationUs <= 0)
            return m_ctx.fail("-to value smaller than -ss; aborting.");
    }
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
            m_ctx.note(4, std::string("The option ") +
                              (w == "forceKeyFrames" ? "-force_key_frames"
                               : w == "copyTs"       ? "-copyts/-start_at_zero"
                                                     : "-async") +
                              " is not supported by this converter and is ignored.");
    }
    for (int k = 0; k < 3; ++k) {
        if (!out.streams[k].bitstreamFilters.empty())
            m_ctx.note(4, "-bsf is not supported by this converter and is ignored.");
        if (!out.streams[k].disposition.empty())
            m_ctx.note(4, "-disposition is not supported by this converter and is ignored.");
    }

    // Refuse to write over the input: that would destroy the source while reading it. A hard
    // link or another path to the source is the source.
    if (SameFile(m_ctx.in.fileName, out.fileName))
        return m_ctx.fail("Output file '" + out.fileName + "' is the same file as the input");
    return true;
}

AVStream* Muxer::addStream(int maxQueue) {
    AVStream* st = avformat_new_stream(m_oc, nullptr);
    if (!st)
        return nullptr;
    auto m = std::make_unique<MuxStream>();
    m->st = st;
    m->maxQueue = maxQueue;
    m_streams.push_back(std::move(m));
    return st;
}

// Chapters, as the ffmpeg program copies them from the input.
void Muxer::copyChapters(const AVFormatContext* ic, int64_t tsOffsetUs) {
    const OutputSpec& out = m_ctx.out;
    AVFormatContext* oc = m_oc;
    const AVOutputFormat* ofmt = oc->oformat;
    if (ic->nb_chapters && ofmt->name && strcmp(ofmt->name, "null")) {
        const int64_t recording = out.durationUs != kNoTime ? out.durationUs : INT64_MAX;
        for (unsigned i = 0; i < ic->nb_chapters; ++i) {
            const AVChapter* in_ch = ic->chapters[i];
            int64_t start = av_rescale_q(-tsOffsetUs, AV_TIME_BASE_Q, in_ch->time_base);
            int64_t rt = recording == INT64_MAX
                             ? INT64_MAX
                             : av_rescale_q(recording, AV_TIME_BASE_Q, in_ch->time_base);
            if (in_ch->end < start)
                continue;
            if (rt != INT64_MAX && rt < in_ch->start - start)
                break;
            AVChapter* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (!ch)
                break;
            ch->id = in_ch->id;
            ch->time_base = in_ch->time_base;
            ch->start = std::max<int64_t>(0, in_ch->start - start);
            ch->end = rt == INT64_MAX ? in_ch->end - start : std::min(rt, in_ch->end - start);
            av_dict_copy(&ch->metadata, in_ch->metadata, 0);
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
}

// After the streams exist: metadata and chapters from the input, then the file.
bool Muxer::openFile(const AVFormatContext* ic, int64_t tsOffsetUs) {
    const OutputSpec& out = m_ctx.out;
    AVFormatContext* oc = m_oc;
    m_ic = ic;
    av_dict_copy(&oc->metadata, ic->metadata, AV_DICT_DONT_OVERWRITE);
    // The recording date stays with the file (the ffmpeg program drops it): a converted film
    // or phone video is still the one recorded then.
    av_dict_set(&oc->metadata, "encoder", nullptr, 0);
    for (const auto& [k, v] : out.metadata)
        av_dict_set(&oc->metadata, k.c_str(), v.empty() ? nullptr : v.c_str(), 0);
    copyChapters(ic, tsOffsetUs);
    return prepareFile();
}

// The output file (written under a temporary name, OutputGuard), or the name a muxer that
// opens its own files is given; then the expected length for the progress figures.
bool Muxer::prepareFile() {
    const OutputSpec& out = m_ctx.out;
    const InputSpec& in = m_ctx.in;
    const AVFormatContext* ic = m_ic;
    AVFormatContext* oc = m_oc;
    const AVOutputFormat* ofmt = oc->oformat;
    // A single picture (image2 without a %d pattern) is opened by the muxer itself under the
    // context's name, so it goes through the same temporary name.
    const bool picture =
        !strcmp(ofmt->name, "image2") && out.fileName.find('%') == std::string::npos;
    if (!(ofmt->flags & AVFMT_NOFILE) || picture) {
        // Written under a temporary name and renamed over the target at the end (OutputGuard).
        std::string err;
        if (!m_output.OpenFile(out.fileName, !(ofmt->flags & AVFMT_NOFILE), err))
            return m_ctx.fail(err);
    } else if (strcmp(ofmt->name, "null") && !CheckOutputTarget(out.fileName, m_ctx.error)) {
        return false;
    } else if (!strcmp(ofmt->name, "image2")) {
        // A picture name with a '%' that is no number pattern (those are refused): the muxer
        // gets it through the file protocol with each '%' doubled, so that it writes exactly
        // that name (unless -update makes it take the name as it is).
        bool update = false;
        for (const auto& [key, value] : out.muxerOptions)
            if (key == "update")
                update = value != "0" && value != "false";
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
    if (ic->duration > 0)
        total = ic->duration - (in.seekUs != kNoTime ? in.seekUs : 0);
    if (in.durationUs != kNoTime && in.durationUs > 0 && (total <= 0 || in.durationUs < total))
        total = in.durationUs;
    if (out.startUs != kNoTime && total > 0)
        total -= out.startUs;
    if (out.durationUs != kNoTime && out.durationUs > 0 && (total <= 0 || out.durationUs < total))
        total = out.durationUs;
    m_totalUs = std::max<int64_t>(0, total);
    return true;
}

bool Muxer::streamReady(int output, AVRational timeBase, bool takeStreamBase) {
    MuxStream& m = *m_streams[size_t(output)];
    m.ready = true;
    m.timeBase = timeBase;
    m.takesStreamBase = takeStreamBase;
    return writeHeader();
}

bool Muxer::writeHeader() {
    const OutputSpec& out = m_ctx.out;
    AVFormatContext* oc = m_oc;
    if (m_headerWritten)
        return true;
    for (const auto& m : m_streams)
        if (!m->ready)
            return true;
    AVDictionary* opts = toDict(out.muxerOptions);
    int ret = avformat_write_header(oc, &opts);
    for (const AVDictionaryEntry* e = nullptr;
         (e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX));)
        m_ctx.note(4, std::string("Option ") + e->key + " was not used by the " +
                          oc->oformat->name + " muxer.");
    av_dict_free(&opts);
    if (ret < 0) {
        // A write that failed (disk full, quota, size limit) is no fault of the parameters.
        const int written = oc->pb && oc->pb->error < 0 ? oc->pb->error : 0;
        if (written < 0 || ret == AVERROR(ENOSPC) || ret == AVERROR(EDQUOT) ||
            ret == AVERROR(EFBIG) || ret == AVERROR(EIO))
            return m_ctx.fail("Could not write the header of output file '" + out.fileName +
                              "': " + AvErrorText(written < 0 ? written : ret));
        return m_ctx.fail(
            "Could not write header for output file #0 (incorrect codec parameters ?): " +
            AvErrorText(ret));
    }
    m_headerWritten = true;
    av_dump_format(oc, 0, out.fileName.c_str(), 1);
    for (size_t i = 0; i < m_streams.size(); ++i) {
        MuxStream& m = *m_streams[i];
        // the stream's own time base, which libavformat chose: only while nothing of it waits
        if (m.takesStreamBase && m.queue.empty())
            m.timeBase = m.st->time_base;
        while (!m.queue.empty()) {
            AVPacket* p = m.queue.front();
            m.queue.pop_front();
            bool ok = mux(m, int(i), p);
            av_packet_free(&p);
            if (!ok)
                return false;
        }
        m.queueBytes = 0;
    }
    return true;
}

bool Muxer::write(int output, AVPacket* pkt) {
    MuxStream& m = *m_streams[size_t(output)];
    if (!m_headerWritten) {
        // Streams whose encoder is ready wait here for the others; the ffmpeg program allows the
        // wait to grow past -max_muxing_queue_size packets only while it holds under 50 MB.
        const size_t threshold = size_t(std::max(
            0,
            m_ctx.out.streams[int(m_ctx.outputs[size_t(output)].kind)].muxingQueueDataThreshold));
        if (m.queue.size() >= size_t(std::max(m.maxQueue, 1)) &&
            m.queueBytes + size_t(pkt->size) > threshold)
            return m_ctx.fail(
                "Too many packets buffered for output stream 0:" + std::to_string(output) + ".");
        AVPacket* copy = av_packet_clone(pkt);
        if (!copy)
            return m_ctx.fail("Out of memory");
        m.queue.push_back(copy);
        m.queueBytes += size_t(pkt->size);
        return true;
    }
    return mux(m, output, pkt);
}

bool Muxer::mux(MuxStream& m, int output, AVPacket* pkt) {
    AVFormatContext* oc = m_oc;
    av_packet_rescale_ts(pkt, m.timeBase, m.st->time_base);
    if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        if (pkt->dts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE && pkt->dts > pkt->pts) {
            const int64_t l = m.lastDts == AV_NOPTS_VALUE ? INT64_MIN / 2 : m.lastDts + 1;
            pkt->pts = pkt->dts = pkt->pts + pkt->dts + l - std::min({pkt->pts, pkt->dts, l}) -
                                  std::max({pkt->pts, pkt->dts, l});
        }
        if (pkt->dts != AV_NOPTS_VALUE && m.lastDts != AV_NOPTS_VALUE) {
            const int64_t max = m.lastDts + !(oc->oformat->flags & AVFMT_TS_NONSTRICT);
            if (pkt->dts < max) {
                if (pkt->pts >= pkt->dts)
                    pkt->pts = std::max(pkt->pts, max);
                pkt->dts = max;
            }
        }
    }
    m.lastDts = pkt->dts;
    const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (t != AV_NOPTS_VALUE) {
        const int64_t end =
            av_rescale_q(t + std::max<int64_t>(pkt->duration, 0), m.st->time_base, AV_TIME_BASE_Q);
        m.endUs = std::max(m.endUs, end);
    }
    pkt->stream_index = output;
    int ret = av_interleaved_write_frame(oc, pkt);
    if (ret < 0)
        return m_ctx.fail("Error muxing a packet for output stream #0:" + std::to_string(output) +
                          ": " + AvErrorText(ret));
    ++m_packetsWritten;
    return true;
}

bool Muxer::sizeReached() const {
    const int64_t limit = m_ctx.out.limitFileSize;
    return limit > 0 && m_oc && m_oc->pb && avio_tell(m_oc->pb) >= limit;
}

int64_t Muxer::bytesWritten() const {
    if (!m_oc || !m_oc->pb)
        return 0;
    return std::max<int64_t>(avio_tell(m_oc->pb), 0);
}

bool Muxer::writeTrailer() {
    const int ret = av_write_trailer(m_oc);
    if (ret < 0)
        return m_ctx.fail("Error writing trailer of " + m_ctx.out.fileName + ": " +
                          AvErrorText(ret));
    return true;
}

// The output is closed and kept only when the run went well (or was stopped) and at least one
// packet reached the muxer: a file without a single frame is no output (no player opens it, and
// an existing file of that name must not be replaced by it), so a stop before the first frame
// leaves no file either. What is not committed here is deleted when the run ends (OutputGuard).
//
// A stopped run means "not this run": it never replaces a file, and what it converted goes to
// the next free numbered name beside a file that exists. A finished run replaces an existing file
// only when the task allows it; otherwise it takes a numbered name or fails with its data kept,
// as the task says. Nothing is replaced that appeared while the run worked (another process's
// output of the same name, say) unless replacing was allowed.
bool Muxer::close(bool stopped) {
    const OutputSpec& out = m_ctx.out;
    const std::string& error = m_ctx.error;
    std::string err;
    if (!m_output.Close(err))
        m_ctx.fail(err);
    const bool nothing = m_packetsWritten == 0;
    // A first pass only measures: libvpx gives no packet at all in it.
    if (error.empty() && nothing && !stopped && out.videoPass != 1)
        m_ctx.fail(nothingWrittenReason());
    if (!error.empty() || nothing) {
        m_output.Discard();
        if (nothing && stopped && error.empty())
            m_ctx.note(4, "Stopped before the first frame was written: no output file was made.");
        return error.empty();
    }
    const WhenTaken whenTaken = WhenTakenFor(stopped, out.overwrite, out.numberWhenTaken);
    if (!m_output.Commit(whenTaken, err))
        return m_ctx.fail(err);
    const std::string kept = m_output.FinalPath();
    if (!kept.empty() && kept != out.fileName) {
        m_keptName = kept;
        m_keptNote = KeptElsewhereNote(out.fileName, kept, stopped, "conversion", "converted");
        m_ctx.note(4, m_keptNote);
    }
    return true;
}

std::string Muxer::nothingWrittenReason() const {
    const InputSpec& in = m_ctx.in;
    const OutputSpec& out = m_ctx.out;
    const AVFormatContext* ic = m_ic;
    std::string why;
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

int64_t Muxer::convertedUs() const {
    int64_t us = 0;
    for (const auto& m : m_streams)
        us = std::max(us, m->endUs);
    return us;
}

// A source that ends clearly before the length it declares was cut short (a truncated
// download, a damaged index): more than a second and more than 2 % missing.
void Muxer::checkConvertedLength() {
    if (m_totalUs <= 0)
        return;
    const int64_t missing = m_totalUs - convertedUs();
    if (missing > 1000000 && missing * 50 > m_totalUs) {
        char text[160];
        snprintf(text, sizeof text,
                 "The source ended early: %.1f s of the %.1f s it declares were converted",
                 double(convertedUs()) / 1e6, double(m_totalUs) / 1e6);
        m_ctx.problemFound(text);
    }
}

// ---------------------------------------------------------------------------------------------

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
        if (s.encoder == "copy") {
            // a stream that will be there: refused when an option needs its frames or the
            // container cannot hold its codec
            if (!have[k] || s.disabled || input.streamDisabled[k])
                continue;
            if (k < 2 && av_guess_codec(ofmt, nullptr, output.fileName.c_str(), nullptr,
                                        mediaType(StreamKind(k))) == AV_CODEC_ID_NONE)
                continue;
            err = CopyOptionRefusal(output, StreamKind(k));
            if (err.empty())
                err = CopyContainerRefusal(ofmt, facts.codecId[k], StreamKind(k));
            ok = err.empty();
            continue;
        }
        if (!have[k] || s.disabled || input.streamDisabled[k] || k == 2)
            continue;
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
    std::string why;
    if (ok && !output.filterGraph.empty() && facts.hasVideo && !output.streams[0].disabled &&
        !CheckFilterGraph(output.filterGraph, why)) {
        err = "Error in the video filter graph '" + output.filterGraph + "': " + why;
        ok = false;
    }
    avformat_free_context(oc);
    return ok;
}

} // namespace mc::engine
