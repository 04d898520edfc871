#pragma once
// Arithmetic of the clip cutter and its frame preview, kept free of widgets so that it can be
// tested on its own. Times are signed 64-bit microseconds on the decoder's time line. Every
// rounding is to the nearest integer, halves to even.

#include <cstdint>
#include <optional>
#include <string>

namespace mc {

/// Time text "hh:mm:ss.mmm" of `t` microseconds: hours are not limited to two digits, every
/// division truncates toward zero (so a negative time shows negative parts).
std::string FormatPTS(int64_t t);

/// Time of the decoder's `decoderTime` measured from the start of the file, `origin` being the
/// decoder time of that start (see TimeOrigin). An unknown time (INT64_MIN) stays unknown.
int64_t FileTime(int64_t decoderTime, int64_t origin);

/// The decoder time at which a file starts, given the start time the decoder reports for it
/// (INT64_MIN when unknown: then 0). Seeks of the encoder ("-ss") are measured from here.
int64_t TimeOrigin(int64_t fileStartTime);

/// What the start and end boxes show for a cut range: the time text of each point that is a real
/// time (a start of 0 or more that is set, an end above 0 that is set), an empty text for a point
/// that shows as "N/A".
struct CutRangeTexts {
    std::string start, end;
};
CutRangeTexts CutRangeDisplay(int64_t startTime, int64_t endTime);

/// A time typed by the user, in microseconds: "HH:MM:SS.mmm" (hours and minutes may be left out,
/// "MM:SS.mmm" and "SS.mmm"; the fraction may have up to six digits or be left out) or seconds
/// with an optional fraction ("12", "83.5"). Blanks around it are ignored. Nothing for any other
/// text, for a negative time, and for minutes or seconds of 60 or more after a colon.
std::optional<int64_t> ParseTimeText(const std::string& text);

/// Rounds to the nearest integer, halves to even.
int64_t RoundHalfEven(double value);

/// Values that AdjustTrackBar gives the track bar.
struct TrackBarLayout {
    int maximum = 10;
    int tickFrequency = 1;
    int pageSize = 2;
    int position = 0;
};

/// Keeps the relative position of a track bar whose maximum becomes `frames` (when above 0;
/// otherwise the maximum stays), with ticks about every tenth and a page that follows the count:
/// 2 below 10 steps, 5 below 100, else a twentieth of the bar.
TrackBarLayout AdjustTrackBarLayout(int position, int maximum, int frames);

/// Time of track bar `position` on a bar of `maximum` steps over `duration`; 0 when the maximum
/// is 0 or less.
int64_t TrackPositionTime(int position, int maximum, int64_t duration);

/// Track bar position of the time `pts`: the smaller of `maximum` and maximum * pts / duration
/// (the product in 64-bit integers). The caller makes sure that duration is above 0.
int TrackPositionOfTime(int64_t pts, int maximum, int64_t duration);

/// Number of track bar steps of a file. With a frame rate (den > 0) one step per frame over the
/// stream duration, or over the file duration when the stream gives none; without video or frame
/// rate ten steps a second over the file duration. Durations of 0 or less (stream) and
/// `fileDurationKnown` false mean unknown; then `current` is returned unchanged.
int FrameCount(bool hasVideo, int rateNum, int rateDen, int64_t streamDuration,
               bool fileDurationKnown, int64_t fileDuration, int current);

/// Size of a picture of w x h shown within maxW x maxH: the picture's own size when it fits,
/// otherwise scaled down, keeping its proportions, until it fits (each side at least 1).
struct PictureSize {
    int w = 0, h = 0;
};
PictureSize FitWithin(int w, int h, int maxW, int maxH);

/// A rectangle in pixels.
struct FitRect {
    int x = 0, y = 0, w = 0, h = 0;
};

/// Where DrawFitted stretches a picture of srcW x srcH into a destination of dstW x dstH: the full
/// width with equal margins at top and bottom, or the full height with equal margins left and
/// right, keeping the picture's proportions. An empty rectangle when the picture is empty.
FitRect FittedRect(int srcW, int srcH, int dstW, int dstH);

} // namespace mc

namespace mc {

/// A picture's size as it is shown: w x h storage pixels whose sample aspect is sarNum:sarDen
/// (each pixel sarNum/sarDen as wide as it is high) show as round(w * sarNum / sarDen) x h. An
/// unknown or invalid aspect (a part of 0 or less) counts as square pixels.
struct DisplaySize {
    int w = 0, h = 0;
};
DisplaySize DisplaySizeOf(int w, int h, int sarNum, int sarDen);

/// Why a cut mark cannot be set; None when it can.
enum class CutMarkProblem {
    None,
    StartBeyondFile,   ///< a start at or after the end of the file
    StartNotBeforeEnd, ///< a start at or after the end mark
    EndNotAfterStart,  ///< an end at or before the start mark
};

/// Checks a start (`start` true) or end mark at `time` against the file's `duration` (0 or less:
/// unknown) and the other mark (`startSet`/`startTime`, `endSet`/`endTime`): a range that cannot
/// be cut is refused rather than switching the cut off.
CutMarkProblem CheckCutMark(bool start, int64_t time, int64_t duration, bool startSet,
                            int64_t startTime, bool endSet, int64_t endTime);

} // namespace mc
