/*
 * Redraws a decoded frame in the shape and orientation of the output, passing one image through
 * widening, the file's own turn, flips and the chain's turn. The order matters, since a flip
 * before a quarter turn gives a different picture than one after it.
 */
#include "ShownFrame.h"

#include "WatermarkPlacement.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

namespace mc::wm {

QImage ShownFrame(const QImage& frame, const FrameShape& shape) {
    if (frame.isNull())
        return {};
    const double aspect = shape.pixelAspect > 0 ? shape.pixelAspect : 1.0;
    const ShownSize upright = ShownFrameSize(frame.width(), frame.height(), aspect, 0);
    QImage shown = frame;
    const int w = std::max(1, int(std::lround(upright.w)));
    if (w != frame.width())
        shown = frame.scaled(w, frame.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Brings any angle into 0 to 359, then drops to the quarter turn below: -90 gives 270, 100
    // gives 90.
    const int ownTurn = ((shape.sourceDegrees % 360) + 360) % 360 / 90 * 90;
    if (ownTurn != 0)
        shown = shown.transformed(QTransform().rotate(ownTurn));
    if (shape.vflip || shape.hflip)
        shown = shown.mirrored(shape.hflip, shape.vflip);
    const int turn = ((shape.degrees % 360) + 360) % 360;
    if (turn == 0)
        return shown;
    if (turn % 90 == 0)
        return shown.transformed(QTransform().rotate(turn));
    const ShownSize turned = ShownFrameSize(shown.width(), shown.height(), 1.0, turn);
    QImage out(std::max(1, int(std::ceil(turned.w))), std::max(1, int(std::ceil(turned.h))),
               QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // With the origin at the canvas centre, the picture turns about its own middle.
    p.translate(out.width() / 2.0, out.height() / 2.0);
    p.rotate(turn);
    p.drawImage(QPointF(-shown.width() / 2.0, -shown.height() / 2.0), shown);
    return out;
}

} // namespace mc::wm
