#pragma once
// The end of an encoder's life in bounded time, however the run ended.
//
// SVT-AV1 (libsvtav1, 1.4 on Debian 12) never hands out its end-of-stream packet when it was
// opened but given no picture: the end of stream (avcodec_send_frame(nullptr)) and the freeing
// (svt_av1_enc_deinit, which drains itself) then wait for it for ever. A run that fails or stops
// between opening the encoder and its first frame (a header the muxer refuses, a full disk, a
// stop) would hang there. Such an encoder is first given one blank picture, and every SVT-AV1
// encoder is drained to its end (packets dropped) before it is freed.

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mc::engine {

/// True for an open encoder that must see a picture before its end of stream (libsvtav1).
bool NeedsPictureBeforeEnd(const AVCodecContext* enc);

/// Frees `*enc` (null after). `picturesSent`: the encoder was given at least one frame;
/// `endSent`: its end of stream was sent. Whatever SVT-AV1 still holds is dropped.
void CloseEncoder(AVCodecContext** enc, bool picturesSent, bool endSent);

} // namespace mc::engine
