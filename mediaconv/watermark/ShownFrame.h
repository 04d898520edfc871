#pragma once
// The frame the watermark editor places items on: the preview frame as the output will show it,
// in its display shape (pixels that are not square widened or narrowed), flipped and turned as
// the filter chain does. Items placed on it are in display pixels of the output's orientation,
// which is how the argument builder maps them (PlaceItem).

#include <QImage>

namespace mc::wm {

/// What the output does to the picture's shape.
struct FrameShape {
    double pixelAspect = 1; ///< width of a stored pixel divided by its height (0 or less: 1)
    bool vflip = false;     ///< turned upside down ("垂直翻转")
    bool hflip = false;     ///< mirrored ("水平翻转")
    int degrees = 0;        ///< clockwise turn, 0 to 359
    int sourceDegrees = 0;  ///< the file's own clockwise quarter turn (its display matrix)
};

/// `frame` (at its decoded size) as the output shows it: scaled to the display shape, turned
/// upright by the file's own turn, flipped, then turned by the chain; an angle that is not a
/// quarter turn gives the larger frame holding the turned picture, its corners black. A null
/// image for a null frame.
QImage ShownFrame(const QImage& frame, const FrameShape& shape);

} // namespace mc::wm
