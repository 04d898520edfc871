#include "WatermarkGeometry.h"

#include <gtest/gtest.h>

using namespace mc::wm;

TEST(DragZone, PositionGivesZoneCursorAndSizingCode) {
    // An item of 100 x 50 with the 5-pixel margin.
    struct Case {
        int x, y;
        DragZone zone;
        Qt::CursorShape cursor;
        int code;
    } cases[] = {
        {0, 25, DragZone::Left, Qt::SizeHorCursor, 1},
        {5, 25, DragZone::Left, Qt::SizeHorCursor, 1},
        {6, 25, DragZone::Move, Qt::SizeAllCursor, 9},
        {95, 25, DragZone::Right, Qt::SizeHorCursor, 2},
        {99, 25, DragZone::Right, Qt::SizeHorCursor, 2},
        {94, 25, DragZone::Move, Qt::SizeAllCursor, 9},
        {50, 0, DragZone::Top, Qt::SizeVerCursor, 3},
        {50, 5, DragZone::Top, Qt::SizeVerCursor, 3},
        {50, 45, DragZone::Bottom, Qt::SizeVerCursor, 6},
        {50, 44, DragZone::Move, Qt::SizeAllCursor, 9},
        {0, 0, DragZone::TopLeft, Qt::SizeFDiagCursor, 4},
        {5, 5, DragZone::TopLeft, Qt::SizeFDiagCursor, 4},
        {99, 0, DragZone::TopRight, Qt::SizeBDiagCursor, 5},
        {95, 5, DragZone::TopRight, Qt::SizeBDiagCursor, 5},
        {0, 49, DragZone::BottomLeft, Qt::SizeBDiagCursor, 7},
        {5, 45, DragZone::BottomLeft, Qt::SizeBDiagCursor, 7},
        {99, 49, DragZone::BottomRight, Qt::SizeFDiagCursor, 8},
        {95, 45, DragZone::BottomRight, Qt::SizeFDiagCursor, 8},
        {50, 25, DragZone::Move, Qt::SizeAllCursor, 9},
    };
    for (const Case& c : cases) {
        const DragZone z = DragZoneAt(c.x, c.y, 100, 50, kDragMargin);
        EXPECT_EQ(z, c.zone) << c.x << "," << c.y;
        EXPECT_EQ(ZoneCursor(z), c.cursor) << c.x << "," << c.y;
        EXPECT_EQ(static_cast<int>(z), c.code) << c.x << "," << c.y;
    }
    // In a narrow item the left edge wins over the right one, as the tests run in order.
    EXPECT_EQ(DragZoneAt(5, 25, 8, 50, 5), DragZone::Left);
}

TEST(DragBox, MovesAndResizesByZone) {
    const ItemBox start{100, 80, 60, 40};
    struct Case {
        DragZone zone;
        int dx, dy;
        ItemBox want;
    } cases[] = {
        {DragZone::Move, 30, -20, {130, 60, 60, 40}},
        {DragZone::Left, -10, 99, {90, 80, 70, 40}},
        {DragZone::Right, 15, 99, {100, 80, 75, 40}},
        {DragZone::Top, 99, -5, {100, 75, 60, 45}},
        {DragZone::Bottom, 99, 7, {100, 80, 60, 47}},
        {DragZone::TopLeft, 10, 10, {110, 90, 50, 30}},
        {DragZone::TopRight, 10, 10, {100, 90, 70, 30}},
        {DragZone::BottomLeft, -4, 6, {96, 80, 64, 46}},
        {DragZone::BottomRight, -20, -10, {100, 80, 40, 30}},
        // Dragging an edge across the other stops at the smallest size, the other edge stays.
        {DragZone::Left, 200, 0, {148, 80, kMinItemSize, 40}},
        {DragZone::Bottom, 0, -300, {100, 80, 60, kMinItemSize}},
        {DragZone::None, 10, 10, {100, 80, 60, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragBox(start, c.zone, c.dx, c.dy), c.want) << static_cast<int>(c.zone);
}

TEST(ClampToSource, KeepsItemOnFrameWithoutResizing) {
    const LTRB frame{10, 20, 210, 120}; // 200 x 100
    struct Case {
        ItemBox in, want;
    } cases[] = {
        {{50, 50, 40, 30}, {50, 50, 40, 30}},   // inside
        {{190, 50, 40, 30}, {170, 50, 40, 30}}, // past the right edge: flush right
        {{0, 50, 40, 30}, {10, 50, 40, 30}},    // past the left edge: flush left
        {{50, 100, 40, 30}, {50, 90, 40, 30}},  // past the bottom
        {{50, 5, 40, 30}, {50, 20, 40, 30}},    // above the top
        {{0, 0, 40, 30}, {10, 20, 40, 30}},     // both axes
        // Wider than the frame: one correction per axis, its other edge stays outside.
        {{0, 50, 300, 30}, {10, 50, 300, 30}},
        {{50, 50, 300, 30}, {-90, 50, 300, 30}},
        {{50, 0, 40, 150}, {50, 20, 40, 150}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampToSource(c.in, frame), c.want) << c.in.Left << "," << c.in.Top;
}

TEST(FitRect, FitsAndCentresWithEvenRounding) {
    struct Case {
        LTRB source, target, want;
    } cases[] = {
        // Wider than the target: full width, centred vertically ((420 - 401.06) / 2 = 9.47).
        {{0, 0, 1280, 720}, {0, 0, 713, 420}, {0, 9, 713, 411}},
        // Taller: full height, centred horizontally ((713 - 252) / 2 = 230.5 -> 230, even).
        {{0, 0, 480, 800}, {0, 0, 713, 420}, {230, 0, 483, 420}},
        // The same aspect fills the target.
        {{0, 0, 1426, 840}, {0, 0, 713, 420}, {0, 0, 713, 420}},
        // Offsets of the target are kept; a margin of 3.5 rounds to 4 (even).
        {{0, 0, 100, 93}, {10, 20, 110, 120}, {10, 24, 110, 116}},
        // 2.5 rounds to 2 (even), here on the horizontal axis.
        {{0, 0, 95, 100}, {0, 0, 100, 100}, {2, 0, 98, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitRect(c.source, c.target), c.want) << c.source.Right << "x" << c.source.Bottom;
}

TEST(CalcPreviewRate, ScalesByTheLimitingSide) {
    float rate = -1;
    EXPECT_FALSE(CalcPreviewRate(0, 720, 715, 422, rate));
    EXPECT_FALSE(CalcPreviewRate(1280, 0, 715, 422, rate));
    EXPECT_EQ(rate, -1.0f);
    ASSERT_TRUE(CalcPreviewRate(1280, 720, 715, 422, rate));
    EXPECT_FLOAT_EQ(rate, 707.0f / 1280.0f);
    ASSERT_TRUE(CalcPreviewRate(480, 800, 715, 422, rate));
    EXPECT_FLOAT_EQ(rate, 414.0f / 800.0f);
    // Exactly the canvas's aspect counts as wide.
    ASSERT_TRUE(CalcPreviewRate(707, 414, 715, 422, rate));
    EXPECT_FLOAT_EQ(rate, 1.0f);
}

TEST(ExportFigures, SourcePixelsRoundedUp) {
    // The canvas picture is 713 x 420; FitRect of each frame into it gives the frame rectangle.
    struct Case {
        int frameW, frameH;
        LTRB frameRect;
        ItemBox item;
        ExportFigures want;
    } cases[] = {
        // Wider frame: the width factor 1280 / 713 = 1.7952 scales.
        {1280, 720, {0, 9, 713, 411}, {100, 59, 80, 40}, {180, 90, 144, 72}},
        // Taller frame: the height factor 800 / 420 = 1.9048 scales.
        {480, 800, {230, 0, 483, 420}, {260, 20, 50, 60}, {58, 39, 96, 115}},
        // A whole factor gives whole figures, no rounding up past them.
        {1426, 840, {0, 0, 713, 420}, {10, 20, 30, 40}, {20, 40, 60, 80}},
        // Left of and above the frame: negative figures, rounded towards zero.
        {480, 800, {230, 0, 483, 420}, {220, -3, 300, 60}, {-19, -5, 572, 115}},
    };
    for (const Case& c : cases) {
        const double wf = double(c.frameW) / 713.0, hf = double(c.frameH) / 420.0;
        EXPECT_EQ(ComputeExportFigures(c.item, c.frameRect, wf, hf), c.want)
            << c.frameW << "x" << c.frameH << " item " << c.item.Left << "," << c.item.Top;
    }
}

TEST(ScaledPictureSize, RoundsHalvesToEven) {
    int w = 0, h = 0;
    ScaledPictureSize(5, 7, 0.5f, w, h); // 2.5 -> 2, 3.5 -> 4
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 4);
    ScaledPictureSize(200, 100, 0.25f, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 25);
}
