#include "EncoderClosing.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <cstring>

namespace mc::engine {

bool NeedsPictureBeforeEnd(const AVCodecContext* enc) {
    return enc && enc->codec && avcodec_is_open(const_cast<AVCodecContext*>(enc)) &&
           std::strcmp(enc->codec->name, "libsvtav1") == 0;
}

namespace {

// One zero-filled picture of the encoder's size and format (its packets are dropped).
bool SendBlankPicture(AVCodecContext* enc) {
    AVFrame* f = av_frame_alloc();
    if (!f)
        return false;
    f->width = enc->width;
    f->height = enc->height;
    f->format = enc->pix_fmt;
    f->pts = 0;
    bool ok = av_frame_get_buffer(f, 0) >= 0;
    if (ok) {
        for (int p = 0; p < AV_NUM_DATA_POINTERS && f->buf[p]; ++p)
            std::memset(f->buf[p]->data, 0, f->buf[p]->size);
        ok = avcodec_send_frame(enc, f) >= 0;
    }
    av_frame_free(&f);
    return ok;
}

} // namespace

void CloseEncoder(AVCodecContext** enc, bool picturesSent, bool endSent) {
    if (!enc || !*enc)
        return;
    if (NeedsPictureBeforeEnd(*enc)) {
        // Without a picture the end of stream cannot be sent (it would wait for ever); a
        // picture cannot follow the end of stream, which was sent only after pictures.
        const bool canEnd = picturesSent || (!endSent && SendBlankPicture(*enc));
        if (canEnd && (endSent || avcodec_send_frame(*enc, nullptr) >= 0)) {
            AVPacket* pkt = av_packet_alloc();
            while (pkt && avcodec_receive_packet(*enc, pkt) >= 0)
                av_packet_unref(pkt);
            av_packet_free(&pkt);
        }
    }
    avcodec_free_context(enc);
}

} // namespace mc::engine
