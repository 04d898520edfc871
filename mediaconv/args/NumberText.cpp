// Numbers in the general decimal form of option texts.

#include "ArgumentBuilder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mc {

namespace {

// Rewrites "d.ddde±x" (as %.15g writes it) in plain decimal notation.
std::string ExpandExponent(const std::string& text) {
    const auto e = text.find_first_of("eE");
    std::string mantissa = text.substr(0, e);
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    int pointPos = 0; // digits before the point in the mantissa
    bool seenPoint = false;
    for (char c : mantissa) {
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        digits += c;
        if (!seenPoint)
            ++pointPos;
    }
    pointPos += exponent;
    std::string out;
    if (pointPos <= 0) {
        out = "0." + std::string(static_cast<size_t>(-pointPos), '0') + digits;
    } else if (static_cast<size_t>(pointPos) >= digits.size()) {
        out = digits + std::string(static_cast<size_t>(pointPos) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(pointPos)) + "." +
              digits.substr(static_cast<size_t>(pointPos));
    }
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0')
            out.pop_back();
        if (!out.empty() && out.back() == '.')
            out.pop_back();
    }
    return sign + out;
}

} // namespace

std::string FormatGeneral(double value) {
    if (value == 0.0)
        return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string text = buf;
    // %.15g switches to an exponent below 0.0001; only values below 0.00001 keep it.
    if (text.find_first_of("eE") != std::string::npos && std::fabs(value) >= 0.00001 &&
        std::isfinite(value))
        text = ExpandExponent(text);
    return text;
}

std::string FormatSeconds(int64_t microseconds) {
    return FormatGeneral(static_cast<double>(microseconds) / 1000000.0);
}

} // namespace mc
