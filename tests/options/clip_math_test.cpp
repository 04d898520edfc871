// Arithmetic of the clip cutter and the optical-drive lookup, without any window.

#include "ClipMath.h"
#include "MountTable.h"
#include "PreviewQueue.h"

#include <gtest/gtest.h>

using namespace mc;

// Pins down the results of the clip cutter's pure functions, its preview queue and the
// optical-drive lookup, mostly by tables of inputs and expected values walked in a loop. Times are
// whole microseconds throughout. Time text is cut off, while bar positions and picture margins
// round to the nearest whole number, with halves going to the even one. The tests share no
// objects, so they can run in any order, and the drive lookup gets its mounts from a fixed list,
// so the machine's own drives don't matter.
TEST(FormatPTS, HoursMinutesSecondsMilliseconds) {
    const struct {
        // Microseconds: 3723456789 is 3723 s plus 456789 us, giving 1 h, 2 min, 3 s and 456 ms. In
        // a negative time each field keeps its own sign, so -1500000 splits into -1 s and -500 ms.
        int64_t t;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {3723456789, "01:02:03.456"},
        {83500000, "00:01:23.500"},
        {100LL * 3600 * 1000000, "100:00:00.000"},
        {999, "00:00:00.000"}, // below a millisecond is cut off, not rounded
        {59999999, "00:00:59.999"},
        {-1500000, "00:00:-01.-500"}, // truncation toward zero, as the time text is defined
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPTS(c.t), c.text) << c.t;
}

// A known frame count becomes the new maximum and the position is scaled to it: 3 of 10 with 9
// frames is 2.7, so 3. The tick is a tenth of the maximum but at least 1, as 9 frames show. The
// page is a twentieth from 100 up, 5 for the smaller bars down to 10, and 2 for 9 or 0.
TEST(ClipMath, TrackBarLayoutFollowsTheFrameCount) {
    const struct {
        int position, maximum, frames;
        TrackBarLayout expected;
    } cases[] = {
        {0, 10, 0, {10, 1, 5, 0}},      // nothing known: the bar stays as it is
        {5, 10, 100, {100, 10, 5, 50}}, // relative position kept; ticks a tenth; page 100/20
        {3, 10, 9, {9, 1, 2, 3}},       // 2.7 rounds to 3
        {1, 8, 20, {20, 2, 5, 2}},      // 2.5 rounds to even 2
        {3, 8, 20, {20, 2, 5, 8}},      // 7.5 rounds to even 8
        {50, 100, 1000, {1000, 100, 50, 500}},
        {4, 10, 99, {99, 9, 5, 40}}, // 39.6 rounds to 40; below 100 steps a page is 5
        {7, 0, 0, {0, 1, 2, 0}},     // a maximum of 0 gives relative position 0
    };
    for (const auto& c : cases) {
        const TrackBarLayout l = AdjustTrackBarLayout(c.position, c.maximum, c.frames);
        EXPECT_EQ(l.maximum, c.expected.maximum);
        EXPECT_EQ(l.tickFrequency, c.expected.tickFrequency);
        EXPECT_EQ(l.pageSize, c.expected.pageSize);
        EXPECT_EQ(l.position, c.expected.position) << c.position << "/" << c.maximum;
    }
}

TEST(ClipMath, PositionsAndTimes) {
    EXPECT_EQ(TrackPositionTime(25, 100, 4000000), 1000000);
    // A third of 1000001 is 333333.67, so the time is rounded to the nearest microsecond, not cut.
    EXPECT_EQ(TrackPositionTime(1, 3, 1000001), 333334);
    // A bar without a range has maximum 0; the answer is time 0 instead of a division by zero.
    EXPECT_EQ(TrackPositionTime(5, 0, 4000000), 0);
    EXPECT_EQ(TrackPositionOfTime(1000000, 100, 4000000), 25);
    EXPECT_EQ(TrackPositionOfTime(5000000, 100, 4000000), 100); // never beyond the maximum
    EXPECT_EQ(TrackPositionOfTime(20000, 100, 4000000), 0);     // 0.5 rounds to even 0
    EXPECT_EQ(TrackPositionOfTime(60000, 100, 4000000), 2);     // 1.5 rounds to even 2
}

// Arguments in order: video present, frame rate as numerator and denominator, stream duration,
// file duration known, file duration, and the current count, which is handed back when nothing
// better can be worked out.
TEST(ClipMath, FrameCount) {
    // video stream duration first, then the file duration, else unchanged
    EXPECT_EQ(FrameCount(true, 25, 1, 4000000, true, 5000000, 7), 100);
    // 30000/1001 frames a second over 10 s is 299.7, rounded to 300.
    EXPECT_EQ(FrameCount(true, 30000, 1001, 0, true, 10000000, 7), 300);
    EXPECT_EQ(FrameCount(true, 25, 1, 0, false, 0, 7), 7);
    // without video or frame rate: tenths of a second
    EXPECT_EQ(FrameCount(false, 0, 0, 0, true, 3000000, 7), 30);
    // Video without a frame rate counts tenths of the file duration, 2.5 s giving 25; the stream's
    // 4 s would have given 40.
    EXPECT_EQ(FrameCount(true, 0, 0, 4000000, true, 2500000, 7), 25);
    EXPECT_EQ(FrameCount(false, 0, 0, 0, false, 0, 7), 7);
}

// The margin is rounded first and the size is what two equal margins leave: 1920x1080 in 220x145
// gets a margin of 11, so the height is 145 - 22 = 123 although the exact value is 123.75.
TEST(ClipMath, FittedRectKeepsProportionsWithEqualMargins) {
    const struct {
        int sw, sh, dw, dh;
        FitRect r;
    } cases[] = {
        {1920, 1080, 220, 145, {0, 11, 220, 123}}, // (145 - 123.75) / 2 = 10.6
        {1080, 1920, 220, 145, {69, 0, 82, 145}},  // (220 - 81.56) / 2 = 69.2
        {220, 145, 220, 145, {0, 0, 220, 145}},
        {100, 50, 100, 51, {0, 0, 100, 51}}, // 0.5 rounds to even 0
        {100, 50, 100, 53, {0, 2, 100, 49}}, // 1.5 rounds to even 2
        {0, 1080, 220, 145, {0, 0, 0, 0}},   // an empty picture draws nothing
    };
    for (const auto& c : cases) {
        const FitRect r = FittedRect(c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(r.x, c.r.x) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.y, c.r.y) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.w, c.r.w) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.h, c.r.h) << c.sw << "x" << c.sh;
    }
}

namespace {

// Answers the lookup with the list given to the constructor, so the test decides which devices and
// file systems exist.
class FakeMounts : public MountTable {
public:
    explicit FakeMounts(std::vector<MountEntry> m) : m_mounts(std::move(m)) {}
    std::vector<MountEntry> Mounts() const override { return m_mounts; }

private:
    std::vector<MountEntry> m_mounts;
};

} // namespace

// The deepest mount point holding the path decides, and it must match whole folder names. So
// /media/cdrom/usb/out/ belongs to the vfat stick, and /media/cdrom2/a.mp4 falls back to the ext4
// root. Either an sr device or a disc file system is enough, as the "auto" and loop device entries
// show.
TEST(MountTable, OpticalDrivesAreFoundByDeviceOrFileSystem) {
    FakeMounts table({{"/dev/sda1", "/", "ext4"},
                      {"/dev/sr0", "/media/cdrom", "iso9660"},
                      {"/dev/sr1", "/media/dvd", "auto"},
                      {"/dev/loop3", "/mnt/image", "udf"},
                      {"/dev/sdb1", "/media/cdrom/usb", "vfat"},
                      {"/dev/sdc1", "/media/cd rom", "ext4"}});
    const struct {
        const char* path;
        bool optical;
    } cases[] = {
        {"/media/cdrom/movie.mp4", true},
        {"/media/cdrom", true},
        {"/media/cdrom/", true},
        {"/media/dvd/VIDEO_TS/a.vob", true}, // /dev/sr1 whatever the file system
        {"/mnt/image/x/", true},             // udf on a loop device
        {"/media/cdrom/usb/out/", false},    // a stick mounted inside the disc's folder
        {"/media/cdrom2/a.mp4", false},      // a different folder with a longer name
        {"/media/cd rom/a.mp4", false},
        {"/home/user/Videos/", false},
        {"/media/cdrom/../cdrom/a.mp4", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOnOpticalDrive(c.path, table), c.optical) << c.path;
}

TEST(MountTable, ParsesEscapedFields) {
    // The doubled backslash puts the text \040 into the input, the octal escape for a space (32),
    // needed because spaces separate the fields. The empty last line must not produce an entry.
    const auto m = ParseMountsText("/dev/sr0 /media/my\\040disc iso9660 ro 0 0\n"
                                   "proc /proc proc rw 0 0\n\n");
    // Stops the test here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].device, "/dev/sr0");
    EXPECT_EQ(m[0].mountPoint, "/media/my disc");
    EXPECT_EQ(m[0].fsType, "iso9660");
    EXPECT_TRUE(IsOpticalMount(m[0]));
    EXPECT_FALSE(IsOpticalMount(m[1]));
}

// One to three fields separated by colons, with up to six decimals. The leading field may exceed
// its usual range (83.5 s, 100 h), but a later one may not, so 1:60 is refused. Decimals count by
// place: 0.04 is 40000 us, not 4.
TEST(ClipMath, TypedTimes) {
    const struct {
        const char* text;
        int64_t us; // -1: refused
    } cases[] = {
        {"00:01:23.500", 83500000},
        {"1:23.5", 83500000},
        {"83.5", 83500000},
        {" 12 ", 12000000},
        {"0", 0},
        {"01:02:03.456789", 3723456789},
        {"100:00:00", 360000000000},
        {"0.04", 40000},
        {"2:00", 120000000},
        {"", -1},
        {"abc", -1},
        {"1:60", -1},
        {"-1", -1},
        {"1.", -1},
        {"1:2:3:4", -1},
        {"12s", -1},
        {"1.1234567", -1},
        {"1,5", -1},
    };
    for (const auto& c : cases) {
        const std::optional<int64_t> t = ParseTimeText(c.text);
        // A refusal is an empty optional, not a time of 0, because "0" is a valid entry. In the
        // other branch value_or(-1) makes an unexpected refusal fail the comparison instead of
        // reading an empty optional.
        if (c.us < 0)
            EXPECT_FALSE(t.has_value()) << c.text;
        else
            EXPECT_EQ(t.value_or(-1), c.us) << c.text;
    }
}

TEST(ClipMath, TimesFromTheStartOfTheFile) {
    EXPECT_EQ(TimeOrigin(INT64_MIN), 0);
    EXPECT_EQ(TimeOrigin(1480000), 1480000);
    EXPECT_EQ(TimeOrigin(-40000), -40000);
    // The file's own start is subtracted, so a frame stamped 2.04 s in a file starting at 2 s is
    // shown at 0.04 s. A negative origin moves times up in the same way.
    EXPECT_EQ(FileTime(2040000, 2000000), 40000);
    EXPECT_EQ(FileTime(0, -40000), 40000);
    // INT64_MIN marks a missing time and must pass through unchanged; subtracting 5 from it would
    // overflow.
    EXPECT_EQ(FileTime(INT64_MIN, 5), INT64_MIN);
    const CutRangeTexts set = CutRangeDisplay(1000000, 3000000);
    EXPECT_EQ(set.start, "00:00:01.000");
    EXPECT_EQ(set.end, "00:00:03.000");
    // An end below its start means that no cut is set, and both texts stay empty.
    const CutRangeTexts none = CutRangeDisplay(INT64_MAX, INT64_MIN);
    EXPECT_TRUE(none.start.empty() && none.end.empty());
    // Here the end does lie after the start, so the order alone would not reveal the missing cut;
    // the negative start does.
    const CutRangeTexts stored = CutRangeDisplay(-1, 0); // a preset that stored no cut
    EXPECT_TRUE(stored.start.empty() && stored.end.empty());
}

TEST(PreviewQueue, OnlyTheNewestWishWaitsAndStepsNeedAnIdlePreview) {
    PreviewQueue q;
    EXPECT_FALSE(q.Take().has_value());
    // Each exact request replaces the one waiting, so of the targets 1000 to 5000 only the last,
    // serial 5, is left to take.
    for (int serial = 1; serial <= 5; ++serial)
        q.Push({PreviewRequest::Kind::Exact, serial * 1000, serial});
    EXPECT_TRUE(q.HasWaiting());
    const std::optional<PreviewRequest> r = q.Take();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->serial, 5);
    EXPECT_EQ(r->target, 5000);
    EXPECT_FALSE(q.HasWaiting());

    using K = PreviewRequest::Kind;
    // A step is chosen only for a direct neighbour of the last position while the preview is idle.
    // From 10, position 11 is Next, but 12, or 11 while busy, needs an exact request.
    const struct {
        int position, last;
        bool busy;
        K kind;
    } cases[] = {{11, 10, false, K::Next}, {9, 10, false, K::Previous}, {12, 10, false, K::Exact},
                 {11, 10, true, K::Exact}, {9, 10, true, K::Exact},     {0, 10, false, K::Exact}};
    for (const auto& c : cases)
        EXPECT_EQ(RequestKindFor(c.position, c.last, c.busy), c.kind)
            << c.position << " from " << c.last << (c.busy ? " busy" : "");
}

// Both sides shrink by the tighter of the two ratios and are never enlarged: 1920x1080 in 1264x976
// is limited by the width, and 1080 * 1264 / 1920 gives 711.
TEST(ClipMath, FullSizeViewFitsTheScreen) {
    const struct {
        int w, h, maxW, maxH;
        PictureSize want;
    } cases[] = {
        {320, 180, 1264, 976, {320, 180}},    // fits: its own size
        {1920, 1080, 1264, 976, {1264, 711}}, // wider than the screen
        {1080, 1920, 1264, 976, {549, 976}},  // taller
        {3840, 2160, 800, 552, {800, 450}},   {0, 0, 800, 600, {0, 0}},
    };
    for (const auto& c : cases) {
        const PictureSize s = FitWithin(c.w, c.h, c.maxW, c.maxH);
        EXPECT_EQ(s.w, c.want.w) << c.w << "x" << c.h;
        EXPECT_EQ(s.h, c.want.h) << c.w << "x" << c.h;
    }
}

// Waiting steps merge into one net step: Next, Previous, Previous leaves one Previous. An absolute
// request clears what waits before it, while a step pushed after it queues behind it.
TEST(PreviewQueue, StepsAddUpAndAJumpDropsWhatWaits) {
    using K = PreviewRequest::Kind;
    const struct {
        std::vector<PreviewRequest> pushed;
        std::vector<std::pair<K, int>> waiting; // kind and steps (or target) in order
    } cases[] = {
        {{{K::Next, 0, 1}, {K::Next, 0, 2}, {K::Next, 0, 3}}, {{K::Next, 3}}},
        {{{K::Next, 0, 1}, {K::Previous, 0, 2}, {K::Previous, 0, 3}}, {{K::Previous, 1}}},
        {{{K::Next, 0, 1}, {K::Exact, 500, 2}, {K::Next, 0, 3}}, {{K::Exact, 500}, {K::Next, 1}}},
        {{{K::Exact, 100, 1}, {K::Next, 0, 2}, {K::Shown, 700, 3}}, {{K::Shown, 700}}},
    };
    for (const auto& c : cases) {
        PreviewQueue q;
        int dropped = 0;
        for (const PreviewRequest& r : c.pushed)
            dropped += q.Push(r);
        std::vector<std::pair<K, int>> waiting;
        int lastSerial = 0;
        while (std::optional<PreviewRequest> r = q.Take()) {
            // Absolute requests are compared by target and steps by their count, as each kind uses
            // only one of the two.
            waiting.push_back({r->kind, r->Absolute() ? int(r->target) : r->steps});
            lastSerial = r->serial;
        }
        EXPECT_EQ(waiting, c.waiting);
        // Push returns how many requests it made obsolete, merged ones included. Three Next pushes
        // leave one entry and two dropped; Next, Exact, Next leaves two entries and one dropped.
        EXPECT_EQ(int(c.pushed.size()) - dropped, int(c.waiting.size()));
        EXPECT_EQ(lastSerial, c.pushed.back().serial); // the newest wish is answered
    }
}

// The end mark is exclusive, so it may equal the duration while a start there is refused, and
// equal marks are refused as an empty range. A duration of 0 switches off the check against the
// file's end. A mark being moved is not compared with its own old value.
TEST(ClipMath, CutMarksThatLeaveNoRangeAreRefused) {
    using P = CutMarkProblem;
    constexpr int64_t s = 1000000;
    const struct {
        bool start;
        int64_t time, duration;
        bool startSet;
        int64_t startTime;
        bool endSet;
        int64_t endTime;
        P want;
    } cases[] = {
        {true, 2 * s, 10 * s, false, 0, false, 0, P::None},
        {true, 99999 * s, 10 * s, false, 0, false, 0, P::StartBeyondFile},
        {true, 10 * s, 10 * s, false, 0, false, 0, P::StartBeyondFile},
        {true, 5 * s, 0, false, 0, false, 0, P::None}, // duration unknown
        {true, 5 * s, 10 * s, false, 0, true, 5 * s, P::StartNotBeforeEnd},
        {true, 4 * s, 10 * s, false, 0, true, 5 * s, P::None},
        {false, 3 * s, 10 * s, true, 3 * s, false, 0, P::EndNotAfterStart},
        {false, 10 * s, 10 * s, true, 3 * s, false, 0, P::None}, // the end of the file
        {false, 2 * s, 10 * s, false, 0, true, 5 * s, P::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            CheckCutMark(c.start, c.time, c.duration, c.startSet, c.startTime, c.endSet, c.endTime),
            c.want)
            << (c.start ? "start " : "end ") << c.time;
}

// Only the width is scaled: 720 * 64 / 45 = 1024 with the height kept at 576. A 0 in either part
// of the ratio means it is unknown, and the stored size is used.
TEST(ClipMath, DisplaySizeAppliesTheSampleAspect) {
    const struct {
        int w, h, num, den;
        DisplaySize want;
    } cases[] = {
        {720, 576, 64, 45, {1024, 576}}, {720, 576, 16, 15, {768, 576}},
        {720, 480, 8, 9, {640, 480}},    {320, 180, 1, 1, {320, 180}},
        {320, 180, 0, 1, {320, 180}},    {320, 180, 1, 0, {320, 180}},
    };
    for (const auto& c : cases) {
        const DisplaySize d = DisplaySizeOf(c.w, c.h, c.num, c.den);
        EXPECT_EQ(d.w, c.want.w) << c.w << "x" << c.h << " " << c.num << ":" << c.den;
        EXPECT_EQ(d.h, c.want.h);
    }
}
