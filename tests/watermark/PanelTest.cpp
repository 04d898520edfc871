/*
 * Exercises TTransparentPanel as a child of a plain host widget: key generation, sizing from text
 * or picture, dragging, cursor changes and the click signal. Mouse input goes through the wmtest
 * helpers, which deliver events synchronously, so geometry can be checked right after a drag
 * without running an event loop. A text item takes its size while being painted, so those tests
 * call grab() to force a paint before they measure. The picture chooser is a static hook that
 * outlives a single test, so the test that replaces it clears it again.
 */
#include "TTransparentPanel.h"
#include "TestUtil.h"

#include "WatermarkItem.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace mc::wm;
using wmtest::drag;

namespace {

// Members are destroyed in reverse order, so host goes before dir and deletes its remaining child
// items while the picture file still exists. That is why tests can create items with new and leave
// them to host.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        host.resize(600, 400);
        // A child widget only becomes visible once its parent is shown, and childAt() finds
        // visible children only.
        host.show();
        picture = dir.path() + "/logo.png";
        QImage img(100, 50, QImage::Format_ARGB32);
        img.fill(qRgba(20, 200, 20, 255));
        // A fatal failure in SetUp skips the test body, so no test runs without its picture.
        ASSERT_TRUE(img.save(picture));
    }
    // A picture item of 100 x 50 at (100, 100) on the frame (50, 50)-(350, 250).
    TTransparentPanel* pictureItem() {
        auto* item = new TTransparentPanel(&host, true);
        // The rate has to be set before AddImage, which scales by it; 1.0 keeps the picture at 100
        // x 50.
        item->m_sRate = 1.0f;
        item->SetSourceRect(frame);
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and this method
        // returns a pointer.
        EXPECT_TRUE(item->AddImage(picture));
        item->move(100, 100);
        item->show();
        return item;
    }
    QTemporaryDir dir;
    QWidget host;
    QString picture;
    const LTRB frame{50, 50, 350, 250};
};

} // namespace

TEST(Keys, ThirtyTwoUpperHexDigitsThatNeverRepeat) {
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{32}$"));
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString k = TTransparentPanel::GencreateKey();
        EXPECT_TRUE(form.match(k).hasMatch()) << k.toStdString();
        // insert() reports false in second when the key is already in the set, so a repeat among
        // the 200 fails here.
        EXPECT_TRUE(seen.insert(k).second);
    }
}

TEST_F(PanelTest, NewTextItemTakesItsTextExtentWhenPainted) {
    auto* item = new TTransparentPanel(&host, false);
    EXPECT_FALSE(item->ImageShow());
    EXPECT_EQ(item->Text(), QStringLiteral("水印文字"));
    EXPECT_EQ(item->Font().pointSize(), 24);
    EXPECT_EQ(item->FontColor(), QColor(Qt::red));
    // This size holds only until the first paint, which replaces it with the extent of the text.
    EXPECT_EQ(item->size(), QSize(168, 88));
    EXPECT_EQ(item->pos(), QPoint(10, 10));
    EXPECT_EQ(item->ImageLeft(), 0);
    EXPECT_EQ(item->ImageTop(), 0);
    EXPECT_TRUE(item->ImagePath().isEmpty());
    item->show();
    item->grab();
    const QFontMetrics fm(item->Font());
    const QSize extent(fm.horizontalAdvance(item->Text()), fm.height());
    EXPECT_EQ(item->size(), extent);

    // A new text follows at the next paint.
    item->SetText(QStringLiteral("AB"));
    item->grab();
    EXPECT_EQ(item->size(), QSize(fm.horizontalAdvance("AB"), fm.height()));

    const mc::WatermarkItem rec = item->ToWatermarkItem();
    EXPECT_FALSE(rec.ImageShow);
    EXPECT_EQ(rec.FontSize, 24);
    // The record keeps red in the lowest byte and blue in the third: Qt::red becomes 0x0000FF, and
    // (0x12, 0x34, 0x56) below becomes 0x563412.
    EXPECT_EQ(rec.FontColor, 0x0000FFu);
    QFont f = item->Font();
    f.setPointSize(31);
    item->SetFont(f, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(item->ToWatermarkItem().FontSize, 31);
    EXPECT_EQ(item->ToWatermarkItem().FontColor, 0x563412u);
}

TEST_F(PanelTest, PictureItemTakesThePictureScaledByThePreviewRate) {
    auto* item = new TTransparentPanel(&host, true);
    EXPECT_TRUE(item->ImageShow());
    EXPECT_TRUE(item->Text().isEmpty());
    ASSERT_NE(item->FImage, nullptr);
    item->m_sRate = 0.5f;
    ASSERT_TRUE(item->AddImage(picture));
    EXPECT_EQ(item->size(), QSize(50, 25));
    EXPECT_EQ(item->FImage->geometry(), QRect(0, 0, 50, 25));
    // These hold the scaled size, not that of the file: 100 x 50 at rate 0.5 gives 50 x 25.
    EXPECT_EQ(item->OldWidth(), 50);
    EXPECT_EQ(item->OldHeight(), 25);
    EXPECT_EQ(item->ImagePath(), picture);
    EXPECT_EQ(item->ImageSourcPath(), picture);

    auto* bad = new TTransparentPanel(&host, true);
    QString error;
    EXPECT_FALSE(bad->AddImage(dir.path() + "/missing.png", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(bad->ImagePath().isEmpty());

    // A cancelled choice loads nothing.
    TTransparentPanel::ImageFileChooser() = [](QWidget*) { return QString(); };
    auto* cancelled = new TTransparentPanel(&host, true);
    EXPECT_FALSE(cancelled->AddImage());
    EXPECT_TRUE(cancelled->ImagePath().isEmpty());
    // Only EXPECT checks stand between setting and clearing the hook, so it is cleared even when
    // one of them fails.
    TTransparentPanel::ImageFileChooser() = nullptr;
}

TEST_F(PanelTest, LeftButtonMovesAndResizesByZoneThenClamps) {
    // Steps are offsets from the press point, not from the previous step, so {100, 0} followed by
    // {500, 0} means 500 in total. Grab points pick the zone: x = 98 of 100 lies in the right
    // margin, x = 50 with y = 25 in the middle.
    struct Case {
        const char* what;
        QPoint grab; // where on the item the button goes down
        std::initializer_list<QPoint> steps;
        QRect want;
    } cases[] = {
        {"move", {50, 25}, {{5, 5}, {30, 20}}, {130, 120, 100, 50}},
        {"move past the right edge", {50, 25}, {{100, 0}, {500, 0}}, {250, 100, 100, 50}},
        {"move past the left edge", {50, 25}, {{-500, 0}}, {50, 100, 100, 50}},
        {"move past the bottom", {50, 25}, {{0, 400}}, {100, 200, 100, 50}},
        {"move past the top-left", {50, 25}, {{-200, -200}}, {50, 50, 100, 50}},
        {"right edge", {98, 25}, {{40, 3}}, {100, 100, 140, 50}},
        {"left edge", {1, 25}, {{-20, 9}}, {80, 100, 120, 50}},
        {"top edge", {50, 2}, {{7, 30}}, {100, 130, 100, 20}},
        {"bottom edge", {50, 48}, {{0, 30}}, {100, 100, 100, 80}},
        {"top-left corner", {0, 0}, {{-10, -10}}, {90, 90, 110, 60}},
        {"bottom-right corner", {99, 49}, {{-30, -20}}, {100, 100, 70, 30}},
        // Grown past the frame's bottom: the size stays, the item is put flush with the
        // bottom and its top lies above the frame (one correction per axis).
        {"bottom edge past the frame", {50, 48}, {{0, 200}}, {100, 0, 100, 250}},
    };
    for (const Case& c : cases) {
        TTransparentPanel* item = pictureItem();
        drag(item, c.grab, c.steps);
        const QRect want = c.want;
        EXPECT_EQ(item->geometry(), want) << c.what;
        // Image offsets are relative to the frame's corner, not to host. The plain move ends at x
        // = 130, giving 130 - 50 = 80; the last case ends at y = 0, giving -50.
        EXPECT_EQ(item->ImageLeft(), item->x() - frame.Left) << c.what;
        EXPECT_EQ(item->ImageTop(), item->y() - frame.Top) << c.what;
        // Each case starts with a fresh item at (100, 100); deleting a child also removes it from
        // host.
        delete item;
    }
}

TEST_F(PanelTest, OtherButtonsAndModifiersOnlyChangeTheCursor) {
    TTransparentPanel* item = pictureItem();
    drag(item, {50, 25}, {{40, 40}}, Qt::RightButton);
    EXPECT_EQ(item->geometry(), QRect(100, 100, 100, 50));
    drag(item, {50, 25}, {{40, 40}}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(item->geometry(), QRect(100, 100, 100, 50));
    drag(item, {98, 25}, {{40, 0}}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(item->geometry(), QRect(100, 100, 100, 50));

    // Hovering without a button sets the zone's cursor and moves nothing.
    struct Hover {
        QPoint at;
        Qt::CursorShape cursor;
    } hovers[] = {{{1, 25}, Qt::SizeHorCursor},
                  {{50, 1}, Qt::SizeVerCursor},
                  {{1, 1}, Qt::SizeFDiagCursor},
                  {{98, 1}, Qt::SizeBDiagCursor},
                  {{50, 25}, Qt::SizeAllCursor}};
    for (const Hover& h : hovers) {
        // The button state is empty, so this is a hover and not a drag; the cursor must follow the
        // position alone.
        wmtest::sendMouse(item, QEvent::MouseMove, item->mapToGlobal(QPointF(h.at)), Qt::NoButton,
                          Qt::NoButton);
        EXPECT_EQ(item->cursor().shape(), h.cursor) << h.at.x() << "," << h.at.y();
    }
    EXPECT_EQ(item->geometry(), QRect(100, 100, 100, 50));
    EXPECT_EQ(item->ImageLeft(), 50);
    EXPECT_EQ(item->ImageTop(), 50);
}

TEST_F(PanelTest, TextItemSnapsBackToItsTextWhenAnEdgeIsDragged) {
    auto* item = new TTransparentPanel(&host, false);
    item->SetSourceRect(frame);
    item->move(60, 60);
    item->show();
    // Without this paint, extent would be the initial size instead of that of the text.
    item->grab();
    const QSize extent = item->size();
    drag(item, {extent.width() - 1, extent.height() / 2}, {{60, 0}});
    // No grab() follows the drag, so the size must already be back once the mouse events have been
    // handled.
    EXPECT_EQ(item->size(), extent);
    EXPECT_EQ(item->pos(), QPoint(60, 60));
    // Moving works like a picture's.
    drag(item, {extent.width() / 2, extent.height() / 2}, {{20, 10}});
    EXPECT_EQ(item->pos(), QPoint(80, 70));
    EXPECT_EQ(item->ImageLeft(), 30);
    EXPECT_EQ(item->ImageTop(), 20);
}

TEST_F(PanelTest, MouseDownOnItemOrPictureReportsTheItem) {
    TTransparentPanel* item = pictureItem();
    TTransparentPanel* clicked = nullptr;
    QObject::connect(item, &TTransparentPanel::onPanelImageClick,
                     [&](TTransparentPanel* p) { clicked = p; });
    // The picture fills the item and lets the mouse through to it.
    QWidget* under = host.childAt(item->geometry().center());
    // childAt() passes over widgets that are transparent to the mouse, so getting the item rather
    // than its picture label shows that clicks on the picture reach the item.
    EXPECT_EQ(under, item);
    // The right button is used here although it cannot drag: a press reports the item whether or
    // not it starts a move.
    wmtest::sendMouse(item, QEvent::MouseButtonPress, item->mapToGlobal(QPointF(30, 20)),
                      Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(clicked, item);
}
