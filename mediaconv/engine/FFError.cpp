/*
 * Copies FFmpeg's error text into an owned string.
 */
#include "FFError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mc::engine {

std::string AvErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // Fills buf even when it returns failure.
    av_strerror(code, buf, sizeof buf);
    return buf;
}

} // namespace mc::engine
