#pragma once
// Geometry of the watermark editor, free of widgets: where on an item the mouse grabs it (the
// nine drag zones), how an item follows the mouse, how it is kept on the frame, how the frame
// is fitted into the canvas and how canvas positions become source-frame pixels.

#include <QFont>
#include <Qt>

namespace mc::wm {

/// A rectangle as Left, Top, Right, Bottom with Right and Bottom just past the last pixel.
struct LTRB {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const LTRB& o) const {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
};

/// Position and size of an item on the canvas.
struct ItemBox {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const ItemBox& o) const {
        return Left == o.Left && Top == o.Top && Width == o.Width && Height == o.Height;
    }
};

/// The grab zones of an item, numbered like the sizing edges of a window; Move is the interior.
enum class DragZone {
    None = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    TopLeft = 4,
    TopRight = 5,
    Bottom = 6,
    BottomLeft = 7,
    BottomRight = 8,
    Move = 9
};

/// The margin in pixels along the item's border that grabs an edge or a corner.
constexpr int kDragMargin = 5;
/// The smallest width and height a user can drag an item down to; keeps every zone reachable.
constexpr int kMinItemSize = 2 * kDragMargin + 2;

/// The zone under the mouse at (x, y) in the item's own coordinates, for an item of w x h and
/// margin m. Edges are tested before corners and corners before the interior; the first that
/// holds wins. Returns None only for a point that is in no zone.
DragZone DragZoneAt(int x, int y, int w, int h, int m = kDragMargin);

/// The mouse cursor shown over a zone (ArrowCursor for None).
Qt::CursorShape ZoneCursor(DragZone zone);

/// The item's box after the mouse moved by (dx, dy) since the drag began with the item at
/// `start`, dragging in `zone`. Moving keeps the size; resizing moves only the grabbed edges and
/// never makes the item smaller than kMinItemSize (the opposite edge stays put).
ItemBox DragBox(const ItemBox& start, DragZone zone, int dx, int dy);

/// Keeps an item on the frame: per axis, an item that starts before the frame is put flush with
/// its start edge, otherwise one that ends past the frame is put flush with its end edge. The size
/// is never changed, so an item larger than the frame gets only the first correction.
ItemBox ClampToSource(const ItemBox& item, const LTRB& sourceRect);

/// The source rectangle's aspect ratio fitted into `target` and centred; the spare margin is
/// rounded to the nearest pixel, halves to even.
LTRB FitRect(const LTRB& source, const LTRB& target);

/// The preview scale (canvas pixels per source pixel) for a frame of frameW x frameH on a canvas
/// panel of panelW x panelH, leaving 8 pixels of the panel free. False, and `rate` untouched,
/// when the frame has no width or no height.
bool CalcPreviewRate(int frameW, int frameH, int panelW, int panelH, float& rate);

/// An item's place and size in source-frame pixels.
struct ExportFigures {
    int ImageLeft = 0, ImageTop = 0, ImageW = 0, ImageH = 0;
    bool operator==(const ExportFigures& o) const {
        return ImageLeft == o.ImageLeft && ImageTop == o.ImageTop && ImageW == o.ImageW &&
               ImageH == o.ImageH;
    }
};

/// Converts an item's box on the canvas into source pixels. `frameRect` is where the frame is
/// drawn on the canvas, `wFactor` and `hFactor` the frame's width and height divided by the
/// canvas picture's width and height; the larger factor is the scale of the fitted frame. Every
/// figure is rounded up (towards positive infinity, negative values included).
ExportFigures ComputeExportFigures(const ItemBox& item, const LTRB& frameRect, double wFactor,
                                   double hFactor);

/// A text's font size and ascent in pixels of the source frame.
struct TextPlacement {
    int pixels = 0; ///< pixel size of the font (drawtext's fontsize)
    int ascent = 0; ///< top of the text's line to its baseline
};

/// How large a text drawn on the canvas in `font` (on a device of `dpi` dots per inch) is in the
/// source frame, `scale` source pixels per canvas pixel: its pixel size and ascent, rounded.
TextPlacement TextPlacementOf(const QFont& font, int dpi, double scale);

/// The size a picture of picW x picH gets on the canvas at the preview scale `rate`, each side
/// rounded to the nearest pixel, halves to even.
void ScaledPictureSize(int picW, int picH, float rate, int& w, int& h);

} // namespace mc::wm
