#pragma once
// What the filter graph builder reads from one placed watermark: plain data filled by the
// watermark editor's export step, so the builder never touches a widget.

#include <cstdint>
#include <string>

namespace mc {

struct WatermarkItem {
    /// true: a picture overlaid from ImagePath; false: a text drawn from the UTF-8 text file
    /// ImagePath.
    bool ImageShow = false;
    /// Picture file (picture item) or UTF-8 text file (text item), after the export step.
    std::string ImagePath;
    /// Top left corner in source-frame pixels (after the export step).
    int32_t ImageLeft = 0;
    int32_t ImageTop = 0;
    /// Size in source-frame pixels (after the export step); not read by the graph builder.
    int32_t ImageW = 0;
    int32_t ImageH = 0;
    /// Text items: font size in whole points and colour as a 0x00BBGGRR value (red in the lowest
    /// byte; the highest byte is ignored). A new text item is 24-point red.
    int FontSize = 24;
    uint32_t FontColor = 0x000000FF;
    /// The item's key (32 upper-case hex digits); not read by the graph builder.
    std::string Key;
    /// Size of the frame the item was placed on, in its own pixels; ImageLeft ... ImageH are
    /// pixels of that frame. 0 when not known: the item is then used as placed, unmapped.
    int32_t FrameW = 0;
    int32_t FrameH = 0;
    /// Text items: the font's pixel size (what drawtext calls fontsize) and its ascent (top of
    /// the item to the baseline of its text), in pixels of that frame, as the editor drew it.
    /// 0 when not known: FontSize is taken as the pixel size and the text's top as its place.
    int32_t FontPixels = 0;
    int32_t FontAscent = 0;
    /// What the editor holds beyond the exported files, so that a preset can bring the item back
    /// once those files are gone: the text of a text item (UTF-8), the font's family, and the
    /// picture the user chose for a picture item (ImagePath is this picture itself when it was
    /// not resized, otherwise a resized copy of it).
    std::string Text;
    std::string FontFamily;
    std::string SourcePath;
    /// Picture items: ImagePath is not yet ImageW x ImageH (the chosen picture itself, where no
    /// resized copy was written): the graph scales it. Not kept in presets.
    bool ScaleInGraph = false;
};

} // namespace mc
