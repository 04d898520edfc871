/*
 * Measures the loudness of audio streams by decoding them through an FFmpeg filter graph, and
 * turns the figures into a loudnorm filter for the conversion that follows. The preparing step
 * picks the streams, has each one measured in its own pass over the file, plans a filter from the
 * result and stores it in the output options. Within a pass, packets go to the decoder, its frames
 * get time stamps counted from the start of the source, and the meter trims them to the cut and
 * collects the values from the frame metadata. The decoder and then the meter must be flushed
 * before the result is read. Errors travel as a false return with a text that the outer step
 * prefixes.
 */
#include "LoudnessMeter.h"

#include "AvPointers.h"
#include "FFError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace mc::engine {

namespace {

// Momentary loudness below this is silence to the integrated measurement (absolute gate).
constexpr double kAbsoluteGate = -70;
// The relative gate lies this far under the loudness of the blocks above the absolute gate.
constexpr double kRelativeGate = -10;
// loudnorm's limits for its target loudness range.
constexpr double kMinTargetRange = 1, kMaxTargetRange = 50, kUsualTargetRange = 7;

std::string avText(int ret) {
    return AvErrorText(ret);
}

// The caller owns the dictionary and must free it. An empty list gives a null pointer, which
// FFmpeg takes as no options; of two entries with the same key the later one wins.
AVDictionary* dictOf(const OptionList& list) {
    AVDictionary* d = nullptr;
    for (const auto& [k, v] : list)
        av_dict_set(&d, k.c_str(), v.c_str(), 0);
    return d;
}

bool openSource(const InputSpec& in, AvInputPtr& out, std::string& err) {
    const AVInputFormat* forced = nullptr;
    // A forced format that FFmpeg does not know ends the attempt here; passing null on would make
    // it probe the file instead.
    if (!in.forceFormat.empty() && !(forced = av_find_input_format(in.forceFormat.c_str()))) {
        err = "Unknown input format '" + in.forceFormat + "'";
        return false;
    }
    AVFormatContext* ic = nullptr;
    AVDictionary* opts = dictOf(in.formatOptions);
    int ret = avformat_open_input(&ic, in.fileName.c_str(), forced, &opts);
    // Opening replaces the dictionary with the options nobody consumed, so it has to be freed
    // after success and failure alike.
    av_dict_free(&opts);
    if (ret < 0) {
        err = in.fileName + ": " + avText(ret);
        return false;
    }
    // Ownership passes on before the streams are probed, so a failure below still closes the file
    // when the caller's pointer goes.
    out.reset(ic);
    if ((ret = avformat_find_stream_info(ic, nullptr)) < 0) {
        err = in.fileName + ": could not find stream information: " + avText(ret);
        return false;
    }
    return true;
}

// The stream measured (`wanted`, or by default the one a conversion takes: the default track
// first, then the most channels, the first of equals, as the ffmpeg program ranks them), and
// its place among the audio streams; -1 when there is none.
int chooseAudio(const AVFormatContext* ic, int wanted, int& ordinal) {
    int best = -1, bestScore = 0, n = 0;
    ordinal = -1;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // The default flag outweighs any channel count: a default stereo track scores 5000002, a
        // 5.1 track without the flag 6.
        const int score = st->codecpar->ch_layout.nb_channels +
                          5000000 * !!(st->disposition & AV_DISPOSITION_DEFAULT);
        // The strict comparison keeps the first of equal tracks, and `best < 0` lets even a track
        // scoring 0 be taken. A wanted index that is not an audio stream is never reached, so the
        // result stays -1.
        const bool pick = wanted >= 0 ? int(i) == wanted : best < 0 || score > bestScore;
        if (pick) {
            best = int(i);
            bestScore = score;
            ordinal = n;
        }
        // Counts each audio stream, picked or not, so that the ordinal matches FFmpeg's "0:a:N"
        // numbering.
        ++n;
    }
    return best;
}

// A missing key reads as an empty string, which the caller uses to tell frames without a
// measurement.
std::string metaText(const AVFrame* f, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(f->metadata, key, nullptr, 0);
    return e ? e->value : "";
}

// The meter between a buffer source fed with the decoder's frames and a sink: the cut range
// (start and length in seconds on the source's own time line, `length` < 0 for no end), then
// the R128 meter with true peaks and its values in each 100 ms frame's metadata.
class Meter {
public:
    // Builds source, trim, meter and sink in one graph. The decoder must be open already, since
    // its sample rate, format and layout describe the input. Has to succeed before the first
    // feed(), which uses the filters and the frame made here.
    bool open(const AVCodecContext* dec, double start, double length, std::string& err) {
        m_graph.reset(avfilter_graph_alloc());
        if (!m_graph)
            return fail(err, AVERROR(ENOMEM), "cannot make the loudness meter");
        // A decoder that knows only the number of channels gets their usual order.
        AVChannelLayout known{};
        if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&known, dec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&known, &dec->ch_layout);
        char layout[128] = "";
        av_channel_layout_describe(&known, layout, sizeof layout);
        av_channel_layout_uninit(&known);
        // The time base of one tick per sample is the one MeasureLoudness stamps its frames in;
        // the trim would cut at the wrong place if the two differed.
        const std::string args = "time_base=1/" + std::to_string(dec->sample_rate) +
                                 ":sample_rate=" + std::to_string(dec->sample_rate) +
                                 ":sample_fmt=" + av_get_sample_fmt_name(dec->sample_fmt) +
                                 ":channel_layout=" + layout;
        int ret = avfilter_graph_create_filter(&m_src, avfilter_get_by_name("abuffer"), "in",
                                               args.c_str(), nullptr, m_graph.get());
        if (ret < 0)
            return fail(err, ret, "cannot feed the loudness meter");
        ret = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out",
                                           nullptr, nullptr, m_graph.get());
        if (ret < 0)
            return fail(err, ret, "cannot read the loudness meter");
        // A start of 12.5 s and a length of 30 s give
        // "atrim=start=12.500000:duration=30.000000,ebur128=metadata=1:peak=true". The numbers
        // must have a decimal point in every locale, because a comma separates filters in this
        // string.
        std::string chain = "atrim=start=" + FixedNumber(start, 6);
        if (length >= 0)
            chain += ":duration=" + FixedNumber(length, 6);
        chain += ",ebur128=metadata=1:peak=true";
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        if (!outputs || !inputs) {
            avfilter_inout_free(&outputs);
            avfilter_inout_free(&inputs);
            return fail(err, AVERROR(ENOMEM), "cannot make the loudness meter");
        }
        // The names are seen from outside the parsed chain: the source's open output feeds the
        // chain's start, and the sink's open input takes its end. The names are allocated because
        // freeing the lists frees them too.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = m_sink;
        ret = avfilter_graph_parse_ptr(m_graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
        // The parser may use up the lists or leave entries in them; freeing both here covers
        // either outcome, as null is accepted.
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        if (ret >= 0)
            ret = avfilter_graph_config(m_graph.get(), nullptr);
        if (ret < 0)
            return fail(err, ret, "cannot set up the loudness meter");
        m_frame.reset(av_frame_alloc());
        return true;
    }

    // Feeds one decoded frame (null: the end) and takes what the meter gives back.
    bool feed(AVFrame* frame, std::string& err) {
        // KEEP_REF leaves the caller its own reference, so the caller still unreferences the
        // frame. AVERROR_EOF means the graph takes no more input, as can happen once the cut range
        // is complete, and is not an error.
        int ret = av_buffersrc_add_frame_flags(m_src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (ret < 0 && ret != AVERROR_EOF)
            return fail(err, ret, "the loudness meter refused audio");
        // One fed frame can yield none, one or several metered ones, so the sink is emptied each
        // time. EAGAIN then means that more input is needed, EOF that the graph has finished.
        while ((ret = av_buffersink_get_frame(m_sink, m_frame.get())) >= 0) {
            take(m_frame.get());
            av_frame_unref(m_frame.get());
        }
        if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
            return fail(err, ret, "the loudness meter failed");
        return true;
    }

    // Converts the running totals; call it after the final null frame. The peak is linear until
    // here: 0.5 becomes 20 * log10(0.5), about -6.02 dBTP. A peak of 0 has no logarithm and gives
    // -99.
    void result(LoudnessMeasurement& m) const {
        m.integrated = m_integrated;
        m.range = m_range;
        m.truePeak = m_peak > 0 ? std::max(-99.0, 20 * std::log10(m_peak)) : -99;
        // The relative gate: 10 LU under the mean energy of the gating blocks (the 400 ms
        // momentary windows, one every 100 ms) that pass the absolute gate.
        m.threshold = m_blocks > 0
                          ? std::max(-99.0, 10 * std::log10(m_energy / m_blocks) + kRelativeGate)
                          : kAbsoluteGate + kRelativeGate;
        m.secondsMeasured = m_seconds;
    }

private:
    // Integrated loudness and range are running values over all audio so far, so each frame
    // overwrites the last and the final frame's remain. Peak, energy and time are gathered across
    // the frames instead. A frame without an integrated value counts for nothing.
    void take(const AVFrame* f) {
        const std::string i = metaText(f, "lavfi.r128.I");
        if (i.empty())
            return;
        m_integrated = std::strtod(i.c_str(), nullptr);
        m_range = std::strtod(metaText(f, "lavfi.r128.LRA").c_str(), nullptr);
        const std::string peak = metaText(f, "lavfi.r128.true_peak");
        if (!peak.empty())
            m_peak = std::max(m_peak, std::strtod(peak.c_str(), nullptr));
        const double momentary = std::strtod(metaText(f, "lavfi.r128.M").c_str(), nullptr);
        if (momentary > kAbsoluteGate) {
            // Loudness is averaged as energy, not in decibels. Blocks of -20 and -26 add 0.01 and
            // about 0.0025; their mean of about 0.0063 is -22.04, which puts the relative gate at
            // -32.04.
            m_energy += std::pow(10.0, momentary / 10);
            ++m_blocks;
        }
        // Counts metered audio, so what the trim dropped is not included: 4800 samples at 48000 Hz
        // add 0.1 s.
        if (f->sample_rate > 0)
            m_seconds += double(f->nb_samples) / f->sample_rate;
    }
    bool fail(std::string& err, int ret, const char* what) {
        err = std::string(what) + ": " + avText(ret);
        return false;
    }

    AvFilterGraphPtr m_graph;
    // Both filters belong to the graph and are freed with it.
    AVFilterContext* m_src = nullptr;
    AVFilterContext* m_sink = nullptr;
    AvFramePtr m_frame;
    // With no metered frame these starting values yield -70 LUFS, range 0 and peak -99, the same
    // as an untouched LoudnessMeasurement, and so count as silence in PlanLoudness.
    double m_integrated = kAbsoluteGate, m_range = 0, m_peak = 0;
    // Sum of the linear energies of the blocks above the absolute gate; divided by m_blocks in
    // result().
    double m_energy = 0, m_seconds = 0;
    int64_t m_blocks = 0;
};

} // namespace

std::string FixedNumber(double value, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    // -0.004 with two decimals prints as "-0.00" and loses its sign here, while "-0.10" holds a
    // digit other than 0 and keeps it.
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-')
        s.erase(0, 1); // no "-0.00"
    return s;
}

// Opens the file just for this and closes it on return. An empty result comes with `err` set,
// whether the file failed to open or has no audio.
std::vector<int> AudioStreamsOf(const InputSpec& in, std::string& err) {
    std::vector<int> streams;
    AvInputPtr ic;
    if (!openSource(in, ic, err))
        return streams;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            streams.push_back(int(i));
    if (streams.empty())
        err = in.fileName + " has no audio stream";
    return streams;
}

bool MeasureLoudness(const InputSpec& in, int64_t durationUs, int stream, LoudnessMeasurement& out,
                     std::string& err, const std::function<bool()>& stop) {
    // Cleared first, so that a failed call leaves no figures of an earlier stream behind.
    out = LoudnessMeasurement{};
    if (in.streamDisabled[int(StreamKind::Audio)]) {
        err = "the input options leave the audio out";
        return false;
    }
    AvInputPtr ic;
    if (!openSource(in, ic, err))
        return false;
    // Either no audio exists or the wanted index is not an audio stream; the sign of `stream`
    // decides which message is given.
    const int index = chooseAudio(ic.get(), stream, out.audioOrdinal);
    if (index < 0) {
        err = in.fileName + (stream < 0 ? " has no audio stream"
                                        : " has no audio stream " + std::to_string(stream));
        return false;
    }
    out.streamIndex = index;
    // The demuxer may still hand over packets of other streams, so the read loop checks the index
    // as well.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* st = ic->streams[index];

    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AvCodecContextPtr dec(avcodec_alloc_context3(codec));
    // A context can be allocated for a null codec, so both are tested together before either is
    // used.
    if (!codec || !dec) {
        err = "no decoder for the audio stream of " + in.fileName;
        return false;
    }
    int ret = avcodec_parameters_to_context(dec.get(), st->codecpar);
    if (ret >= 0) {
        // Must be set before the decoder opens: it needs the unit of the packet times to correct
        // them when it drops priming samples.
        dec->pkt_timebase = st->time_base;
        ret = avcodec_open2(dec.get(), codec, nullptr);
    }
    if (ret < 0) {
        err = "cannot open the audio decoder: " + avText(ret);
        return false;
    }
    out.sampleRate = dec->sample_rate;
    out.channels = dec->ch_layout.nb_channels;

    // The source's time line starts at its start time; a cut is measured from there, as the
    // conversion's input seek counts.
    const int64_t origin = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    const int64_t seek = in.seekUs != kNoTime ? std::max<int64_t>(0, in.seekUs) : 0;
    // The shorter of the two limits holds: 60 s for the output and 30 s for the input measure 30
    // s. kNoTime on both sides measures to the end.
    int64_t length = durationUs;
    if (in.durationUs != kNoTime && (length == kNoTime || in.durationUs < length))
        length = in.durationUs;
    // The upper bound equals the target, so the seek lands at or before the cut. It only spares
    // decoding; the exact start is cut by the trim in the meter.
    if (seek > 0) {
        const int64_t ts = origin + seek;
        avformat_seek_file(ic.get(), -1, INT64_MIN, ts, ts, 0);
    }
    Meter meter;
    if (!meter.open(dec.get(), double(seek) / AV_TIME_BASE,
                    length == kNoTime ? -1.0 : double(length) / AV_TIME_BASE, err))
        return false;

    AvPacketPtr pkt(av_packet_alloc());
    AvFramePtr frame(av_frame_alloc());
    int64_t nextPts = AV_NOPTS_VALUE; // in 1/sample_rate, on the source's time line
    const AVRational rateBase{1, dec->sample_rate};
    // Takes all frames the decoder has ready, stamps them and feeds them to the meter. Running out
    // of frames, for now or for good, is success.
    auto drain = [&]() -> bool {
        int r;
        while ((r = avcodec_receive_frame(dec.get(), frame.get())) >= 0) {
            // With the source starting at 1.4 s, a frame at 2.4 s in 48000 Hz audio becomes 115200
            // - 67200 = 48000, one second into the time line. A frame without a time continues
            // where the one before ended, or starts at 0.
            const int64_t ts = frame->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE)
                frame->pts = av_rescale_q(ts, st->time_base, rateBase) -
                             av_rescale_q(origin, AV_TIME_BASE_Q, rateBase);
            else
                frame->pts = nextPts != AV_NOPTS_VALUE ? nextPts : 0;
            // Kept for the next frame in case it carries no time of its own.
            nextPts = frame->pts + frame->nb_samples;
            frame->time_base = rateBase;
            const bool ok = meter.feed(frame.get(), err);
            av_frame_unref(frame.get());
            if (!ok)
                return false;
        }
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
    };
    while ((ret = av_read_frame(ic.get(), pkt.get())) >= 0) {
        if (stop && stop()) {
            err = "stopped";
            return false;
        }
        if (pkt->stream_index == index) {
            // A damaged packet is skipped, as the conversion's decoder skips it.
            if (avcodec_send_packet(dec.get(), pkt.get()) >= 0 && !drain()) {
                av_packet_unref(pkt.get());
                return false;
            }
        }
        av_packet_unref(pkt.get());
    }
    // The loop ends on any negative code; just the end of the file lets the measurement count.
    if (ret != AVERROR_EOF) {
        err = "reading " + in.fileName + " failed: " + avText(ret);
        return false;
    }
    // The null packet makes the decoder release the frames it holds back. These must reach the
    // meter before the null frame closes it, or the end of the audio would be missing.
    avcodec_send_packet(dec.get(), nullptr);
    if (!drain() || !meter.feed(nullptr, err))
        return false;
    meter.result(out);
    return true;
}

LoudnessPlan PlanLoudness(const LoudnessMeasurement& m, double targetLufs, int sampleRate) {
    LoudnessPlan plan;
    // An empty filter tells the caller to change nothing. The comparison includes equality because
    // -70 is also the value of a meter that never got a reading.
    if (m.integrated <= kAbsoluteGate) {
        plan.note = "the audio is silent: its loudness is left as it is";
        return plan;
    }
    // loudnorm's linear mode needs a target range at least the measured one; its measured values
    // must lie in its option ranges.
    const double range = std::clamp(std::max(kUsualTargetRange, std::ceil(m.range * 10 + 1) / 10),
                                    kMinTargetRange, kMaxTargetRange);
    const double measuredI = std::clamp(m.integrated, -99.0, 0.0);
    const double measuredRange = std::clamp(m.range, 0.0, 99.0);
    const double measuredPeak = std::clamp(m.truePeak, -99.0, 99.0);
    const double threshold = std::clamp(m.threshold, -99.0, 0.0);
    // From -23 LUFS to a target of -16 the gain is 7 dB. A measured peak of -9 then ends at -2,
    // under the ceiling of -1, and linear mode is possible; a peak of -5 would end at 2 and is
    // not.
    plan.gainDb = targetLufs - measuredI;
    // loudnorm applies the linear gain only when the measured range is not 0 and the peak
    // stays under the ceiling; otherwise it normalises in its dynamic mode.
    plan.linear = measuredRange > 0 && measuredPeak + plan.gainDb <= kLoudnessPeakCeiling &&
                  measuredRange <= range;
    plan.filter =
        "loudnorm=I=" + FixedNumber(targetLufs, 1) + ":TP=" + FixedNumber(kLoudnessPeakCeiling, 1) +
        ":LRA=" + FixedNumber(range, 1) + ":measured_I=" + FixedNumber(measuredI, 2) +
        ":measured_LRA=" + FixedNumber(std::max(measuredRange, 0.01), 2) +
        ":measured_TP=" + FixedNumber(measuredPeak, 2) +
        ":measured_thresh=" + FixedNumber(threshold, 2) + ":linear=true:print_format=none";
    // A rate of 0 leaves the resampler out.
    if (sampleRate > 0)
        plan.filter += ",aresample=" + std::to_string(sampleRate);
    // In its dynamic mode loudnorm (FFmpeg 5.1) leaves its output's channel layout open, and a
    // graph with no layout to pick fails to configure: name the source's channel count.
    if (!plan.linear && m.channels > 0)
        plan.filter += ",aformat=channel_layouts=" + std::to_string(m.channels) + "c";
    // The log shows the figures as measured, not the clamped ones given to the filter.
    plan.note =
        "loudness " + FixedNumber(m.integrated, 1) + " LUFS, true peak " +
        FixedNumber(m.truePeak, 1) + " dBTP, range " + FixedNumber(m.range, 1) +
        " LU: normalised to " + FixedNumber(targetLufs, 1) + " LUFS" +
        (plan.linear ? " with a gain of " + FixedNumber(plan.gainDb, 1) + " dB"
                     : " with loudnorm's dynamic mode (one gain of " + FixedNumber(plan.gainDb, 1) +
                           " dB would put the true peak above -1 dBTP)");
    return plan;
}

bool PrepareLoudnessPass(const InputSpec& in, OutputSpec& out, double targetLufs, std::string& note,
                         std::string& err, const std::function<bool()>& stop,
                         std::vector<LoudnessMeasurement>* measured) {
    // Copied packets never pass through a filter, so there is nothing to measure; `measured` stays
    // untouched.
    if (out.streams[int(StreamKind::Audio)].encoder == "copy") {
        note = "the audio is copied as it is: its loudness is left as it is";
        return true;
    }
    // -1 asks MeasureLoudness for the default stream. With maps present the list is replaced by
    // the indexes of all audio streams, and an empty list there is an error.
    std::vector<int> streams = {-1};
    if (!out.maps.empty() && (streams = AudioStreamsOf(in, err)).empty()) {
        err = "Cannot measure the loudness: " + err;
        return false;
    }
    note.clear();
    for (int stream : streams) {
        LoudnessMeasurement m;
        // Each stream opens and reads the source again, so the time taken grows with the number of
        // tracks.
        if (!MeasureLoudness(in, out.durationUs, stream, m, err, stop)) {
            err = "Cannot measure the loudness: " + err;
            return false;
        }
        const LoudnessPlan plan = PlanLoudness(m, targetLufs, m.sampleRate);
        // Tracks count from 1 for the reader: ordinal 1 is logged as "audio track 2", and the
        // notes are joined by "; ".
        note +=
            (note.empty() ? "" : "; ") +
            (stream < 0 ? plan.note
                        : "audio track " + std::to_string(m.audioOrdinal + 1) + ": " + plan.note);
        // A silent stream has an empty filter and takes neither branch, but its note is still
        // logged.
        if (!plan.filter.empty() && stream < 0)
            out.audioFilterGraph = out.audioFilterGraph.empty()
                                       ? plan.filter
                                       : out.audioFilterGraph + "," + plan.filter;
        else if (!plan.filter.empty())
            out.audioFiltersOfInput.emplace_back(m.streamIndex, plan.filter);
        if (measured)
            measured->push_back(m);
    }
    return true;
}

// For a duration of 90.5 s and ordinal 1 this adds -i, the source, -t 90.500000, -map 0:a:1 and
// the meter. The input options come first because ffmpeg applies options to the file named after
// them.
std::vector<std::string> LoudnessMeasureArguments(const std::vector<std::string>& inputArgs,
                                                  const std::string& source, int64_t durationUs,
                                                  int audioOrdinal) {
    std::vector<std::string> args = inputArgs;
    args.push_back("-i");
    args.push_back(source);
    // Placed after the source, -t limits the output.
    if (durationUs != kNoTime) {
        args.push_back("-t");
        args.push_back(FixedNumber(double(durationUs) / AV_TIME_BASE, 6));
    }
    args.push_back("-map");
    // An ordinal of -1, nothing chosen yet, falls back to the first audio stream.
    args.push_back("0:a:" + std::to_string(std::max(0, audioOrdinal)));
    args.insert(args.end(), {"-af", "ebur128=peak=true", "-f", "null", "-"});
    return args;
}

} // namespace mc::engine
