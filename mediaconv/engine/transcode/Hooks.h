#pragma once
// The frame hooks of a run (TranscodeHooks), called on the task thread: the video input hook by
// the decode stage, the video and audio output hooks by the encode stage.

#include "HookPicture.h"
#include "RunContext.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <memory>

namespace mc::engine {

/// Runs `hook` on `frame` (time base `tb`) through `picture` (made on first use), counting the
/// calls in `counter`; sets `stoppedFlag` when the hook asks to end its calls, and writes the
/// picture back into the frame when the hook changed it. False with ctx.error set when the
/// frame cannot be converted or the hook threw.
bool RunVideoHook(RunContext& ctx, const TranscodeHooks::VideoHook& hook, AVFrame* frame,
                  AVRational tb, std::unique_ptr<HookPicture>& picture, int& counter,
                  bool& stoppedFlag);
/// Runs ctx.hooks.audioOutput on `frame` (time base `tb`); sets `stoppedFlag` when the hook
/// asks to end its calls. False with ctx.error set when the hook threw.
bool RunAudioHook(RunContext& ctx, AVFrame* frame, AVRational tb, bool& stoppedFlag);

} // namespace mc::engine
