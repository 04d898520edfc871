// Frame hooks of a task: the video input hook (after decoding), the video output hook (after
// filtering) and the audio output hook (before encoding), each called on the task thread.

#include "Hooks.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <exception>

namespace mc::engine {

// Both functions hand a frame to a user callback on the calling thread and turn anything it throws
// into a ctx failure. Video goes through a converted copy in the picture, which is loaded before
// the call and stored back after it, while audio is edited in place. Neither function reads or
// clears stoppedFlag, so the caller has to test it before the next call.
bool RunVideoHook(RunContext& ctx, const TranscodeHooks::VideoHook& hook, AVFrame* frame,
                  AVRational tb, std::unique_ptr<HookPicture>& picture, int& counter,
                  bool& stoppedFlag) {
    if (!picture)
        picture = std::make_unique<HookPicture>();
    if (!picture->Load(frame))
        return ctx.fail("Cannot convert the frame for the video hook");
    // Update starts true, so a hook that leaves it alone still has its picture written back.
    bool update = true, stop = false;
    // Hooks get microseconds: pts 180000 at 1/90000 becomes 2000000.
    const int64_t pts =
        frame->pts == AV_NOPTS_VALUE ? kNoTime : av_rescale_q(frame->pts, tb, AV_TIME_BASE_Q);
    try {
        hook(picture->Bitmap(), ++counter, pts, update, stop);
    } catch (const std::exception& e) {
        return ctx.fail(e.what());
    } catch (...) {
        return ctx.fail("The frame hook failed");
    }
    // Stopping doesn't discard this frame; its changes are still stored below.
    if (stop)
        stoppedFlag = true;
    if (update && !picture->Store(frame))
        return ctx.fail("Cannot convert the frame back from the video hook");
    return true;
}

bool RunAudioHook(RunContext& ctx, AVFrame* frame, AVRational tb, bool& stoppedFlag) {
    // The hook writes through raw plane pointers, so a buffer shared with other frame references
    // must be copied first.
    if (av_frame_make_writable(frame) < 0)
        return ctx.fail("Out of memory");
    uint8_t* planes[8] = {nullptr};
    const int channels = frame->ch_layout.nb_channels;
    // Interleaved audio fills only entry 0; planar stereo fills 0 and 1, and the rest stay null.
    for (int i = 0; i < 8 && i < AV_NUM_DATA_POINTERS; ++i)
        planes[i] =
            frame->extended_data
                ? (i < (av_sample_fmt_is_planar(AVSampleFormat(frame->format)) ? channels : 1)
                       ? frame->extended_data[i]
                       : nullptr)
                : frame->data[i];
    // The size covers all planes together, unpadded: 1024 samples of planar float stereo give 8192
    // bytes, 4096 per plane.
    const int size = av_samples_get_buffer_size(nullptr, channels, frame->nb_samples,
                                                AVSampleFormat(frame->format), 1);
    const int64_t pts = av_rescale_q(frame->pts, tb, AV_TIME_BASE_Q);
    bool stop = false;
    try {
        ctx.hooks.audioOutput(pts, planes, size, frame->sample_rate, channels, frame->format, stop);
    } catch (const std::exception& e) {
        return ctx.fail(e.what());
    } catch (...) {
        return ctx.fail("The audio hook failed");
    }
    if (stop)
        stoppedFlag = true;
    return true;
}

} // namespace mc::engine
