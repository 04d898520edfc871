#pragma once
// Where a watermark placed in the editor lands on one output frame. The editor shows the frame
// as the output will show it: in its display shape (stored pixels widened or narrowed by their
// aspect) and turned as the filter chain turns it. An item placed on that frame is mapped onto
// each file's output: one scale for both axes (the smaller ratio of the two shown frames, so it
// still fits where it was), kept at the edge it was nearest to, through crop, pad and scale
// (it stays on its part of the picture), through a quarter turn (the picture is turned under
// it), and written in the output's stored pixels.

#include "ArgumentBuilder.h"

namespace mc {

/// The clockwise turn the filter chain gives the picture, in degrees from 0 to 359 (0 when
/// "旋转" is off).
int RotationDegrees(const ConversionSettings& settings);

/// The size of a frame of `w` x `h` stored pixels whose pixels are `pixelAspect` times as wide
/// as high (0 or less: square), as the output shows it: in display pixels, turned clockwise by
/// `degrees` (quarter turns swap the sides, other angles give the frame that holds the turned
/// picture).
struct ShownSize {
    double w = 0, h = 0;
};
ShownSize ShownFrameSize(int w, int h, double pixelAspect, int degrees);

/// One item's way onto the output of `source`.
struct ItemPlacement {
    /// From pixels of the frame the item was placed on to stored pixels of the output frame.
    FrameMapping map;
    /// Width of an output pixel divided by its height, as displayed.
    double pixelAspect = 1;
};

/// The placement of `item` on the output of `source` under `settings` and `frameSizeText` (as
/// FilterChain builds it). An item that does not know its frame (FrameW or FrameH 0), or a
/// source without a known frame, is placed as it is: the identity, square pixels.
ItemPlacement PlaceItem(const WatermarkItem& item, const ConversionSettings& settings,
                        const SourceFileFacts& source, const std::string& frameSizeText);

} // namespace mc
