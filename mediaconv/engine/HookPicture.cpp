#include "HookPicture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace mc::engine {

HookPicture::~HookPicture() {
    sws_freeContext(m_toBgra);
    sws_freeContext(m_fromBgra);
}

bool HookPicture::Load(const AVFrame* frame) {
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0)
        return false;
    if (w != m_width || h != m_height || frame->format != m_format) {
        const auto fmt = AVPixelFormat(frame->format);
        m_toBgra = sws_getCachedContext(m_toBgra, w, h, fmt, w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                        nullptr, nullptr, nullptr);
        if (!m_toBgra) {
            m_width = m_height = 0;
            m_format = -1;
            return false;
        }
        m_width = w;
        m_height = h;
        m_format = frame->format;
        // From YUV and grey pictures without alpha the scaler writes alpha 255 itself; RGB
        // sources may carry an alpha or padding byte that it copies.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
        m_fillAlpha =
            !d || (d->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
    }
    // The hook may have changed the bitmap's fields: set them again. resize() keeps the buffer
    // when the size is unchanged and fills nothing then.
    m_bmp.Width = w;
    m_bmp.Height = h;
    m_bmp.Stride = w * 4;
    m_bmp.Pixels.resize(size_t(m_bmp.Stride) * size_t(h));
    uint8_t* dst[4] = {m_bmp.Pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {m_bmp.Stride, 0, 0, 0};
    if (sws_scale(m_toBgra, frame->data, frame->linesize, 0, h, dst, dstStride) <= 0)
        return false;
    if (m_fillAlpha) {
        uint8_t* p = m_bmp.Pixels.data();
        for (size_t i = 3, n = m_bmp.Pixels.size(); i < n; i += 4)
            p[i] = 255;
    }
    return true;
}

bool HookPicture::Store(AVFrame* frame) {
    const int w = frame->width, h = frame->height;
    if (m_bmp.Width != w || m_bmp.Height != h || m_bmp.Stride < w * 4 ||
        m_bmp.Pixels.size() < size_t(m_bmp.Stride) * size_t(h))
        return true;
    if (av_frame_make_writable(frame) < 0)
        return false;
    m_fromBgra =
        sws_getCachedContext(m_fromBgra, w, h, AV_PIX_FMT_BGRA, w, h, AVPixelFormat(frame->format),
                             SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_fromBgra)
        return false;
    const uint8_t* src[4] = {m_bmp.Pixels.data(), nullptr, nullptr, nullptr};
    int srcStride[4] = {m_bmp.Stride, 0, 0, 0};
    return sws_scale(m_fromBgra, src, srcStride, 0, h, frame->data, frame->linesize) > 0;
}

} // namespace mc::engine
