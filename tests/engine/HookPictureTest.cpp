// The picture of the video frame hooks: BGRA with alpha 255 from every kind of frame, the hook's
// changes back in the frame, one buffer for the stream's life.

#include "HookPicture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace mc::engine;

namespace {

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct Bgr {
    int b, g, r;
};

/// A frame of `format` whose left half is `left` and right half `right`, made by the scaler
/// from a BGRA picture.
FramePtr twoColourFrame(AVPixelFormat format, int w, int h, Bgr left, Bgr right) {
    if (format == AV_PIX_FMT_PAL8) {
        // the scaler writes no palette pictures: two entries, both transparent (as in a GIF)
        FramePtr f(av_frame_alloc());
        f->width = w;
        f->height = h;
        f->format = format;
        if (av_frame_get_buffer(f.get(), 0) < 0)
            return nullptr;
        auto* palette = reinterpret_cast<uint32_t*>(f->data[1]);
        palette[0] = uint32_t(left.r) << 16 | uint32_t(left.g) << 8 | uint32_t(left.b);
        palette[1] = uint32_t(right.r) << 16 | uint32_t(right.g) << 8 | uint32_t(right.b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[0][y * f->linesize[0] + x] = x < w / 2 ? 0 : 1;
        return f;
    }
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Bgr c = x < w / 2 ? left : right;
            uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(c.b);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.r);
            p[3] = 255;
        }
    FramePtr f(av_frame_alloc());
    f->width = w;
    f->height = h;
    f->format = format;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, format, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws)
        return nullptr;
    const uint8_t* src[4] = {bgra.data(), nullptr, nullptr, nullptr};
    int stride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws, src, stride, 0, h, f->data, f->linesize);
    sws_freeContext(sws);
    return f;
}

/// Every alpha byte 255 and the pixel at (x, y) near `c`.
void expectPicture(const TBitmap32& bmp, int x, int y, Bgr c, const char* what) {
    const uint8_t* p = &bmp.Pixels[size_t(y) * bmp.Stride + size_t(x) * 4];
    EXPECT_NEAR(p[0], c.b, 10) << what << " blue at " << x << "," << y;
    EXPECT_NEAR(p[1], c.g, 10) << what << " green at " << x << "," << y;
    EXPECT_NEAR(p[2], c.r, 10) << what << " red at " << x << "," << y;
}

void expectOpaque(const TBitmap32& bmp, const char* what) {
    size_t notOpaque = 0;
    for (size_t i = 3; i < bmp.Pixels.size(); i += 4)
        notOpaque += bmp.Pixels[i] != 255;
    EXPECT_EQ(notOpaque, 0u) << what << ": pixels with alpha other than 255";
}

TEST(HookPicture, EveryFrameFormatGivesOpaqueBgraAndTakesTheHooksChangesBack) {
    const Bgr red{0, 0, 255}, blue{255, 0, 0}, green{0, 200, 0};
    const AVPixelFormat formats[] = {
        AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUV444P,
        AV_PIX_FMT_NV12,    AV_PIX_FMT_GRAY8,    AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_RGB24,
        AV_PIX_FMT_BGR0,    AV_PIX_FMT_RGBA,     AV_PIX_FMT_YUVA420P,    AV_PIX_FMT_PAL8};
    const int w = 64, h = 48;
    for (AVPixelFormat fmt : formats) {
        const char* name = av_get_pix_fmt_name(fmt);
        const bool grey = fmt == AV_PIX_FMT_GRAY8;
        const Bgr left = grey ? Bgr{76, 76, 76} : red, right = grey ? Bgr{29, 29, 29} : blue;
        FramePtr f = twoColourFrame(fmt, w, h, left, right);
        ASSERT_TRUE(f) << name;
        if (fmt == AV_PIX_FMT_BGR0 || fmt == AV_PIX_FMT_RGBA || fmt == AV_PIX_FMT_YUVA420P) {
            // padding and alpha that are not opaque must not reach the hook
            const int plane = fmt == AV_PIX_FMT_YUVA420P ? 3 : 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (plane == 3)
                        f->data[3][y * f->linesize[3] + x] = 0;
                    else
                        f->data[0][y * f->linesize[0] + x * 4 + 3] = 0;
                }
        }
        HookPicture pic;
        ASSERT_TRUE(pic.Load(f.get())) << name;
        const TBitmap32& bmp = pic.Bitmap();
        ASSERT_EQ(bmp.Width, w) << name;
        ASSERT_EQ(bmp.Height, h) << name;
        ASSERT_EQ(bmp.Stride, w * 4) << name;
        ASSERT_EQ(bmp.Pixels.size(), size_t(w) * h * 4) << name;
        expectOpaque(bmp, name);
        expectPicture(bmp, 4, 4, left, name);
        expectPicture(bmp, w - 5, h - 5, right, name);
        if (fmt == AV_PIX_FMT_PAL8 || grey)
            continue; // a palette or grey frame cannot hold the green we paint below

        // the hook paints the picture green; the frame takes it
        for (size_t i = 0; i < pic.Bitmap().Pixels.size(); i += 4) {
            pic.Bitmap().Pixels[i] = uint8_t(green.b);
            pic.Bitmap().Pixels[i + 1] = uint8_t(green.g);
            pic.Bitmap().Pixels[i + 2] = uint8_t(green.r);
        }
        ASSERT_TRUE(pic.Store(f.get())) << name;
        ASSERT_TRUE(pic.Load(f.get())) << name;
        expectOpaque(pic.Bitmap(), name);
        expectPicture(pic.Bitmap(), 4, 4, green, name);
        expectPicture(pic.Bitmap(), w - 5, h - 5, green, name);
    }
}

TEST(HookPicture, KeepsItsBufferUntilTheFrameSizeChanges) {
    FramePtr a = twoColourFrame(AV_PIX_FMT_YUV420P, 64, 48, {0, 0, 255}, {255, 0, 0});
    FramePtr b = twoColourFrame(AV_PIX_FMT_YUV420P, 64, 48, {255, 0, 0}, {0, 0, 255});
    FramePtr big = twoColourFrame(AV_PIX_FMT_NV12, 128, 96, {0, 200, 0}, {0, 200, 0});
    ASSERT_TRUE(a && b && big);
    HookPicture pic;
    ASSERT_TRUE(pic.Load(a.get()));
    const uint8_t* buffer = pic.Bitmap().Pixels.data();
    ASSERT_TRUE(pic.Load(b.get()));
    EXPECT_EQ(pic.Bitmap().Pixels.data(), buffer) << "the buffer was made again for a frame of "
                                                     "the same size";
    expectPicture(pic.Bitmap(), 4, 4, {255, 0, 0}, "second frame");

    // a new size and format: a new conversion, the right picture
    ASSERT_TRUE(pic.Load(big.get()));
    EXPECT_EQ(pic.Bitmap().Width, 128);
    EXPECT_EQ(pic.Bitmap().Height, 96);
    EXPECT_EQ(pic.Bitmap().Pixels.size(), size_t(128) * 96 * 4);
    expectPicture(pic.Bitmap(), 100, 80, {0, 200, 0}, "larger frame");
    expectOpaque(pic.Bitmap(), "larger frame");

    // a hook that changed the bitmap's size leaves the frame alone
    pic.Bitmap().Width = 10;
    std::vector<uint8_t> before(big->data[0], big->data[0] + big->linesize[0] * 96);
    EXPECT_TRUE(pic.Store(big.get()));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), big->data[0]));
    // the next frame restores the fields
    ASSERT_TRUE(pic.Load(a.get()));
    EXPECT_EQ(pic.Bitmap().Width, 64);
    expectPicture(pic.Bitmap(), 4, 4, {0, 0, 255}, "back to the first size");
}

} // namespace
