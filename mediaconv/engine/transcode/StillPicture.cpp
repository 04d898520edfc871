/*
 * Decodes the first picture of a still image file into an AVFrame, and scales such a frame down to
 * fit a box, both so that a stop request is answered while FFmpeg is still busy. The two public
 * functions wrap a plain blocking worker (readPicture, shrinkPicture) in runStoppable, which runs
 * it on a detached thread and waits for the result. Both sides share a reference-counted Job,
 * through which the result comes back and the cancel request goes out. The worker asks `cancel`
 * between its FFmpeg calls, and the demuxer asks it through its interrupt callback. A frame that
 * is handed out belongs to the caller.
 */
#include "StillPicture.h"

#include "FFError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace mc::engine {

namespace {

// Has the signature of FFmpeg's interrupt callback: a nonzero result makes blocking input calls
// give up. `opaque` is the address of the stop function, which must therefore outlive the input
// context.
int askStop(void* opaque) {
    const auto* stop = static_cast<const std::function<bool()>*>(opaque);
    return *stop && (*stop)() ? 1 : 0;
}

bool stopAsked(const std::function<bool()>& stop) {
    return stop && stop();
}

// FFmpeg's demuxers of single pictures: "image2" (by the name's ending) and the "*_pipe" ones
// (by the content).
bool isPictureDemuxer(const AVInputFormat* f) {
    if (!f || !f->name)
        return false;
    const std::string name = f->name;
    // The length test keeps compare() in range and wants something before the suffix: "png_pipe"
    // (8 characters) is compared from position 3.
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

// Frees whatever has been made so far on each early return of readPicture; FFmpeg's free functions
// accept members that are still null.
struct Resources {
    AVFormatContext* ic = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    ~Resources() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&ic);
    }
};

PictureStep readPicture(const std::string& fileName, const std::function<bool()>& stop,
                        AVFrame** frame, std::string& err) {
    *frame = nullptr;
    if (stopAsked(stop))
        return PictureStep::Stopped;
    Resources r;
    r.ic = avformat_alloc_context();
    if (!r.ic) {
        err = "Out of memory";
        return PictureStep::Failed;
    }
    // Set before the open, so that the open itself can be interrupted too.
    r.ic->interrupt_callback = AVIOInterruptCB{&askStop, const_cast<std::function<bool()>*>(&stop)};
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // The name is taken literally: a "%03d" in it is not expanded into a numbered sequence.
    av_dict_set(&opts, "pattern_type", "none", 0);
    // A failed open frees the context and nulls r.ic, so Resources has nothing left to close.
    int ret = avformat_open_input(&r.ic, fileName.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    // Asked before `ret` is looked at: an interrupted open also returns an error, and must count
    // as Stopped, not Failed.
    if (stopAsked(stop))
        return PictureStep::Stopped;
    if (ret < 0) {
        err = fileName + ": " + AvErrorText(ret);
        return PictureStep::Failed;
    }
    // NotAStill leaves `err` alone: the file opened, but it is not one picture that can be decoded
    // here.
    if (!isPictureDemuxer(r.ic->iformat) || r.ic->nb_streams != 1 ||
        r.ic->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return PictureStep::NotAStill;
    const AVCodecParameters* par = r.ic->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return PictureStep::NotAStill;
    r.dec = avcodec_alloc_context3(codec);
    r.pkt = av_packet_alloc();
    r.frame = av_frame_alloc();
    if (!r.dec || !r.pkt || !r.frame) {
        err = "Out of memory";
        return PictureStep::Failed;
    }
    ret = avcodec_parameters_to_context(r.dec, par);
    if (ret >= 0)
        ret = avcodec_open2(r.dec, codec, nullptr);
    if (ret < 0) {
        err = fileName + ": cannot open the " + codec->name + " decoder: " + AvErrorText(ret);
        return PictureStep::Failed;
    }
    bool inputEnded = false;
    // The decoder is asked first and fed only when it wants more. Typically the first round gets
    // EAGAIN and sends the packet, and the second gets the frame. A decoder that holds its frame
    // back gets EAGAIN again, then the null packet sent at the end of the file drains it.
    for (;;) {
        if (stopAsked(stop))
            return PictureStep::Stopped;
        ret = avcodec_receive_frame(r.dec, r.frame);
        if (ret >= 0)
            break;
        if (ret == AVERROR_EOF || (ret != AVERROR(EAGAIN))) {
            err = fileName + ": no picture could be decoded (" + AvErrorText(ret) + ")";
            return PictureStep::Failed;
        }
        // Nothing is left to send once the drain has begun, so a decoder still asking for input
        // would keep the loop going for ever.
        if (inputEnded) {
            err = fileName + ": no picture could be decoded";
            return PictureStep::Failed;
        }
        ret = av_read_frame(r.ic, r.pkt);
        if (stopAsked(stop))
            return PictureStep::Stopped;
        if (ret == AVERROR_EOF) {
            inputEnded = true;
            ret = avcodec_send_packet(r.dec, nullptr);
        } else if (ret < 0) {
            err = fileName + ": " + AvErrorText(ret);
            return PictureStep::Failed;
        } else {
            ret = avcodec_send_packet(r.dec, r.pkt);
            av_packet_unref(r.pkt);
        }
        if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
            err = fileName + ": " + AvErrorText(ret);
            return PictureStep::Failed;
        }
    }
    r.frame->pts = 0;
    r.frame->pkt_dts = AV_NOPTS_VALUE;
    // An unset ratio (0/1) becomes square pixels.
    if (r.frame->sample_aspect_ratio.num <= 0 || r.frame->sample_aspect_ratio.den <= 0)
        r.frame->sample_aspect_ratio = AVRational{1, 1};
    *frame = r.frame;
    // The frame now belongs to the caller; without this Resources would free it.
    r.frame = nullptr;
    return PictureStep::Done;
}

PictureStep shrinkPicture(AVFrame** frame, int maxW, int maxH, const std::function<bool()>& stop,
                          std::string& err) {
    AVFrame* src = *frame;
    if (maxW <= 0 || maxH <= 0 || (src->width <= maxW && src->height <= maxH))
        return PictureStep::Done;
    // The smaller ratio keeps the proportions: 4000x1000 into 800x600 gives min(0.2, 0.6) = 0.2,
    // so 800x200. The clamp keeps a thin side alive: 10000x3 into 100x100 has a height of 0.03,
    // which rounds to 0 and is raised to 1.
    const double factor = std::min(double(maxW) / src->width, double(maxH) / src->height);
    const int w = std::clamp(int(std::lround(src->width * factor)), 1, maxW);
    const int h = std::clamp(int(std::lround(src->height * factor)), 1, maxH);
    const AVPixelFormat srcFormat = AVPixelFormat(src->format);
    SwsContext* sws = sws_getContext(src->width, src->height, srcFormat, w, h, AV_PIX_FMT_RGBA,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    AVFrame* dst = av_frame_alloc();
    int ret = sws && dst ? 0 : AVERROR(ENOMEM);
    if (ret >= 0) {
        dst->format = AV_PIX_FMT_RGBA;
        dst->width = w;
        dst->height = h;
        ret = av_frame_get_buffer(dst, 0);
    }
    if (ret < 0) {
        sws_freeContext(sws);
        av_frame_free(&dst);
        err = "cannot shrink the watermark picture: " + AvErrorText(ret);
        return PictureStep::Failed;
    }
    // One pass over the whole picture: swscale's slice mode breaks on steep reductions like this.
    if (stopAsked(stop)) {
        sws_freeContext(sws);
        av_frame_free(&dst);
        return PictureStep::Stopped;
    }
    ret = sws_scale(sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
    if (ret <= 0) {
        sws_freeContext(sws);
        av_frame_free(&dst);
        err = "cannot shrink the watermark picture";
        return PictureStep::Failed;
    }
    sws_freeContext(sws);
    // Copies the metadata, timestamps included, so pts is set after it. The source is freed only
    // now; on every earlier return `*frame` is still the caller's picture.
    av_frame_copy_props(dst, src);
    dst->pts = 0;
    av_frame_free(frame);
    *frame = dst;
    return PictureStep::Done;
}

// One step (a decode, a scaling) is one FFmpeg call that no stop reaches, and on a picture of
// 16000x16000 pixels it takes seconds. So the steps run on a thread of their own, which the task
// waits for while it asks its stop every 50 ms. When the stop comes the task stops waiting; the
// thread finishes the call it is in, sees `cancel` and frees what it made.
struct Job {
    // Atomic because the worker reads it without taking the mutex.
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by `mutex` together with the three results below, which are valid once this is true.
    bool done = false;
    PictureStep step = PictureStep::Failed;
    AVFrame* frame = nullptr;
    std::string err;
    // Frees a picture that nobody collected, as after a stop.
    ~Job() { av_frame_free(&frame); }
};

PictureStep runStoppable(const std::function<bool()>& stop,
                         std::function<PictureStep(const std::function<bool()>& cancelled,
                                                   AVFrame** frame, std::string& err)>
                             work,
                         AVFrame** frame, std::string& err) {
    if (stopAsked(stop))
        return PictureStep::Stopped;
    // Shared because either side may leave first; the last one out destroys the Job.
    auto job = std::make_shared<Job>();
    // The thread may outlive this call, so `work` must own all it uses. The caller's `stop` is not
    // passed in; the worker sees only `cancelled`.
    std::thread([job, work = std::move(work)] {
        const std::function<bool()> cancelled = [job] { return job->cancel.load(); };
        AVFrame* made = nullptr;
        std::string why;
        const PictureStep step = work(cancelled, &made, why);
        std::lock_guard<std::mutex> lock(job->mutex);
        job->step = step;
        job->frame = made;
        job->err = why;
        job->done = true;
        job->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(job->mutex);
    // wait_for returns false when 50 ms pass without `done`; `stop` is then called on the waiting
    // thread, with the job's mutex held.
    while (!job->cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return job->done; })) {
        if (stopAsked(stop)) {
            job->cancel = true;
            return PictureStep::Stopped;
        }
    }
    err = job->err;
    if (job->step == PictureStep::Done) {
        *frame = job->frame;
        // Ownership moves to the caller; otherwise ~Job would free the same frame.
        job->frame = nullptr;
    }
    return job->step;
}

} // namespace

PictureStep ReadStillPicture(const std::string& fileName, const std::function<bool()>& stop,
                             AVFrame** frame, std::string& err) {
    *frame = nullptr;
    // The name is captured by value, since the thread may still use it after this function has
    // returned.
    return runStoppable(
        stop,
        [fileName](const std::function<bool()>& cancelled, AVFrame** made, std::string& why) {
            return readPicture(fileName, cancelled, made, why);
        },
        frame, err);
}

PictureStep ShrinkPicture(AVFrame** frame, int maxW, int maxH, const std::function<bool()>& stop,
                          std::string& err) {
    AVFrame* src = *frame;
    // The same test as in shrinkPicture, made here to spare a thread when nothing needs shrinking.
    // A limit of 0 or less turns the shrinking off.
    if (maxW <= 0 || maxH <= 0 || (src->width <= maxW && src->height <= maxH))
        return PictureStep::Done;
    // the thread works on a reference of its own: the task may let its picture go meanwhile
    AVFrame* ref = av_frame_clone(src);
    if (!ref) {
        err = "Out of memory";
        return PictureStep::Failed;
    }
    // std::function needs a copyable callable, hence a shared_ptr. The clone shares the pixel
    // buffers of a reference-counted frame instead of copying them.
    std::shared_ptr<AVFrame> own(ref, [](AVFrame* f) { av_frame_free(&f); });
    AVFrame* shrunk = nullptr;
    const PictureStep step = runStoppable(
        stop,
        [own, maxW, maxH](const std::function<bool()>& cancelled, AVFrame** made,
                          std::string& why) {
            // shrinkPicture frees and replaces the frame it is given, so it gets a second
            // reference and `own` stays intact.
            AVFrame* f = av_frame_clone(own.get());
            if (!f) {
                why = "Out of memory";
                return PictureStep::Failed;
            }
            const PictureStep s = shrinkPicture(&f, maxW, maxH, cancelled, why);
            if (s == PictureStep::Done)
                *made = f;
            else
                av_frame_free(&f);
            return s;
        },
        &shrunk, err);
    // The caller's picture is replaced only on success; after Stopped or Failed it is unchanged
    // and still the caller's.
    if (step == PictureStep::Done) {
        av_frame_free(frame);
        *frame = shrunk;
    }
    return step;
}

} // namespace mc::engine
