/*
 * Converts between microsecond times, typed text, track bar positions and picture rectangles with
 * free functions that share no state and do no input or output. Text goes in through ParseTimeText
 * and comes out through FormatPTS and CutRangeDisplay, while the bar and size functions turn
 * ratios into whole numbers through RoundHalfEven, except for FitWithin, which truncates. Input
 * that cannot be used gives an empty optional, a zero, the caller's own value or a CutMarkProblem
 * instead of an exception.
 */
#include "ClipMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace mc {

// For example, 3723004005 becomes "01:02:03.004": 3723 whole seconds split into 1 h, 2 min and 3
// s, and the last 5 microseconds are cut off, not rounded.
std::string FormatPTS(int64_t t) {
    const int64_t hours = t / 1000000 / 60 / 60;
    const int64_t minutes = (t / 1000000 / 60) % 60;
    const int64_t seconds = (t / 1000000) % 60;
    const int64_t millis = ((t % 1000000) * 1000) / 1000000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds),
                  static_cast<long long>(millis));
    return buf;
}

// INT64_MIN is a marker and not a time, so it must skip the subtraction: with an origin above 0
// the result would overflow.
int64_t FileTime(int64_t decoderTime, int64_t origin) {
    if (decoderTime == std::numeric_limits<int64_t>::min())
        return decoderTime;
    return decoderTime - origin;
}

int64_t TimeOrigin(int64_t fileStartTime) {
    return fileStartTime == std::numeric_limits<int64_t>::min() ? 0 : fileStartTime;
}

CutRangeTexts CutRangeDisplay(int64_t startTime, int64_t endTime) {
    CutRangeTexts t;
    if (startTime >= 0 && startTime != std::numeric_limits<int64_t>::max())
        t.start = FormatPTS(startTime);
    // The two tests differ on 0: a start of 0 is the beginning of the file and shows as
    // "00:00:00.000", but an end of 0 counts as unset and leaves the text empty.
    if (endTime > 0)
        t.end = FormatPTS(endTime);
    return t;
}

std::optional<int64_t> ParseTimeText(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::nullopt;
    const size_t e = text.find_last_not_of(" \t");
    const std::string t = text.substr(b, e - b + 1);

    // Up to three whole-number fields separated by ":", the last with an optional fraction.
    std::vector<int64_t> fields;
    int64_t micros = 0;
    size_t i = 0;
    for (;;) {
        size_t digits = 0;
        int64_t value = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            // Nine digits keep a field below 1000000000, so even that many hours, about 3.6e18
            // microseconds, still fit in 64 bits at the end.
            if (++digits > 9)
                return std::nullopt; // beyond any sensible time
            value = value * 10 + (t[i] - '0');
            ++i;
        }
        if (digits == 0)
            return std::nullopt;
        fields.push_back(value);
        if (i < t.size() && t[i] == ':' && fields.size() < 3) {
            ++i;
            continue;
        }
        if (i < t.size() && t[i] == '.') {
            ++i;
            // The first digit after the point is worth 100000 microseconds and each further one a
            // tenth of that, so ".5" adds 500000 and ".05" adds 50000. The sixth digit is worth 1,
            // and a seventh is refused.
            int64_t scale = 100000;
            size_t fractionDigits = 0;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
                if (++fractionDigits > 6)
                    return std::nullopt;
                micros += (t[i] - '0') * scale;
                scale /= 10;
                ++i;
            }
            if (fractionDigits == 0)
                return std::nullopt;
        }
        break;
    }
    // Text left over here is an error, such as the unit in "12s" or the third colon in "1:2:3:4".
    if (i != t.size())
        return std::nullopt;
    int64_t seconds = 0;
    // Each step moves the earlier fields up by a factor of 60: "1:02:03" goes 1, 62, 3723. The
    // first field has no limit of 60, so "90:00" is accepted as 5400 seconds.
    for (size_t k = 0; k < fields.size(); ++k) {
        // After a colon, minutes and seconds stay below 60.
        if (k > 0 && fields[k] >= 60)
            return std::nullopt;
        seconds = seconds * 60 + fields[k];
    }
    return seconds * 1000000 + micros;
}

int64_t RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode; the program never changes it from the
    // default, which rounds halves to even.
    return static_cast<int64_t>(std::nearbyint(value));
}

TrackBarLayout AdjustTrackBarLayout(int position, int maximum, int frames) {
    TrackBarLayout out;
    // The ratio is taken on the old maximum before that is replaced. Position 5 of 10 with 250
    // frames becomes 125, with a tick every 25 and a page of 12.
    const double relative = maximum > 0 ? static_cast<double>(position) / maximum : 0.0;
    out.maximum = frames > 0 ? frames : maximum;
    out.tickFrequency = out.maximum > 10 ? out.maximum / 10 : 1;
    if (out.maximum < 10)
        out.pageSize = 2;
    else if (out.maximum < 100)
        out.pageSize = 5;
    else
        out.pageSize = out.maximum / 20;
    out.position = static_cast<int>(RoundHalfEven(relative * out.maximum));
    return out;
}

int64_t TrackPositionTime(int position, int maximum, int64_t duration) {
    if (maximum <= 0)
        return 0;
    return RoundHalfEven(static_cast<double>(position) / maximum * static_cast<double>(duration));
}

int TrackPositionOfTime(int64_t pts, int maximum, int64_t duration) {
    // Widening the maximum first makes the product 64-bit. A time of 2500000 in a file of 10000000
    // on a bar of 100 steps gives 25.
    const int64_t product = static_cast<int64_t>(maximum) * pts;
    const int64_t pos = RoundHalfEven(static_cast<double>(product) / static_cast<double>(duration));
    return static_cast<int>(pos < maximum ? pos : maximum);
}

int FrameCount(bool hasVideo, int rateNum, int rateDen, int64_t streamDuration,
               bool fileDurationKnown, int64_t fileDuration, int current) {
    if (hasVideo && rateDen > 0) {
        int64_t duration;
        if (streamDuration > 0)
            duration = streamDuration;
        else if (fileDurationKnown)
            duration = fileDuration;
        else
            return current;
        // Ten seconds at 30000/1001 frames a second are 299.7 frames and give 300 steps.
        return static_cast<int>(
            RoundHalfEven(static_cast<double>(duration) / 1000000.0 * rateNum / rateDen));
    }
    if (!fileDurationKnown)
        return current;
    return static_cast<int>(RoundHalfEven(static_cast<double>(fileDuration) / 1000000.0 * 10));
}

PictureSize FitWithin(int w, int h, int maxW, int maxH) {
    if (w <= 0 || h <= 0 || maxW <= 0 || maxH <= 0 || (w <= maxW && h <= maxH))
        return {w, h};
    // The smaller ratio makes both sides fit, and cutting off the fraction keeps them within the
    // limits. A very flat picture could reach a height of 0 this way, hence the minimum of 1.
    const double scale = std::min(double(maxW) / w, double(maxH) / h);
    return {std::max(1, int(w * scale)), std::max(1, int(h * scale))};
}

FitRect FittedRect(int srcW, int srcH, int dstW, int dstH) {
    FitRect r;
    if (static_cast<int64_t>(srcW) * srcH == 0 || dstW <= 0 || dstH <= 0)
        return r;
    // These are source pixels per destination pixel, and the larger one names the side that fills
    // the destination. For 200x100 into 100x100, a is 2 and b is 1, so the height becomes 50 with
    // margins of 25.
    const double a = static_cast<double>(srcW) / dstW;
    const double b = static_cast<double>(srcH) / dstH;
    if (a >= b) {
        const int m = static_cast<int>(RoundHalfEven((dstH - srcH / a) / 2));
        r = {0, m, dstW, dstH - 2 * m};
    } else {
        const int m = static_cast<int>(RoundHalfEven((dstW - srcW / b) / 2));
        r = {m, 0, dstW - 2 * m, dstH};
    }
    return r;
}

DisplaySize DisplaySizeOf(int w, int h, int sarNum, int sarDen) {
    if (sarNum <= 0 || sarDen <= 0 || w <= 0 || h <= 0)
        return {w, h};
    // Only the width is adapted: 720x576 with a sample aspect of 16:15 shows as 768x576.
    return {int(std::max<int64_t>(RoundHalfEven(double(w) * sarNum / sarDen), 1)), h};
}

CutMarkProblem CheckCutMark(bool start, int64_t time, int64_t duration, bool startSet,
                            int64_t startTime, bool endSet, int64_t endTime) {
    // Equal times are refused too, because they leave an empty range. Only a start is compared
    // with the duration; an end mark is checked against the start mark alone.
    if (start) {
        if (duration > 0 && time >= duration)
            return CutMarkProblem::StartBeyondFile;
        if (endSet && time >= endTime)
            return CutMarkProblem::StartNotBeforeEnd;
        return CutMarkProblem::None;
    }
    if (startSet && time <= startTime)
        return CutMarkProblem::EndNotAfterStart;
    return CutMarkProblem::None;
}

} // namespace mc
