#include "WatermarkPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace mc {

namespace {

constexpr double kPi = 3.14159265358979323846;

// x' = a x + b y + e, y' = c x + d y + f
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This map, then `next`.
    Affine then(const Affine& next) const {
        Affine r;
        r.a = next.a * a + next.b * c;
        r.b = next.a * b + next.b * d;
        r.c = next.c * a + next.d * c;
        r.d = next.c * b + next.d * d;
        r.e = next.a * e + next.b * f + next.e;
        r.f = next.c * e + next.d * f + next.f;
        return r;
    }
};

// A frame of w x h turned clockwise by a quarter-turn multiple: where its points go.
Affine quarterTurn(int degrees, double w, double h) {
    switch (degrees) {
    case 90:
        return {0, -1, 1, 0, h, 0};
    case 180:
        return {-1, 0, 0, -1, w, h};
    case 270:
        return {0, 1, -1, 0, 0, w};
    default:
        return {};
    }
}

// The sides of the frame that holds a w x h picture turned by `degrees` (the rotate filter's
// rotw and roth).
void turnedBox(double w, double h, int degrees, double& ow, double& oh) {
    const double rad = degrees * kPi / 180.0;
    ow = std::abs(w * std::cos(rad)) + std::abs(h * std::sin(rad));
    oh = std::abs(w * std::sin(rad)) + std::abs(h * std::cos(rad));
}

// The display aspect "宽高比" gives the output (-aspect), 0 when it leaves the chain's.
double ForcedDisplayAspect(const ConversionSettings& s) {
    if (s.grpAspectRatio <= 0)
        return 0;
    const std::string& text = s.AspectRatioText();
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return 0;
    const double w = std::atof(text.substr(0, colon).c_str());
    const double h = std::atof(text.substr(colon + 1).c_str());
    return w > 0 && h > 0 ? w / h : 0;
}

} // namespace

ShownSize ShownFrameSize(int w, int h, double pixelAspect, int degrees) {
    const double sw = w * (pixelAspect > 0 ? pixelAspect : 1.0), sh = h;
    const int turn = ((degrees % 360) + 360) % 360;
    if (turn % 180 == 0)
        return {sw, sh};
    if (turn % 90 == 0)
        return {sh, sw};
    ShownSize s;
    turnedBox(sw, sh, turn, s.w, s.h);
    return s;
}

ItemPlacement PlaceItem(const WatermarkItem& item, const ConversionSettings& s,
                        const SourceFileFacts& src, const std::string& frameSizeText) {
    ItemPlacement out;
    if (item.FrameW <= 0 || item.FrameH <= 0 || src.Width <= 0 || src.Height <= 0)
        return out;
    // The chain gets the picture turned upright by its display matrix: everything below is of
    // that picture.
    const int srcW = src.UprightWidth(), srcH = src.UprightHeight();
    const FrameMapping chain = WatermarkMapping(s, src, frameSizeText, srcW, srcH);
    if (chain.frameW <= 0 || chain.frameH <= 0)
        return out;
    const double sar = src.UprightPixelAspect();
    // The scale filter keeps the picture's shape: its pixels change their aspect instead.
    const double chainAspect = sar * chain.scaleY / chain.scaleX;
    const int turn = RotationDegrees(s);

    // This file's frame as shown (what the editor would show for it), and the way from its
    // display pixels to the output's stored pixels.
    double shownW = 0, shownH = 0;
    Affine toOutput;
    if (turn % 90 == 0) {
        const ShownSize shown = ShownFrameSize(srcW, srcH, sar, turn);
        shownW = shown.w;
        shownH = shown.h;
        const Affine unturn = quarterTurn((360 - turn) % 360, shownW, shownH);
        const Affine toStored{1.0 / sar, 0, 0, 1, 0, 0};
        const Affine throughChain{chain.scaleX, 0, 0, chain.scaleY, chain.offsetX, chain.offsetY};
        toOutput = unturn.then(toStored)
                       .then(throughChain)
                       .then(quarterTurn(turn, chain.frameW, chain.frameH));
        out.pixelAspect = turn % 180 ? 1.0 / chainAspect : chainAspect;
    } else {
        // Any other angle turns the picture inside a larger frame: the item keeps its place on
        // that frame (no corner of the picture stays where it was).
        double ow = 0, oh = 0;
        turnedBox(chain.frameW, chain.frameH, turn, ow, oh);
        ow = std::ceil(ow / 2) * 2;
        oh = std::ceil(oh / 2) * 2;
        out.pixelAspect = chainAspect;
        shownW = ow * chainAspect;
        shownH = oh;
        toOutput = {1.0 / chainAspect, 0, 0, 1, 0, 0};
    }

    // The output's sides in stored pixels, and its pixels' shape: what the chain gives them,
    // unless "宽高比" sets the picture's shape (-aspect), which the players then show.
    double outW = chain.frameW, outH = chain.frameH;
    if (turn % 180 == 90) {
        std::swap(outW, outH);
    } else if (turn % 90 != 0) {
        turnedBox(chain.frameW, chain.frameH, turn, outW, outH);
        outW = std::ceil(outW / 2) * 2;
        outH = std::ceil(outH / 2) * 2;
    }
    const double forced = ForcedDisplayAspect(s);
    if (forced > 0 && outW > 0 && outH > 0)
        out.pixelAspect = forced * outH / outW;

    const double u = std::min(shownW / item.FrameW, shownH / item.FrameH);
    auto anchored = [u](double start, double size, double placed, double frame) {
        const double after = placed - start - size;
        return start <= after ? start * u : frame - (after + size) * u;
    };
    const double x = anchored(item.ImageLeft, std::max(0, item.ImageW), item.FrameW, shownW);
    const double y = anchored(item.ImageTop, std::max(0, item.ImageH), item.FrameH, shownH);
    // The item's place follows its part of the picture: its corner lands where the shown pixel
    // (x, y) does (quarter turns keep the axes apart: b and c are 0). Its size keeps its shape as
    // displayed: one display scale for both sides, the smaller of the picture's two at that
    // place (they differ only when "宽高比" reshapes the picture), written in stored pixels.
    const double k = std::min(u * toOutput.a * out.pixelAspect, u * toOutput.d);
    FrameMapping& m = out.map;
    m.scaleX = k / out.pixelAspect;
    m.scaleY = k;
    m.offsetX = toOutput.a * x + toOutput.e - item.ImageLeft * m.scaleX;
    m.offsetY = toOutput.d * y + toOutput.f - item.ImageTop * m.scaleY;
    auto same = [](double v, double w) { return std::abs(v - w) < 1e-9; };
    m.identity = same(m.scaleX, 1) && same(m.scaleY, 1) && same(m.offsetX, 0) && same(m.offsetY, 0);
    if (m.identity) {
        m.scaleX = m.scaleY = 1;
        m.offsetX = m.offsetY = 0;
    }
    return out;
}

} // namespace mc
