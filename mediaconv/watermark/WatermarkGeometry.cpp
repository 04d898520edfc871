/*
 * Turns mouse positions and rectangles into numbers without keeping state between calls, so a
 * caller passes a drag's starting box again for each mouse move. The zone found by DragZoneAt
 * feeds both ZoneCursor and DragBox; DragBox knows nothing of the frame, so keeping the item on it
 * is a separate call to ClampToSource. FitRect and CalcPreviewRate lead from the source frame to
 * the canvas, ComputeExportFigures and TextPlacementOf lead back. Export figures are rounded up,
 * while fitted margins, picture sizes and text sizes go to the nearest integer.
 */
#include "WatermarkGeometry.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

namespace mc::wm {

DragZone DragZoneAt(int x, int y, int w, int h, int m) {
    // The strict bounds on y leave the corners to the later tests: with m = 5, point (5, 6) is
    // Left but (5, 5) falls through to TopLeft.
    if (x <= m && m < y && y < h - m)
        return DragZone::Left;
    if (x >= w - m && m < y && y < h - m)
        return DragZone::Right;
    if (m < x && x < w - m && y <= m)
        return DragZone::Top;
    if (m < x && x < w - m && y >= h - m)
        return DragZone::Bottom;
    if (x <= m && y <= m)
        return DragZone::TopLeft;
    if (x >= w - m && y <= m)
        return DragZone::TopRight;
    if (x <= m && y >= h - m)
        return DragZone::BottomLeft;
    if (x >= w - m && y >= h - m)
        return DragZone::BottomRight;
    if (5 < x && x < w - 5 && 5 < y && y < h - 5)
        return DragZone::Move;
    return DragZone::None;
}

Qt::CursorShape ZoneCursor(DragZone zone) {
    switch (zone) {
    case DragZone::Left:
    case DragZone::Right:
        return Qt::SizeHorCursor;
    case DragZone::Top:
    case DragZone::Bottom:
        return Qt::SizeVerCursor;
    case DragZone::TopLeft:
    case DragZone::BottomRight:
        return Qt::SizeFDiagCursor;
    case DragZone::TopRight:
    case DragZone::BottomLeft:
        return Qt::SizeBDiagCursor;
    case DragZone::Move:
        return Qt::SizeAllCursor;
    case DragZone::None:
        break;
    }
    return Qt::ArrowCursor;
}

ItemBox DragBox(const ItemBox& start, DragZone zone, int dx, int dy) {
    if (zone == DragZone::Move)
        return {start.Left + dx, start.Top + dy, start.Width, start.Height};
    // A corner sets two flags, one per axis, so the axes are resized independently. None sets no
    // flag and gives back the starting box.
    const bool left =
        zone == DragZone::Left || zone == DragZone::TopLeft || zone == DragZone::BottomLeft;
    const bool right =
        zone == DragZone::Right || zone == DragZone::TopRight || zone == DragZone::BottomRight;
    const bool top =
        zone == DragZone::Top || zone == DragZone::TopLeft || zone == DragZone::TopRight;
    const bool bottom =
        zone == DragZone::Bottom || zone == DragZone::BottomLeft || zone == DragZone::BottomRight;

    int l = start.Left, t = start.Top;
    int r = start.Left + start.Width, b = start.Top + start.Height;
    // An item already narrower than the minimum takes its own size as the floor. With a width of 8
    // and a fixed floor of 12, grabbing the left edge would shift it 4 pixels before the mouse had
    // moved.
    const int minW = std::min(kMinItemSize, start.Width);
    const int minH = std::min(kMinItemSize, start.Height);
    // Left 100, width 50 and dx 45 give min(145, 150 - 12) = 138, so the width stops at 12 and the
    // right edge stays at 150.
    if (left)
        l = std::min(l + dx, r - minW);
    if (right)
        r = std::max(r + dx, l + minW);
    if (top)
        t = std::min(t + dy, b - minH);
    if (bottom)
        b = std::max(b + dy, t + minH);
    return {l, t, r - l, b - t};
}

ItemBox ClampToSource(const ItemBox& item, const LTRB& sourceRect) {
    ItemBox out = item;
    if (out.Left < sourceRect.Left)
        out.Left = sourceRect.Left;
    else if (out.Left + out.Width > sourceRect.Right)
        out.Left = sourceRect.Right - out.Width;
    if (out.Top < sourceRect.Top)
        out.Top = sourceRect.Top;
    else if (out.Top + out.Height > sourceRect.Bottom)
        out.Top = sourceRect.Bottom - out.Height;
    return out;
}

namespace {
// Nearest integer, halves to even (the default floating-point rounding mode).
int roundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}
} // namespace

LTRB FitRect(const LTRB& source, const LTRB& target) {
    // Source pixels per target pixel on each axis; the larger ratio decides the scale. The target
    // needs a width and a height, as both are divisors.
    const double a = double(source.Right - source.Left) / double(target.Right - target.Left);
    const double b = double(source.Bottom - source.Top) / double(target.Bottom - target.Top);
    LTRB r;
    // 1600x900 into 400x300 gives a = 4, b = 3 and a fitted height of 225. The margin 37.5 rounds
    // to 38 and is taken off both ends, so the result runs from 38 to 262: centred, but 224 high.
    if (a >= b) {
        r.Left = target.Left;
        r.Right = target.Right;
        const int c = roundEven(
            (double(target.Bottom - target.Top) - double(source.Bottom - source.Top) / a) / 2.0);
        r.Top = target.Top + c;
        r.Bottom = target.Bottom - c;
    } else {
        r.Top = target.Top;
        r.Bottom = target.Bottom;
        const int c = roundEven(
            (double(target.Right - target.Left) - double(source.Right - source.Left) / b) / 2.0);
        r.Left = target.Left + c;
        r.Right = target.Right - c;
    }
    return r;
}

bool CalcPreviewRate(int frameW, int frameH, int panelW, int panelH, float& rate) {
    if (frameW == 0 || frameH == 0)
        return false;
    const float r = float(double(frameW) / double(frameH));
    // Both panel sides must exceed 8 pixels for a positive rate. A 1920x1080 frame on an 808x608
    // panel is the wider shape, so its rate is 800 / 1920.
    const float q = float(double(panelW - 8) / double(panelH - 8));
    if (r >= q)
        rate = float(double(panelW - 8) / double(frameW));
    else
        rate = float(double(panelH - 8) / double(frameH));
    return true;
}

ExportFigures ComputeExportFigures(const ItemBox& item, const LTRB& frameRect, double wFactor,
                                   double hFactor) {
    const double a = hFactor > wFactor ? hFactor : wFactor;
    ExportFigures f;
    // The frame's own offset comes off before scaling, so the empty margin beside the fitted frame
    // does not count. At a factor of 1.5 an offset of -3 gives -4.5, rounded up to -4.
    f.ImageLeft = static_cast<int>(std::ceil(double(item.Left - frameRect.Left) * a));
    f.ImageW = static_cast<int>(std::ceil(a * double(item.Width)));
    f.ImageH = static_cast<int>(std::ceil(a * double(item.Height)));
    f.ImageTop = static_cast<int>(std::ceil(a * double(item.Top - frameRect.Top)));
    return f;
}

TextPlacement TextPlacementOf(const QFont& font, int dpi, double scale) {
    // The font at the pixel size it is drawn with on the canvas, measured at that size so that
    // the ascent is the one the canvas showed.
    const double canvasPixels =
        font.pixelSize() > 0 ? double(font.pixelSize()) : font.pointSizeF() * dpi / 72.0;
    QFont atPixels(font);
    atPixels.setPixelSize(std::max(1, roundEven(canvasPixels)));
    const QFontMetricsF metrics(atPixels);
    TextPlacement t;
    // Scales the unrounded size: 10 points at 96 dpi are 13.33 pixels, which at scale 3 give 40,
    // whereas the rounded 13 would give 39.
    t.pixels = std::max(1, roundEven(canvasPixels * scale));
    t.ascent = roundEven(metrics.ascent() * scale);
    return t;
}

void ScaledPictureSize(int picW, int picH, float rate, int& w, int& h) {
    // There is no lower limit: a side of 1 at rate 0.25 becomes 0.
    w = roundEven(double(picW) * double(rate));
    h = roundEven(double(picH) * double(rate));
}

} // namespace mc::wm
