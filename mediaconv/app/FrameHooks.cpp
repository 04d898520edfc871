/*
 * Draws demonstration effects into video frames and silences alternate channels of 16-bit audio,
 * all in the caller's own memory. The two video hooks choose an effect by frame number alone and
 * keep no state between calls; they answer through the Update and StopHook flags of the frame.
 * Text and icon are painted through a QImage laid over the pixels, while flips and mirrors move
 * raw bytes and so accept more pixel sizes. The audio hook chooses the side from the time stamp
 * and reports by its result whether it can work on the format.
 */
#include "FrameHooks.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace mc::app {

namespace {

// A 15-bit pixel still occupies two bytes. The flip and the mirror call this before they touch a
// pixel, so an unsupported size throws with the bitmap unchanged.
int bytesPerPixel(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 8:
        return 1;
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        throw std::runtime_error("unsupported pixel format");
    }
}

// The QImage does not copy or own the pixels: painting on it writes straight into f.Bits, which
// must outlive the image.
QImage wrap(VideoHookFrame& f) {
    return QImage(f.Bits, f.Width, f.Height, f.Stride, QImage::Format_RGB32);
}

void drawText(QImage& img, int x, int y, const QFont& font, const QColor& color,
              const QString& text) {
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(color);
    // The lower bound of 1 keeps the rectangle from being empty or negative when the frame is
    // smaller than the offset.
    p.drawText(QRect(x, y, std::max(1, img.width() - x), std::max(1, img.height() - y)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

QFont tahoma(int points, bool bold, bool underline) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

} // namespace

void FlipVertically(uint8_t* bits, int width, int height, int stride, int bitsPerPixel) {
    // Only the pixels of a row are moved, not the padding up to the stride. With height 5, rows 0
    // and 4 and rows 1 and 3 change places, and row 2 stays.
    const int rowBytes = width * bytesPerPixel(bitsPerPixel);
    std::vector<uint8_t> tmp(static_cast<size_t>(rowBytes));
    for (int r = 0; r < height / 2; ++r) {
        uint8_t* a = bits + static_cast<ptrdiff_t>(r) * stride;
        uint8_t* b = bits + static_cast<ptrdiff_t>(height - 1 - r) * stride;
        std::memcpy(tmp.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, tmp.data(), rowBytes);
    }
}

void MirrorHorizontally(uint8_t* bits, int width, int height, int stride, int bitsPerPixel) {
    const int bpp = bytesPerPixel(bitsPerPixel);
    uint8_t tmp[4];
    for (int r = 0; r < height; ++r) {
        uint8_t* row = bits + static_cast<ptrdiff_t>(r) * stride;
        // Stops at the middle, since going on would swap each pair back.
        for (int x = 0; x < width / 2; ++x) {
            uint8_t* a = row + x * bpp;
            uint8_t* b = row + (width - 1 - x) * bpp;
            std::memcpy(tmp, a, bpp);
            std::memcpy(a, b, bpp);
            std::memcpy(b, tmp, bpp);
        }
    }
}

void VideoInputHook(VideoHookFrame& f) {
    // Tested before the bitmap checks, so the hook also stops on a frame it could not draw on.
    if (f.FrameNumber >= 550) {
        f.StopHook = true;
        return;
    }
    if (f.FrameNumber < 1 || !f.Bits || f.BitsPerPixel != 32)
        return;
    QImage img = wrap(f);
    drawText(img, 0, 0, tahoma(36, true, false), Qt::red, QStringLiteral("Video Input Hook"));
}

void VideoOutputHook(VideoHookFrame& f, const QImage& icon) {
    const int n = f.FrameNumber;
    if (n >= 550) {
        f.StopHook = true;
        return;
    }
    if (n < 1 || !f.Bits)
        return;
    if (n >= 100 && n < 150) {
        f.Update = false;
        return;
    }
    // The picture is turned before the text is drawn, so the caption itself stays readable.
    if (n >= 350)
        (n < 450 ? FlipVertically : MirrorHorizontally)(f.Bits, f.Width, f.Height, f.Stride,
                                                        f.BitsPerPixel);
    if (f.BitsPerPixel != 32)
        return; // the texts need a 32-bit canvas; the swaps above work on any size

    // The font changes at frames 1, 250, 350 and 450 and otherwise carries over.
    QImage img = wrap(f);
    if (n < 100) {
        drawText(img, 10, 10, tahoma(12, true, true), Qt::white,
                 QStringLiteral("FFEncoder - Frame Number: %1").arg(n));
    } else if (n < 250) {
        drawText(img, 10, 10, tahoma(12, true, true), Qt::white,
                 QStringLiteral("FFEncoder - Time Stamp: %1").arg(f.PTS));
    } else if (n < 350) {
        drawText(img, 10, 10, tahoma(16, true, true), Qt::red, QStringLiteral("FFEncoder"));
        if (!icon.isNull()) {
            QPainter p(&img);
            // Keeps 10 pixels free to the right and below: a 48-pixel-wide icon on a
            // 640-pixel-wide frame starts at x = 582.
            p.drawImage(QPoint(f.Width - 10 - icon.width(), f.Height - 10 - icon.height()), icon);
        }
    } else if (n < 450) {
        drawText(img, 10, 10, tahoma(16, true, true), Qt::white,
                 QStringLiteral("Reverse Picture Vertically"));
    } else {
        drawText(img, 10, 10, tahoma(16, false, false), Qt::white,
                 QStringLiteral("Reverse Picture Horizontally"));
    }
    f.Update = true;
}

AudioHookResult AudioOutputHook(int64_t ptsUs, uint8_t** data, int sizeBytes, int channels,
                                int sampleFormat) {
    if (channels == 1)
        return AudioHookResult::IgnoreMono;
    if (sampleFormat != AV_SAMPLE_FMT_S16 && sampleFormat != AV_SAMPLE_FMT_S16P)
        return AudioHookResult::UnsupportedFormat;
    // Nothing to silence here; Applied keeps the hook switched on for later frames.
    if (channels < 1 || !data || sizeBytes <= 0)
        return AudioHookResult::Applied;

    // Which side is silent changes every 5 seconds.
    const int first = (ptsUs / 5000000) % 2 != 0 ? 1 : 0;
    // Packed samples interleave the channels in data[0]: 4096 bytes of stereo are 4096 / (2 * 2) =
    // 1024 samples per channel. At ptsUs 7,000,000 the quotient is 1, so `first` is 1 and channels
    // 1, 3, 5 and so on are zeroed.
    if (sampleFormat == AV_SAMPLE_FMT_S16) {
        auto* s = reinterpret_cast<int16_t*>(data[0]);
        const int frames = sizeBytes / (2 * channels);
        for (int i = 0; i < frames; ++i)
            for (int c = first; c < channels; c += 2)
                s[static_cast<ptrdiff_t>(i) * channels + c] = 0;
    } else {
        // Planar samples have one plane per channel, so 4096 bytes of stereo make 2048 per plane.
        // The loop stops at 8 because `data` holds no more pointers than that.
        const int planeBytes = sizeBytes / channels;
        for (int c = first; c < std::min(channels, 8); c += 2)
            if (data[c])
                std::memset(data[c], 0, static_cast<size_t>(planeBytes));
    }
    return AudioHookResult::Applied;
}

const char* AudioHookMessage(AudioHookResult r) {
    switch (r) {
    case AudioHookResult::IgnoreMono:
        return "Ignore mono for current audio hooking.";
    case AudioHookResult::UnsupportedFormat:
        return "Unsupported sample format for current audio hooking.";
    default:
        return "";
    }
}

} // namespace mc::app
