#pragma once
// HookPicture: the picture a video frame hook works on. A decoded or filtered frame is converted
// into a 32-bit BGRA bitmap, and the hook's changes are converted back into the frame. One object
// serves one hook of one stream for the stream's life: its two scaler contexts and its pixel
// buffer are kept from frame to frame and made again only when the frame size or pixel format
// changes, so a hooked conversion costs the two conversions and nothing more per frame.

#include "FFDecoder.h" // TBitmap32

struct AVFrame;
struct SwsContext;

namespace mc::engine {

class HookPicture {
public:
    HookPicture() = default;
    ~HookPicture();
    HookPicture(const HookPicture&) = delete;
    HookPicture& operator=(const HookPicture&) = delete;

    /// Converts `frame` (a video frame of any size and pixel format the scaler reads) into
    /// Bitmap(): the frame's size, Stride = 4 * Width, alpha 255. False when the frame's format
    /// cannot be converted; Bitmap() is then undefined.
    bool Load(const AVFrame* frame);
    /// Converts Bitmap() back into `frame`, which is made writable first (its buffers may be
    /// replaced). The caller must have called Load(frame) before. Does nothing and returns true
    /// when the hook changed the bitmap's size or made its buffer too small; false when the
    /// frame cannot be made writable or converted.
    bool Store(AVFrame* frame);
    /// The picture of the last Load(); the hook may change its pixels in place.
    TBitmap32& Bitmap() { return m_bmp; }

private:
    TBitmap32 m_bmp;
    SwsContext* m_toBgra = nullptr;
    SwsContext* m_fromBgra = nullptr;
    int m_width = 0, m_height = 0, m_format = -1; // of the last loaded frame
    bool m_fillAlpha = false; // the scaler copies the frame's own alpha: set it to 255 after
};

} // namespace mc::engine
