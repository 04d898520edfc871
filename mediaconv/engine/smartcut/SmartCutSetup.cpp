// SmartCutter: what can be cut, opening the source and the output, and the output file's end.

#include "SmartCutImpl.h"

#include "AudioPlan.h"

#include "FFError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <cstdlib>
#include <cstring>

namespace mc::engine {

using namespace smartcut;

namespace {

// Decides whether a smart cut can be made, opens the source, fixes the range and creates the
// output, then finishes or discards that output. The check before a run and the run itself share
// the helpers that pick the streams and the format, so both judge the same streams. Opening the
// input sets the range that the start search then moves onto a real frame; opening the output
// hands that range to the sound, so the search has to come before it. Closing relies on the count
// of video packets written in between.
AVDictionary* dictionaryOf(const OptionList& options) {
    AVDictionary* d = nullptr;
    // A name given twice keeps its last value. An empty list leaves the pointer null, which FFmpeg
    // takes as no options.
    for (const auto& [name, value] : options)
        av_dict_set(&d, name.c_str(), value.c_str(), 0);
    return d;
}

// Opens `in` and finds its video stream; the caller closes `ic`.
bool openSource(const InputSpec& in, AVFormatContext*& ic, int& video, std::string& err) {
    // Stays null when no format is forced, which makes avformat_open_input probe the file.
    const AVInputFormat* fmt = nullptr;
    if (!in.forceFormat.empty() && !(fmt = av_find_input_format(in.forceFormat.c_str()))) {
        err = "Unknown input format '" + in.forceFormat + "'";
        return false;
    }
    AVDictionary* opts = dictionaryOf(in.formatOptions);
    int ret = avformat_open_input(&ic, in.fileName.c_str(), fmt, &opts);
    // avformat_open_input leaves the entries it did not use in the dictionary, so it has to be
    // freed on success and on failure alike.
    av_dict_free(&opts);
    if (ret < 0) {
        err = "Cannot open '" + in.fileName + "': " + AvErrorText(ret);
        return false;
    }
    ret = avformat_find_stream_info(ic, nullptr);
    if (ret < 0) {
        err = "Cannot read the streams of '" + in.fileName + "': " + AvErrorText(ret);
        return false;
    }
    // A disabled stream and FFmpeg's negative "not found" code both end in the check below. From
    // here on `ic` is open even when false is returned, which is why closing it falls to the
    // caller.
    video = in.streamDisabled[int(StreamKind::Video)]
                ? -1
                : av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        err = "A smart cut needs a video stream; '" + in.fileName + "' has none";
        return false;
    }
    const AVCodecID id = ic->streams[video]->codecpar->codec_id;
    if (id != AV_CODEC_ID_H264 && id != AV_CODEC_ID_HEVC) {
        err = std::string("A smart cut needs H.264 or H.265 video; '") + in.fileName + "' holds " +
              avcodec_get_name(id);
        return false;
    }
    return true;
}

// The sound that goes with the video stream `video`; -1 when none or left out.
int audioStreamOf(const InputSpec& in, const OutputSpec& out, AVFormatContext* ic, int video) {
    const bool noAudio =
        out.streams[int(StreamKind::Audio)].disabled || in.streamDisabled[int(StreamKind::Audio)];
    // Passing `video` as the related stream makes FFmpeg prefer sound of the same program, which
    // matters in a transport stream with several programs. Its negative error codes are folded
    // into -1.
    const int a = noAudio ? -1 : av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    return a >= 0 ? a : -1;
}

// A named format wins and the file name is then not looked at; otherwise the extension decides.
// openOutput gives avformat_alloc_output_context2 the same choice, so the check and the run agree
// on the muxer.
const AVOutputFormat* outputFormat(const OutputSpec& out) {
    return av_guess_format(out.format.empty() ? nullptr : out.format.c_str(),
                           out.format.empty() ? out.fileName.c_str() : nullptr, nullptr);
}

} // namespace

// Goes from cheap to costly: options and paths first, then opening the source. The source is
// opened in a context of its own and closed again, so nothing is carried over to the run, which
// plans the sound once more.
bool SmartCutter::CheckOutput(const InputSpec& input, const SourceFacts& facts,
                              const OutputSpec& output, std::string& err) {
    (void)facts;
    const StreamSpec& v = output.streams[int(StreamKind::Video)];
    // A video encoder named in the options is not used: the pictures are copied, and those
    // encoded again take the source's codec.
    const char* refused = !output.filterGraph.empty()   ? "-vf"
                          : output.width > 0            ? "-s"
                          : output.frameRateNum > 0     ? "-r"
                          : output.aspectNum > 0        ? "-aspect"
                          : !output.pixelFormat.empty() ? "-pix_fmt"
                          : v.disabled                  ? "-vn"
                                                        : nullptr;
    // Only the first option that applies is named: with both a filter graph and a size set, the
    // message speaks of -vf.
    if (refused) {
        err = std::string("A smart cut copies the pictures as they are; the option '") + refused +
              "' cannot apply to it";
        return false;
    }
    if (!CheckOutputTarget(output.fileName, err))
        return false;
    if (SameFile(input.fileName, output.fileName)) {
        err = "The output '" + output.fileName + "' is the input file";
        return false;
    }
    const AVOutputFormat* fmt = outputFormat(output);
    if (!fmt) {
        err = "No output format for '" + output.fileName + "'";
        return false;
    }
    AVFormatContext* ic = nullptr;
    int video = -1;
    const bool opened = openSource(input, ic, video, err);
    // The codec id and the sound plan are taken now because the streams are gone once `ic` is
    // closed below. When opening failed, the values chosen here only keep the following lines from
    // touching a stream.
    const AVCodecID id = opened ? ic->streams[video]->codecpar->codec_id : AV_CODEC_ID_NONE;
    const int sound = opened ? audioStreamOf(input, output, ic, video) : -1;
    AudioTarget target;
    std::string audioErr; // told after what is wrong with the video
    const bool audioOk =
        sound < 0 || PlanAudio(output, fmt, ic->streams[sound]->codecpar, target, audioErr);
    avformat_close_input(&ic);
    if (!opened)
        return false;
    // Only 0 means that the format cannot hold the codec. A negative answer means the muxer does
    // not say, and that is let through.
    if (avformat_query_codec(fmt, id, FF_COMPLIANCE_NORMAL) == 0) {
        err = std::string("The format ") + fmt->name + " cannot hold " + avcodec_get_name(id) +
              " video";
        return false;
    }
    // Required even for a cut that may turn out to be pure copying: whether a piece must be
    // encoded shows only when the groups of pictures are read.
    const char* encoder = id == AV_CODEC_ID_H264 ? "libx264" : "libx265";
    if (!avcodec_find_encoder_by_name(encoder)) {
        err = std::string("A smart cut of ") + avcodec_get_name(id) + " needs the encoder " +
              encoder + ", which this FFmpeg lacks";
        return false;
    }
    if (!audioOk) {
        err = audioErr;
        return false;
    }
    return true;
}

bool SmartCutter::Impl::openInput() {
    int video = -1;
    if (!openSource(in, ic, video, error))
        return false;
    vIn = ic->streams[video];
    const int a = audioStreamOf(in, out, ic, video);
    aIn = a >= 0 ? ic->streams[a] : nullptr;

    const AVCodecParameters* par = vIn->codecpar;
    codec = par->codec_id == AV_CODEC_ID_H264 ? NalCodec::H264 : NalCodec::H265;
    // The layout tells how units are framed in the packets. Splitting source packets and appending
    // re-encoded units both use it, so pieces and copies match in one stream.
    layout = LayoutOfExtradata(codec, par->extradata, size_t(par->extradata_size));
    sourceSets = ExtradataParameterSets(codec, par->extradata, size_t(par->extradata_size));
    // These ids, and those noteParameterSetIds finds in key frames, are the ones choosePieceId
    // avoids, so that a piece's sets do not replace the source's.
    if (codec == NalCodec::H264)
        for (const Bytes& set : sourceSets)
            usedIds.insert(H264ParameterSetId({set.data(), set.size()}));

    // Seek times count from the file's beginning, while packets carry its own clock. With a file
    // starting at 1.4 s and a seek to 10 s, startUs is 11.4 s.
    const int64_t first = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    startUs = first + (in.seekUs != kNoTime ? in.seekUs : 0);
    // The first limit given wins, output before input and duration before stop. An output stop is
    // already a length, as the output starts at 0; an input stop is a position. In a file starting
    // at 1.4 s, seek 10 s and stop 25 s give 1.4 + 25 - 11.4 = 15 s.
    int64_t length = out.durationUs != kNoTime  ? out.durationUs
                     : in.durationUs != kNoTime ? in.durationUs
                     : out.stopUs != kNoTime    ? out.stopUs
                     : in.stopUs != kNoTime     ? first + in.stopUs - startUs
                                                : kNoTime;
    if (length != kNoTime && length <= 0)
        return fail("The cut range of '" + in.fileName + "' is empty");
    endUs = length != kNoTime ? startUs + length : INT64_MAX;
    const AVRational us = AV_TIME_BASE_Q;
    startTs = av_rescale_q_rnd(startUs, us, vIn->time_base, AV_ROUND_NEAR_INF);
    // INT64_MAX stands for "no end" and must arrive unscaled, because the group code compares time
    // stamps with it directly.
    endTs = endUs == INT64_MAX ? INT64_MAX
                               : av_rescale_q_rnd(endUs, us, vIn->time_base, AV_ROUND_NEAR_INF);
    AVRational rate = vIn->avg_frame_rate.num > 0 ? vIn->avg_frame_rate : vIn->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{25, 1};
    // One frame in stream ticks: 25 frames per second at 1/90000 give 3600. At least 1, since a
    // coarse time base can round it to 0, and writeVideo spaces its first decode times by it.
    frameTicks = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), vIn->time_base));
    return true;
}

// Where to seek so that the first key frame read lies at or before the start: demuxers that
// seek by searching time stamps (MPEG-TS) can land after it, so the seek goes further back
// (1 s, doubling) until it does.
bool SmartCutter::Impl::findStart(int64_t& seekTs) {
    // On return the demuxer stands wherever the last read left it, so the caller has to seek to
    // `seekTs` before reading packets.
    seekTs = startTs;
    int64_t step = av_rescale_q(AV_TIME_BASE, AV_TIME_BASE_Q, vIn->time_base);
    const int64_t first = vIn->start_time != AV_NOPTS_VALUE ? vIn->start_time : 0;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return fail("Out of memory");
    for (int tries = 0; tries < 16; ++tries) {
        if (av_seek_frame(ic, vIn->index, seekTs, AVSEEK_FLAG_BACKWARD) < 0)
            break;
        int64_t key = AV_NOPTS_VALUE;
        // Reads up to the first video key frame, with a cap on packets so that a stream without
        // key frames does not cause a read of the whole file on every try.
        for (int n = 0; n < 100000 && av_read_frame(ic, pkt) >= 0; ++n) {
            const bool isKey = pkt->stream_index == vIn->index && (pkt->flags & AV_PKT_FLAG_KEY);
            if (isKey)
                key = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            av_packet_unref(pkt);
            if (isKey)
                break;
        }
        // Done when the key frame is early enough; given up when none was found or the seek
        // already reached the stream's beginning.
        if (key == AV_NOPTS_VALUE || key <= startTs || seekTs <= first)
            break;
        // At 1/90000 with the start at 900000, a key frame at 930000 moves the seek to 900000 -
        // 90000 = 810000; if the next one is still late, the following step is 180000.
        seekTs = std::min(seekTs, key) - step;
        step *= 2;
    }
    // The output's time starts at the first frame shown at or after the start, so that the
    // sound, cut from the same instant, starts with the picture. That frame lies a few packets
    // (the reorder depth) after the first one at or after the start in decode order.
    if (av_seek_frame(ic, vIn->index, seekTs, AVSEEK_FLAG_BACKWARD) >= 0) {
        int64_t firstShown = AV_NOPTS_VALUE;
        int after = 0;
        // Takes the smallest time at or after the start among 32 video packets, counted from the
        // first that qualifies. With a start of 100 and packets timed 104, 98, 101, it becomes 104
        // and then 101.
        while (after < 32 && av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == vIn->index) {
                const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                if (t != AV_NOPTS_VALUE && t >= startTs &&
                    (firstShown == AV_NOPTS_VALUE || t < firstShown))
                    firstShown = t;
                if (firstShown != AV_NOPTS_VALUE)
                    ++after;
            }
            av_packet_unref(pkt);
        }
        // A frame at or beyond the end leaves the range as it was. Otherwise both forms of the
        // start move together, while the end stays, so the cut gets shorter by that shift.
        if (firstShown != AV_NOPTS_VALUE && firstShown < endTs) {
            startTs = firstShown;
            startUs = av_rescale_q(firstShown, vIn->time_base, AV_TIME_BASE_Q);
        }
    }
    av_packet_free(&pkt);
    return true;
}

bool SmartCutter::Impl::openOutput() {
    const char* fmtName = out.format.empty() ? nullptr : out.format.c_str();
    int ret = avformat_alloc_output_context2(&oc, nullptr, fmtName, out.fileName.c_str());
    if (ret < 0 || !oc)
        return fail("No output format for '" + out.fileName + "': " + AvErrorText(ret));
    vOut = avformat_new_stream(oc, nullptr);
    if (!vOut || avcodec_parameters_copy(vOut->codecpar, vIn->codecpar) < 0)
        return fail("Out of memory");
    // The tag belongs to the source's container; 0 lets the muxer choose one that is valid in its
    // own.
    vOut->codecpar->codec_tag = 0;
    vOut->time_base = vIn->time_base;
    vOut->avg_frame_rate = vIn->avg_frame_rate;
    vOut->r_frame_rate = vIn->r_frame_rate;
    vOut->sample_aspect_ratio = vIn->sample_aspect_ratio;
    vOut->disposition = vIn->disposition;
    av_dict_copy(&vOut->metadata, vIn->metadata, 0);
    for (int i = 0; i < vIn->nb_side_data; ++i) {
        const AVPacketSideData& sd = vIn->side_data[i];
        if (uint8_t* dst = av_stream_new_side_data(vOut, sd.type, sd.size))
            memcpy(dst, sd.data, sd.size);
    }
    if (aIn) {
        AudioTarget target;
        if (!PlanAudio(out, oc->oformat, aIn->codecpar, target, error))
            return false;
        // Such formats keep codec headers in the file header, so the sound encoder has to know
        // before it is opened, and its parameters are copied to the stream only afterwards.
        const bool global = oc->oformat->flags & AVFMT_GLOBALHEADER;
        if (!audio.Open(aIn, target, global, jobTag.get(), startUs, endUs, error))
            return false;
        aOut = avformat_new_stream(oc, nullptr);
        if (!aOut || avcodec_parameters_from_context(aOut->codecpar, audio.Encoder()) < 0)
            return fail("Out of memory");
        aOut->time_base = audio.Encoder()->time_base;
        aOut->disposition = aIn->disposition;
        av_dict_copy(&aOut->metadata, aIn->metadata, 0);
    }
    av_dict_copy(&oc->metadata, ic->metadata, 0);
    // Set after the source's metadata, so a value from the task replaces the source's under the
    // same name.
    for (const auto& [name, value] : out.metadata)
        av_dict_set(&oc->metadata, name.c_str(), value.c_str(), 0);
    // Decides in completeGop between copying the groups before the start and encoding them again.
    hideLead = !strcmp(oc->oformat->name, "mp4") || !strcmp(oc->oformat->name, "mov");
    // The re-encoded pieces are written a group of pictures at a time; the sound waits for them.
    oc->max_interleave_delta = 0;

    file = std::make_unique<OutputFile>(out.fileName);
    std::string err;
    if (!file->Open(err, true))
        return fail(err);
    oc->pb = file->Context();
    // The context's url named the final file, but the data goes to the temporary one. A muxer that
    // reopens its output, as MP4 does to move its index to the front, needs the real path. The
    // "file:" prefix keeps a colon in the path from being read as a protocol.
    av_freep(&oc->url);
    oc->url = av_strdup(("file:" + file->TempPath()).c_str());
    AVDictionary* opts = dictionaryOf(out.muxerOptions);
    // The muxer may change the streams' time bases here, which is why packets are rescaled to them
    // when written.
    ret = avformat_write_header(oc, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return fail("Cannot write the header of '" + out.fileName + "': " + AvErrorText(ret));
    return true;
}

// As a conversion's output: kept only when something was written, never replacing a file for a
// stopped run, and replacing one for a finished run only as the task allows.
bool SmartCutter::Impl::closeOutput() {
    // Counts video packets only, so a file that received nothing but sound is treated as empty.
    // Failures here do not return at once: the file must still be closed and discarded.
    if (packetsWritten > 0) {
        const int ret = av_write_trailer(oc);
        if (ret < 0)
            fail("Error writing the trailer of '" + out.fileName + "': " + AvErrorText(ret));
    }
    oc->pb = nullptr;
    std::string err;
    if (!file->Close(err))
        fail(err);
    const bool nothing = packetsWritten == 0;
    // A run stopped before its first picture is no error: the file is discarded and true is
    // returned.
    if (error.empty() && nothing && !stopped)
        fail("The cut range of '" + in.fileName + "' holds no picture");
    if (!error.empty() || nothing) {
        file->Discard();
        return error.empty();
    }
    const WhenTaken whenTaken = WhenTakenFor(stopped, out.overwrite, out.numberWhenTaken);
    if (!file->Commit(whenTaken, err))
        return fail(err);
    const std::string kept = file->FinalPath();
    // outputName is set only when the file ended up under another name than the one asked for.
    if (!kept.empty() && kept != out.fileName) {
        outputName = kept;
        outputNote = KeptElsewhereNote(out.fileName, kept, stopped, "cut", "cut");
        note(4, outputNote);
    }
    return true;
}

} // namespace mc::engine
