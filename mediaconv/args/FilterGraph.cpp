// The video filter chain and the watermark graph.

#include "ArgumentBuilder.h"
#include "AsciiText.h"
#include "WatermarkPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mc {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A whole decimal number with an optional sign after optional leading blanks; `fallback` for
// anything else (also for numbers beyond 32 bits).
int ToIntDef(const std::string& text, int fallback) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return fallback;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return fallback;
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL)
            return fallback;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return fallback;
    return static_cast<int>(value);
}

void AppendFilter(std::string& chain, const std::string& entry) {
    if (entry.empty())
        return;
    if (!chain.empty())
        chain += ',';
    chain += entry;
}

struct Edges {
    int top, bottom, left, right;
    bool any() const { return top > 0 || bottom > 0 || left > 0 || right > 0; }
};

Edges CropEdges(const ConversionSettings& s) {
    return {ToIntDef(s.edtCropTop, 0), ToIntDef(s.edtCropBottom, 0), ToIntDef(s.edtCropLeft, 0),
            ToIntDef(s.edtCropRight, 0)};
}

std::string Format(const char* fmt, int a, int b, int c, int d) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

std::string BuildCropFilter(const ConversionSettings& s, const SourceFileFacts& src) {
    const Edges c = CropEdges(s);
    if (!c.any())
        return {};
    // The chain gets the picture turned upright (a display matrix): crop that.
    return Format("crop=%d:%d:%d:%d", src.UprightWidth() - c.left - c.right,
                  src.UprightHeight() - c.top - c.bottom,
                  c.left, c.top);
}

// Every border is even: chroma planes of 4:2:0 pictures need it.
Edges PadEdges(const ConversionSettings& s) {
    return {ToIntDef(s.edtPadTop, 0) / 2 * 2, ToIntDef(s.edtPadBottom, 0) / 2 * 2,
            ToIntDef(s.edtPadLeft, 0) / 2 * 2, ToIntDef(s.edtPadRight, 0) / 2 * 2};
}

std::string BuildPadFilter(const ConversionSettings& s, const SourceFileFacts& src) {
    int w = src.UprightWidth(), h = src.UprightHeight();
    if (s.chkCrop.checked) {
        const Edges c = CropEdges(s);
        if (c.any()) {
            w = w - c.left - c.right;
            h = h - c.top - c.bottom;
        }
    }
    const Edges p = PadEdges(s);
    if (!p.any())
        return {};
    return Format("pad=%d:%d:%d:%d:blue", w + p.left + p.right, h + p.top + p.bottom, p.left,
                  p.top);
}

// Width and height of a frame size text "WxH"; false for anything else.
bool ParseFrameSize(const std::string& text, int& w, int& h) {
    const auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    w = ToIntDef(text.substr(0, x), 0);
    h = ToIntDef(text.substr(x + 1), 0);
    return w > 0 && h > 0;
}

int RoundToInt(double v) {
    return static_cast<int>(std::lround(v));
}

bool IsEdgeBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The whole picture turned clockwise by `degrees`: quarter turns turn the frame with it (width
// and height swap), other angles get a frame large enough for the turned picture (even sides, as
// 4:2:0 pictures need) with the corners filled black.
std::string RotateFilter(int degrees) {
    const int turn = ((degrees % 360) + 360) % 360;
    if (turn == 0)
        return {};
    if (turn == 90)
        return "transpose=clock";
    if (turn == 180)
        return "hflip,vflip";
    if (turn == 270)
        return "transpose=cclock";
    const std::string a = FormatGeneral(degrees / 180.0 * kPi);
    return "rotate=" + a + ":ow=ceil(rotw(" + a + ")/2)*2:oh=ceil(roth(" + a + ")/2)*2";
}

} // namespace

int RotationDegrees(const ConversionSettings& s) {
    if (!s.chkRotate.checked)
        return 0;
    const int degrees = ToIntDef(TrimBlanks(s.edtRotate), 45);
    return ((degrees % 360) + 360) % 360;
}

std::string FilterChain(const ConversionSettings& s, const SourceFileFacts& src,
                        const std::string& frameSizeText) {
    std::string chain;
    const bool hasVideo = s.FVideoStreamIndex >= 0;
    if (s.chkCrop.checked && hasVideo)
        AppendFilter(chain, BuildCropFilter(s, src));
    if (s.chkPad.checked && hasVideo)
        AppendFilter(chain, BuildPadFilter(s, src));
    if (!frameSizeText.empty() && hasVideo) {
        std::string size = frameSizeText;
        const auto x = size.find('x');
        if (x != std::string::npos)
            size[x] = ':';
        AppendFilter(chain, "scale=" + size);
    }
    if (s.chkVertFlip.checked)
        AppendFilter(chain, "vflip");
    if (s.chkHoriFlip.checked)
        AppendFilter(chain, "hflip");
    if (s.chkDeinterlace.checked)
        AppendFilter(chain, "yadif");
    if (s.chkNegate.checked)
        AppendFilter(chain, "negate");
    if (s.chkRotate.checked)
        AppendFilter(chain, RotateFilter(ToIntDef(TrimBlanks(s.edtRotate), 45)));
    if (s.chkBrightness.checked || s.chkSaturation.checked || s.chkHue.checked) {
        std::string parts;
        auto add = [&parts](const std::string& part) {
            if (!parts.empty())
                parts += ':';
            parts += part;
        };
        if (s.chkBrightness.checked)
            add("b=" + FormatGeneral(s.trbBrightness / 10.0));
        if (s.chkSaturation.checked)
            add("s=" + FormatGeneral(s.trbSaturation / 10.0));
        if (s.chkHue.checked)
            add("H=" + FormatGeneral(s.trbHue / 100.0 * kPi));
        AppendFilter(chain, "hue=" + parts);
    }
    return chain;
}

std::string VideoFilterGraph(const ConversionSettings& s, const SourceFileFacts& src,
                             const std::string& frameSizeText,
                             const std::vector<WatermarkItem>* watermarks,
                             const BuildEnvironment& env) {
    std::string chain = FilterChain(s, src, frameSizeText);
    // A burned subtitle track is drawn on the finished picture, under the watermarks.
    const std::string burn = ChooseTracks(s, src).burnFilter;
    if (!burn.empty())
        chain += (chain.empty() ? "" : ",") + burn;
    if (s.chkWaterMark.checked)
        return BuildWatermarkGraph(chain, s, watermarks, env, &src, frameSizeText);
    return chain;
}

std::string MissingWatermarkReason(const ConversionSettings& s, const SourceFileFacts& src,
                                   const std::vector<WatermarkItem>* watermarks,
                                   const BuildEnvironment& env) {
    if (!s.chkWaterMark.checked || (watermarks && !watermarks->empty()))
        return {};
    // A copied video gets no watermark, so it misses none.
    if (src.Width <= 0 || src.Height <= 0 || s.grpFormats >= fmtAAC || s.VideoCopied())
        return {};
    const std::string picture =
        s.EditWaterPicPath.empty() ? std::string("watermark.png") : s.EditWaterPicPath;
    if (env.FileExists(picture))
        return {};
    return "“水印”已选中，但没有可加的水印：没有水印项，也没有水印图片“" + picture +
           "”。请用“添加水印”加上水印，或取消“水印”。";
}

std::string ColorToHexRGB(uint32_t colour) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned byte = (colour >> shift) & 0xFF;
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

std::string EscapeFilterPath(const std::string& path) {
    // A path travels through two parsers: the graph parser (which ends a filter's arguments at
    // "[", "]", ",", ";" and reads "\" and "'" as escapes and quotes) and the filter's option
    // parser (which ends a value at ":", reads "\" and "'" the same way, and would take text
    // before a "=" as an option name). Each parser drops leading and trailing blanks. First
    // escape for the option parser, then escape that text for the graph parser.
    const size_t first = path.find_first_not_of(" \t\n\r");
    const size_t last = path.find_last_not_of(" \t\n\r");
    auto atEdge = [&](size_t i) {
        return IsEdgeBlank(path[i]) && (first == std::string::npos || i < first || i > last);
    };

    std::string out;
    out.reserve(path.size() + 8);
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        switch (c) {
        case ':':
            out += "\\\\:";
            break; // option level "\:", then "\" escaped for the graph
        case '\\':
            out += "\\\\\\\\";
            break; // "\\" at option level, each "\" escaped again
        case '\'':
            out += "\\\\\\'";
            break; // "\'" at option level, both escaped again
        case '=':
            out += "\\\\=";
            break;
        case '[':
        case ']':
        case ',':
        case ';':
            out += '\\';
            out += c;
            break; // graph level only
        case '"':
            // Not special to either parser, but the option text carries the graph in double
            // quotes: quote it at graph level so that no backslash stands before it.
            out += "'\"'";
            break;
        default:
            if (atEdge(i)) {
                out += "\\\\\\";
                out += c;
            } else {
                out += c;
            }
        }
    }
    return out;
}

FrameMapping WatermarkMapping(const ConversionSettings& s, const SourceFileFacts& src,
                              const std::string& frameSizeText, int placedW, int placedH) {
    FrameMapping m;
    const bool hasVideo = s.FVideoStreamIndex >= 0;
    if (!hasVideo || src.Width <= 0 || src.Height <= 0)
        return m;
    // The placed frame onto this file's frame (a batch may mix sizes).
    if (placedW > 0 && placedH > 0) {
        m.scaleX = double(src.UprightWidth()) / placedW;
        m.scaleY = double(src.UprightHeight()) / placedH;
    }
    int w = src.UprightWidth(), h = src.UprightHeight();
    if (s.chkCrop.checked) {
        const Edges c = CropEdges(s);
        if (c.any()) {
            m.offsetX -= c.left;
            m.offsetY -= c.top;
            w -= c.left + c.right;
            h -= c.top + c.bottom;
        }
    }
    if (s.chkPad.checked) {
        const Edges p = PadEdges(s);
        if (p.any()) {
            m.offsetX += p.left;
            m.offsetY += p.top;
            w += p.left + p.right;
            h += p.top + p.bottom;
        }
    }
    m.frameW = w;
    m.frameH = h;
    int outW = 0, outH = 0;
    if (w > 0 && h > 0 && ParseFrameSize(frameSizeText, outW, outH)) {
        const double fx = double(outW) / w, fy = double(outH) / h;
        m.scaleX *= fx;
        m.scaleY *= fy;
        m.offsetX *= fx;
        m.offsetY *= fy;
        m.frameW = outW;
        m.frameH = outH;
    }
    m.identity = m.scaleX == 1 && m.scaleY == 1 && m.offsetX == 0 && m.offsetY == 0;
    return m;
}

std::string BuildWatermarkGraph(const std::string& filterChain, const ConversionSettings& s,
                                const std::vector<WatermarkItem>* watermarks,
                                const BuildEnvironment& env, const SourceFileFacts* source,
                                const std::string& frameSizeText) {
    std::string chain = filterChain;
    std::string movieSources;
    std::string overlayChain;

    // Each item is mapped onto this file's output frame (PlaceItem): positions, picture sizes
    // and font sizes follow the frame, the item keeps its shape as displayed.
    auto placement = [&](const WatermarkItem& item) {
        if (!source)
            return ItemPlacement();
        return PlaceItem(item, s, *source, frameSizeText);
    };
    // drawtext draws square glyphs in stored pixels. On an output whose pixels are not square
    // the text is drawn at its displayed size on a transparent picture of its own, which is then
    // scaled into stored pixels and laid over the frame like a picture item.
    auto stretchedText = [&placement](const WatermarkItem& item) {
        return !item.ImageShow && std::abs(placement(item).pixelAspect - 1.0) > 0.005;
    };
    auto textDrawing = [&env](const WatermarkItem& item, double scale, double x, double y) {
        std::string entry = "drawtext=";
        const std::string font = env.DrawTextFontFile();
        if (!font.empty())
            entry += "fontfile=" + EscapeFilterPath(font) + ":";
        entry += "textfile=" + EscapeFilterPath(item.ImagePath);
        entry += ":x=" + std::to_string(RoundToInt(x));
        if (item.FontAscent > 0) {
            // drawtext puts the tallest glyph of the text at y; the editor put the baseline an
            // ascent below the item's top. Put the baselines together.
            entry += ":y=" + std::to_string(RoundToInt(y + item.FontAscent * scale)) +
                     "-max_glyph_a";
        } else {
            entry += ":y=" + std::to_string(RoundToInt(y));
        }
        const int pixels = item.FontPixels > 0 ? item.FontPixels : item.FontSize;
        entry += ":fontsize=" + std::to_string(std::max(1, RoundToInt(pixels * scale)));
        entry += ":fontcolor=" + ColorToHexRGB(item.FontColor);
        entry += ":shadowy=2";
        return entry;
    };
    auto drawEntry = [&placement, &textDrawing](const WatermarkItem& item) {
        const FrameMapping m = placement(item).map;
        // A text cannot be stretched: when the frame's proportions change it follows the
        // smaller scale, so it never grows out of the part of the picture it was placed on.
        const double fontScale = std::min(m.scaleX, m.scaleY);
        return textDrawing(item, fontScale, m.MapX(item.ImageLeft), m.MapY(double(item.ImageTop)));
    };
    // The room around a stretched text's box for its shadow and the overhang of its glyphs.
    auto textMargin = [](const WatermarkItem& item, double scale) {
        const int pixels = item.FontPixels > 0 ? item.FontPixels : item.FontSize;
        return std::max(4, RoundToInt(pixels * scale / 4));
    };
    auto xy = [&placement, &stretchedText, &textMargin](const WatermarkItem& item) {
        const ItemPlacement p = placement(item);
        double x = p.map.MapX(item.ImageLeft), y = p.map.MapY(item.ImageTop);
        if (stretchedText(item)) {
            const int margin = textMargin(item, p.map.scaleY);
            x -= margin / p.pixelAspect;
            y -= margin;
        }
        return std::to_string(RoundToInt(x)) + ":" + std::to_string(RoundToInt(y));
    };
    // A picture keeps its size in the placed frame; mapped onto another frame it is scaled too.
    auto movie = [&placement, &stretchedText, &textDrawing, &textMargin](const WatermarkItem& item) {
        const ItemPlacement p = placement(item);
        const FrameMapping& m = p.map;
        if (stretchedText(item)) {
            // Display pixels: the vertical scale, as stored rows are displayed rows.
            const double k = m.scaleY;
            const int pixels = item.FontPixels > 0 ? item.FontPixels : item.FontSize;
            const int margin = textMargin(item, k);
            // An item without its size (written before sizes were kept) gets room for a line.
            const int shownPixels = std::max(1, RoundToInt(pixels * k));
            const int boxW = item.ImageW > 0 ? int(std::ceil(item.ImageW * k)) : shownPixels * 16;
            const int boxH = item.ImageH > 0 ? int(std::ceil(item.ImageH * k)) : shownPixels * 2;
            const int w = boxW + 2 * margin, h = boxH + 2 * margin;
            const int storedW = std::max(1, RoundToInt(w / p.pixelAspect));
            return "color=c=black@0:s=" + std::to_string(w) + "x" + std::to_string(h) +
                   ":r=1:d=1,format=rgba," + textDrawing(item, k, margin, margin) + ",scale=" +
                   std::to_string(storedW) + ":" + std::to_string(h);
        }
        std::string text = "movie=" + EscapeFilterPath(item.ImagePath);
        if (item.ImageW > 0 && item.ImageH > 0) {
            const int w = std::max(1, RoundToInt(item.ImageW * m.scaleX));
            const int h = std::max(1, RoundToInt(item.ImageH * m.scaleY));
            if (item.ScaleInGraph || w != item.ImageW || h != item.ImageH)
                text += ",scale=" + std::to_string(w) + ":" + std::to_string(h);
        }
        return text;
    };
    auto overlaid = [&stretchedText](const WatermarkItem& item) {
        return item.ImageShow || stretchedText(item);
    };

    if (watermarks && watermarks->size() == 1) {
        const WatermarkItem& item = watermarks->front();
        if (overlaid(item)) {
            movieSources = movie(item) + " [watermark]";
            overlayChain = "[watermark] overlay=" + xy(item);
        } else {
            AppendFilter(chain, drawEntry(item));
        }
    } else if (watermarks && watermarks->size() > 1) {
        bool firstPicture = true;
        for (size_t i = 0; i < watermarks->size(); ++i) {
            const WatermarkItem& item = (*watermarks)[i];
            const std::string label = "[wm" + std::to_string(i + 1) + "]";
            if (!overlaid(item)) {
                AppendFilter(chain, drawEntry(item));
                continue;
            }
            if (!movieSources.empty())
                movieSources += ';';
            movieSources += movie(item) + label;
            if (firstPicture) {
                overlayChain = label + "overlay=" + xy(item);
                firstPicture = false;
            } else {
                overlayChain += "[int];[int]" + label + "overlay=" + xy(item);
            }
        }
    } else {
        const std::string picture =
            s.EditWaterPicPath.empty() ? std::string("watermark.png") : s.EditWaterPicPath;
        if (env.FileExists(picture)) {
            movieSources = "movie=" + EscapeFilterPath(picture) + " [watermark]";
            const std::string& corner = s.WaterPositionText();
            if (corner == "左上角")
                overlayChain = "[watermark] overlay=10:10";
            else if (corner == "右上角")
                overlayChain = "[watermark] overlay=main_w-overlay_w-10:10";
            else if (corner == "左下角")
                overlayChain = "[watermark] overlay=10:main_h-overlay_h-10";
            else
                overlayChain = "[watermark] overlay=main_w-overlay_w-10:main_h-overlay_h-10";
        }
    }

    if (!chain.empty() && !movieSources.empty())
        return movieSources + "; [in] " + chain + " [main]; [main] " + overlayChain + " [out]";
    if (!chain.empty())
        return "[in]" + chain + " [out]";
    if (!movieSources.empty())
        return movieSources + "; [in] " + overlayChain + " [out]";
    return {};
}

} // namespace mc
