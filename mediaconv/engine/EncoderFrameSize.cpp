/*
 * Works out what a video encoder accepts before it gets any frame, from FFmpeg's tables and a
 * short list of encoder names. The results can be chained: an encoder name from VideoEncoderFor
 * goes into EncoderPixelFormat with the source's format, both results go into EncoderSizeMultiple,
 * and its multiples into NearestMultiple. No state is kept between calls. FrameSizeRefusal stands
 * apart and only bounds the source picture.
 */
#include "EncoderFrameSize.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace mc::engine {

SizeMultiple EncoderSizeMultiple(const std::string& n, const std::string& pixelFormat) {
    if (n == "rv10")
        return {16, 16};
    if (n == "rv20" || n == "h263p" || n == "h263")
        return {4, 4};
    if (n == "libxvid" || n == "wmv1" || n == "wmv2")
        return {2, 2};
    if (n == "libx264" || n == "libx264rgb" || n == "libx265" || n == "libopenh264" ||
        n == "libkvazaar") {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(av_get_pix_fmt(pixelFormat.c_str()));
        // An unknown format name has no descriptor; the default 1 x 1 then leaves the size alone.
        if (!d)
            return {};
        // The chroma planes must have whole samples: 4:2:0 needs both even, 4:2:2 an even
        // width.
        return {1 << d->log2_chroma_w, 1 << d->log2_chroma_h};
    }
    return {};
}

int NearestMultiple(int v, int m) {
    if (m <= 1 || v % m == 0)
        return v;
    // For v = 24 and m = 16 the neighbours 16 and 32 are equally far, so the result is 32; 23
    // gives 16. For v = 5 the lower neighbour is 0, which is no picture size, so 16 is returned.
    const int down = v / m * m, up = down + m;
    if (down <= 0)
        return up;
    return (v - down) < (up - v) ? down : up;
}

std::string VideoEncoderFor(const std::string& requested, const std::string& outputFileName) {
    const AVCodec* c = nullptr;
    // A requested name that is neither an encoder nor a codec gives an empty result; the file name
    // is not tried instead.
    if (!requested.empty()) {
        c = avcodec_find_encoder_by_name(requested.c_str());
        if (!c)
            if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(requested.c_str()))
                c = avcodec_find_encoder(desc->id);
    } else if (const AVOutputFormat* f =
                   av_guess_format(nullptr, outputFileName.c_str(), nullptr)) {
        const AVCodecID id =
            av_guess_codec(f, nullptr, outputFileName.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
        if (id != AV_CODEC_ID_NONE)
            c = avcodec_find_encoder(id);
    }
    // The type check turns away a requested audio encoder such as "aac".
    return c && c->type == AVMEDIA_TYPE_VIDEO ? c->name : std::string();
}

std::string EncoderPixelFormat(const std::string& encoderName, const std::string& sourceFormat) {
    const AVCodec* c = avcodec_find_encoder_by_name(encoderName.c_str());
    const AVPixelFormat source = av_get_pix_fmt(sourceFormat.c_str());
    if (!c || source == AV_PIX_FMT_NONE)
        return {};
    if (!c->pix_fmts)
        return sourceFormat;
    for (const AVPixelFormat* p = c->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == source)
            return sourceFormat;
    const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(c->pix_fmts, source, 0, nullptr);
    const char* name = av_get_pix_fmt_name(best);
    return name ? name : std::string();
}

std::string FrameSizeRefusal(int width, int height, const FrameSizeLimit& limit) {
    if (width <= 0 || height <= 0)
        return {};
    if (width <= limit.maxSide && height <= limit.maxSide &&
        int64_t(width) * height <= limit.maxPixels)
        return {};
    const std::string side = std::to_string(limit.maxSide);
    std::string bound = side + "x" + side + " pixels";
    // With the default limit the two bounds are equal, so only the side is named.
    if (limit.maxPixels < int64_t(limit.maxSide) * limit.maxSide)
        bound += ", " + std::to_string(limit.maxPixels) + " pixels in all";
    return "pictures of " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels, larger than the " + bound + " this program converts";
}

} // namespace mc::engine
