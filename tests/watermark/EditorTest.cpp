/*
 * Drives the watermark editor through its buttons, list, text box and mouse events, and checks
 * what the canvas shows against what is handed on for conversion. Two views of the items run
 * through the tests: WaterList() holds the panels now on the canvas, while WaterItems() holds the
 * records made by the last save, less the deleted items. Positions are set in canvas pixels and
 * exported in pixels of the shown frame, so many expected numbers are a canvas distance times the
 * fitting factor. The picture chooser and the save question are hooks shared by all editors and
 * have to be put back after use. Modal runs are steered by zero timers queued beforehand.
 */
#include "TTransparentPanel.h"
#include "TestUtil.h"
#include "TfrmWaterMark.h"

#include "WatermarkItem.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace mc::wm;

namespace {

// One flat colour, so a single sampled pixel tells the frame from the white around it.
QImage makeFrame(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(40, 60, 200));
    return img;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The folder is named here but not created; a later test takes its absence as proof that
        // nothing was exported.
        work = dir.path() + "/tmp";
        picture = dir.path() + "/logo.png";
        QImage logo(120, 60, QImage::Format_ARGB32);
        logo.fill(qRgba(250, 250, 0, 255));
        ASSERT_TRUE(logo.save(picture));
        // The lambda reads `chosen` when it is called, not now, so a test can change the answer
        // midway; an empty string stands for a cancelled dialog.
        TTransparentPanel::ImageFileChooser() = [this](QWidget*) { return chosen; };
        chosen = picture;
        dlg.SetWorkFolder(work);
        dlg.SetFontChooser([this](QWidget*, QFont& f, QColor& c) {
            // Counted before the answer is looked at, so cancelled dialogs count too.
            ++fontDialogs;
            if (!fontAnswer)
                return false;
            f.setPointSize(40);
            // Three different channel values, so that red and blue changing places in the exported
            // colour would show.
            c = QColor(0, 128, 255);
            return true;
        });
    }
    // The hook outlives the fixture, and its lambda holds this fixture's pointer; left in place,
    // it would point to a destroyed object in the next test.
    void TearDown() override { TTransparentPanel::ImageFileChooser() = nullptr; }

    // Sets the frame and its source size by separate calls, unlike Edit(), which is given the
    // frame alone. Events are processed so that the showing and its pending layout and paint work
    // are done before a test looks at the canvas.
    void showWith(const QImage& frame) {
        dlg.SetBitmap(frame);
        dlg.SetSourceImageW(frame.width());
        dlg.SetSourceImageH(frame.height());
        dlg.show();
        QApplication::processEvents();
    }
    // The widgets are looked up by object name; a renamed widget gives a null pointer here and the
    // calling test crashes instead of failing.
    QPushButton* button(const char* name) { return dlg.findChild<QPushButton*>(name); }
    QListWidget* list() { return dlg.findChild<QListWidget*>("chklstFile"); }
    QLineEdit* edit() { return dlg.findChild<QLineEdit*>("edtWater"); }
    QStringList lines() {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    QStringList workFiles() { return QDir(work).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    // Declared before `dlg`: members are destroyed in reverse order, so the folder is still there
    // while the editor goes.
    QTemporaryDir dir;
    QString work, picture, chosen;
    TfrmWaterMark dlg;
    int fontDialogs = 0;
    bool fontAnswer = true;
};

} // namespace

TEST_F(EditorTest, FrameIsFittedWiderOrTallerAndTheRestIsWhite) {
    struct Case {
        int w, h;
        // The canvas is 713 x 420 with its corner at 1,1. 1280x720 needs the larger factor across
        // (1280 / 713 = 1.795 against 720 / 420 = 1.714), so it takes the full width, about 401
        // rows, and starts near row 10. 480x800 is bound by its height: 252 columns, starting at
        // 231.
        LTRB rect;
        // The preview rate is measured on a canvas 6 pixels smaller than the real one, along the
        // side that binds: 713 - 6 = 707 and 420 - 6 = 414.
        float rate;
        // Counted from the canvas picture's own corner, not in the dialog's coordinates as `rect`
        // is. 356,3 lies in the white band above the wide frame, 100,200 in the one left of the
        // tall frame.
        QPoint inside, outside; // canvas picture points
    } cases[] = {
        {1280, 720, {1, 10, 714, 412}, 707.0f / 1280.0f, {356, 200}, {356, 3}},
        {480, 800, {231, 1, 484, 421}, 414.0f / 800.0f, {356, 200}, {100, 200}},
    };
    for (const Case& c : cases) {
        showWith(makeFrame(c.w, c.h));
        EXPECT_EQ(dlg.FrameRect(), c.rect) << c.w << "x" << c.h;
        // Both factors are plain source size over canvas size, whichever of them decides the fit.
        EXPECT_DOUBLE_EQ(dlg.WFactor(), c.w / 713.0);
        EXPECT_DOUBLE_EQ(dlg.HFactor(), c.h / 420.0);
        EXPECT_FLOAT_EQ(dlg.PreviewRate(), c.rate);
        const QImage shown = dlg.findChild<QLabel*>("image2")->pixmap().toImage();
        ASSERT_EQ(shown.size(), QSize(713, 420));
        EXPECT_EQ(shown.pixelColor(c.inside), QColor(40, 60, 200));
        EXPECT_EQ(shown.pixelColor(c.outside), QColor(Qt::white));
        dlg.hide();
    }
}

TEST_F(EditorTest, AddingTextAndPictureItemsAndEditingTheText) {
    showWith(makeFrame(1280, 720));
    button("btnAddFont")->click();
    ASSERT_EQ(dlg.WaterList().size(), 1);
    TTransparentPanel* text = dlg.WaterList().at(0);
    EXPECT_EQ(dlg.ActivePanel(), text);
    EXPECT_EQ(text->pos(), QPoint(1, 10));
    EXPECT_EQ(text->SourceRect(), dlg.FrameRect());
    EXPECT_EQ(lines(), QStringList{"水印文字"});
    EXPECT_EQ(edit()->text(), QStringLiteral("水印文字"));
    EXPECT_EQ(edit()->font().pointSize(), dlg.font().pointSize()); // readable at any item size
    // The button must be usable again after an item is added, as several texts may be placed.
    EXPECT_TRUE(button("btnAddFont")->isEnabled());

    edit()->setText(QStringLiteral("版权所有"));
    EXPECT_EQ(text->Text(), QStringLiteral("版权所有"));
    EXPECT_EQ(lines(), QStringList{"水印文字"}); // the line keeps the text it was added with

    button("btnAddImage")->click();
    ASSERT_EQ(dlg.WaterList().size(), 2);
    TTransparentPanel* pic = dlg.WaterList().at(1);
    EXPECT_EQ(dlg.ActivePanel(), pic);
    // 100 pixels right of and below the frame's corner at 1,10, where the text item was put.
    EXPECT_EQ(pic->pos(), QPoint(101, 110));
    // 120 x 60 at 707 / 1280.
    EXPECT_EQ(pic->size(), QSize(66, 33));
    EXPECT_EQ(lines(), (QStringList{"水印文字", picture}));

    // Typing while the picture is selected changes nothing.
    edit()->setText(QStringLiteral("xyz"));
    EXPECT_EQ(text->Text(), QStringLiteral("版权所有"));
    EXPECT_TRUE(pic->Text().isEmpty());

    // Picking the list line selects the item and shows its text.
    list()->setCurrentRow(0);
    EXPECT_EQ(dlg.ActivePanel(), text);
    EXPECT_EQ(edit()->text(), QStringLiteral("版权所有"));

    // Clicking an item on the canvas selects it; the list's selection stays.
    wmtest::sendMouse(pic, QEvent::MouseButtonPress, pic->mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton);
    // Released where it was pressed, so the click selects without dragging the item.
    wmtest::sendMouse(pic, QEvent::MouseButtonRelease, pic->mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dlg.ActivePanel(), pic);
    EXPECT_EQ(list()->currentRow(), 0);

    // A cancelled picture choice leaves nothing behind.
    chosen.clear();
    button("btnAddImage")->click();
    EXPECT_EQ(dlg.WaterList().size(), 2);
    EXPECT_EQ(list()->count(), 2);
    // Counts the child widgets as well as the list: a panel created before the dialog was
    // cancelled would show up here.
    EXPECT_EQ(dlg.findChildren<TTransparentPanel*>().size(), 2);
    EXPECT_TRUE(button("btnAddImage")->isEnabled());
}

TEST_F(EditorTest, TwoItemsFromOnePictureAndDeletingTheSelectedOnly) {
    showWith(makeFrame(640, 360));
    button("btnAddFont")->click();
    button("btnAddImage")->click();
    button("btnAddImage")->click();
    ASSERT_EQ(dlg.WaterList().size(), 3);
    TTransparentPanel* first = dlg.WaterList().at(1);
    TTransparentPanel* second = dlg.WaterList().at(2);
    // The key names an item's exported file, so two items made from one picture need different
    // keys or they would write to the same file.
    EXPECT_NE(first->Key(), second->Key());
    EXPECT_EQ(lines(), (QStringList{"水印文字", picture, picture}));

    // Select the first picture and delete it: the second one and the text stay.
    list()->setCurrentRow(1);
    ASSERT_EQ(dlg.ActivePanel(), first);
    // Copied before the deletion, so the check below does not depend on the panel still being
    // there.
    const QString keptKey = second->Key();
    button("btnDel")->click();
    EXPECT_EQ(dlg.ActivePanel(), nullptr);
    ASSERT_EQ(dlg.WaterList().size(), 2);
    EXPECT_EQ(dlg.WaterList().at(1)->Key(), keptKey);
    EXPECT_EQ(lines(), (QStringList{"水印文字", picture}));
    // No events are processed after the click, so a panel merely queued for deletion would still
    // be counted and give 3.
    EXPECT_EQ(dlg.findChildren<TTransparentPanel*>().size(), 2);

    // With nothing selected "X" does nothing.
    button("btnDel")->click();
    EXPECT_EQ(dlg.WaterList().size(), 2);
    EXPECT_EQ(list()->count(), 2);
}

TEST_F(EditorTest, FontDialogChangesTheSelectedItemOnly) {
    showWith(makeFrame(640, 360));
    button("btnAddFont")->click();
    TTransparentPanel* text = dlg.WaterList().at(0);
    // A second item, deleted again, leaves nothing selected.
    button("btnAddFont")->click();
    button("btnDel")->click();
    ASSERT_EQ(dlg.ActivePanel(), nullptr);
    button("btnFont")->click();
    EXPECT_EQ(fontDialogs, 1);
    // The dialog did open and answered 40 points, but with no item selected the answer goes
    // nowhere; 24 is the size a new text starts with.
    EXPECT_EQ(text->Font().pointSize(), 24);
    EXPECT_EQ(edit()->font().pointSize(), dlg.font().pointSize());

    list()->setCurrentRow(0);
    fontAnswer = false; // cancelled
    button("btnFont")->click();
    EXPECT_EQ(text->Font().pointSize(), 24);
    fontAnswer = true;
    button("btnFont")->click();
    EXPECT_EQ(fontDialogs, 3);
    EXPECT_EQ(text->Font().pointSize(), 40);
    EXPECT_EQ(text->FontColor(), QColor(0, 128, 255));
    // The text box keeps the dialog's font size, whatever the item's size.
    EXPECT_EQ(edit()->font().pointSize(), dlg.font().pointSize());
    // The exported colour has blue in the high byte and red in the low one: 0,128,255 becomes FF
    // 80 00.
    EXPECT_EQ(text->ToWatermarkItem().FontColor, 0xFF8000u);
}

TEST_F(EditorTest, SaveExportsEveryItemAndCloseBoxExportsNothing) {
    showWith(makeFrame(1280, 720));
    button("btnAddFont")->click();
    button("btnAddImage")->click();
    button("btnAddImage")->click();
    TTransparentPanel* text = dlg.WaterList().at(0);
    TTransparentPanel* kept = dlg.WaterList().at(1);
    TTransparentPanel* resized = dlg.WaterList().at(2);
    edit()->setText(QString());
    // Set on the panel itself, because the picture added last is selected and typing in the box
    // would not reach the text.
    text->SetText(QStringLiteral("AB"));
    text->move(dlg.FrameRect().Left + 100, dlg.FrameRect().Top + 50);
    kept->move(dlg.FrameRect().Left + 10, dlg.FrameRect().Top + 20);
    resized->resize(80, 40);

    // The close box runs no export.
    dlg.close();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // The export creates the work folder, so its absence shows that nothing was written.
    EXPECT_FALSE(QFileInfo(work).exists());
    EXPECT_EQ(dlg.WaterList().size(), 3);

    dlg.show();
    QApplication::processEvents();
    button("btnOK")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // Wide frame: 1280 / 713 source pixels per canvas pixel.
    EXPECT_EQ(text->ImageLeft(), 180);
    EXPECT_EQ(text->ImageTop(), 90);
    EXPECT_EQ(text->ImagePath(), work + "/" + text->Key() + ".txt");
    QFile f(text->ImagePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // UTF-8 with a byte-order mark and a CRLF line end. The literal is split because a hex escape
    // takes in every hex digit that follows: in one piece, "\xBFAB" would be read as a single
    // escape.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF"
                                      "AB\r\n"));

    // A picture left at its placed size is exported as its original file; the resized one is
    // written anew, scaled to source pixels (80 x 1.795 = 143.6, so 144).
    EXPECT_EQ(kept->ImagePath(), picture);
    EXPECT_EQ(kept->ImageLeft(), 18);
    EXPECT_EQ(kept->ImageTop(), 36);
    EXPECT_EQ(resized->ImagePath(), work + "/" + resized->Key() + ".png");
    EXPECT_EQ(resized->ImageW(), 144);
    EXPECT_EQ(resized->ImageH(), 72);
    EXPECT_EQ(QImage(resized->ImagePath()).size(), QSize(144, 72));
    // The text file and the resized picture; the untouched picture adds no file.
    EXPECT_EQ(workFiles().size(), 2);

    const std::vector<mc::WatermarkItem> items = dlg.WaterItems();
    ASSERT_EQ(items.size(), 3u);
    // False marks a text item, true a picture.
    EXPECT_FALSE(items[0].ImageShow);
    EXPECT_EQ(items[0].ImageLeft, 180);
    EXPECT_EQ(items[0].ImagePath, text->ImagePath().toStdString());
    EXPECT_TRUE(items[2].ImageShow);
    EXPECT_EQ(items[2].ImageW, 144);
}

TEST_F(EditorTest, OnlyExportedItemsReachTheConversionAndKeepTheirExportedState) {
    showWith(makeFrame(1280, 720));
    const LTRB r = dlg.FrameRect();

    // Added and closed with the close box: nothing exported, nothing handed on.
    button("btnAddFont")->click();
    dlg.close();
    // The panel stays in the editor for the next opening although the conversion gets nothing of
    // it.
    EXPECT_EQ(dlg.WaterList().size(), 1);
    EXPECT_TRUE(dlg.WaterItems().empty());

    dlg.show();
    QApplication::processEvents();
    TTransparentPanel* text = dlg.WaterList().at(0);
    edit()->setText(QStringLiteral("AB"));
    text->move(r.Left + 100, r.Top + 50);
    button("btnOK")->click();
    ASSERT_EQ(dlg.WaterItems().size(), 1u);
    // A copy, to compare with after the panel has been changed.
    const mc::WatermarkItem saved = dlg.WaterItems()[0];
    EXPECT_EQ(saved.ImageLeft, 180);
    EXPECT_EQ(saved.ImageTop, 90);

    // Changed, another item added, a picture added and deleted, then closed without saving: the
    // saved record and its file are what the conversion gets.
    dlg.show();
    QApplication::processEvents();
    edit()->setText(QStringLiteral("changed"));
    text->move(r.Left + 300, r.Top + 200);
    button("btnAddFont")->click();
    dlg.close();
    ASSERT_EQ(dlg.WaterList().size(), 2);
    std::vector<mc::WatermarkItem> items = dlg.WaterItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Key, saved.Key);
    EXPECT_EQ(items[0].ImagePath, saved.ImagePath);
    EXPECT_EQ(items[0].ImageLeft, 180);
    EXPECT_EQ(items[0].ImageTop, 90);
    QFile f(QString::fromStdString(items[0].ImagePath));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The text file must not follow the typing either: the conversion reads it by path, so
    // rewriting it early would slip unsaved text into the output.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF"
                                      "AB\r\n"));

    // Saved again: both items, as they now stand.
    dlg.show();
    QApplication::processEvents();
    button("btnOK")->click();
    items = dlg.WaterItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Key, saved.Key);
    // The new place, 300,200 canvas pixels into the frame, is about 539,359 in source pixels, well
    // clear of the old 180,90.
    EXPECT_GT(items[0].ImageLeft, 500);
    EXPECT_GT(items[0].ImageTop, 300);
    EXPECT_FALSE(items[1].ImagePath.empty());

    // A deleted item (the one added last is selected) is gone from the conversion at once.
    button("btnDel")->click();
    // Read without another save: deleting takes effect on the exported records directly, unlike
    // moving or typing.
    items = dlg.WaterItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Key, saved.Key);
}

TEST_F(EditorTest, EditShowsModallyWithCaptionAndReportsSave) {
    // No timer is queued yet, so an editor that opened for a null frame would wait here for ever;
    // it has to return false at once.
    EXPECT_FALSE(dlg.Edit(QImage(), QStringLiteral("00:00:00.000")));
    // Queued before Edit(), which does not return until the dialog closes; the timer fires inside
    // the dialog's own event loop.
    QTimer::singleShot(0, [this] {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("320x240 @ 00:00:01.500"));
        button("btnAddFont")->click();
        button("btnOK")->click();
    });
    EXPECT_TRUE(dlg.Edit(makeFrame(320, 240), QStringLiteral("00:00:01.500")));
    EXPECT_EQ(dlg.SourceImageW(), 320);
    EXPECT_EQ(dlg.SourceImageH(), 240);
    ASSERT_EQ(dlg.WaterItems().size(), 1u);
    EXPECT_FALSE(dlg.WaterItems()[0].ImagePath.empty());

    // Closed with the window's close box: false, and the items stay.
    QTimer::singleShot(0, [this] { dlg.reject(); });
    EXPECT_FALSE(dlg.Edit(makeFrame(320, 240), QStringLiteral("00:00:02.000")));
    EXPECT_EQ(dlg.WaterList().size(), 1);
}

// Closing with unsaved moves or edits asks 保存 / 不保存 / 取消; without changes it just closes.
TEST_F(EditorTest, ClosingWithUnsavedChangesAsksWhetherToSave) {
    using Answer = TfrmWaterMark::SaveAnswer;
    // The question hook is shared by all editors, so the one found here is put back at the end of
    // the test.
    const TfrmWaterMark::SaveQuestionFn before = TfrmWaterMark::SaveQuestion();
    const struct {
        const char* name;
        std::function<void(TfrmWaterMark&)> change; // nothing: no change since the save
        Answer answer;
        bool asked, visible, exported;
        int result;
    } cases[] = {
        {"moved, 保存", [](TfrmWaterMark& d) { d.WaterList().at(0)->move(300, 200); }, Answer::Save,
         true, false, true, QDialog::Accepted},
        {"text edited, 不保存",
         [](TfrmWaterMark& d) { d.findChild<QLineEdit*>("edtWater")->setText("changed"); },
         Answer::Discard, true, false, false, QDialog::Rejected},
        {"new item, 取消", [](TfrmWaterMark& d) { d.btnAddFontClick(); }, Answer::Cancel, true,
         true, false, -1},
        {"deleted, 保存", [](TfrmWaterMark& d) { d.btnDelClick(); }, Answer::Save, true, false,
         true, QDialog::Accepted},
        {"nothing changed", nullptr, Answer::Cancel, false, false, false, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each case, so no item or unsaved change carries over to the next.
        TfrmWaterMark editor;
        editor.SetWorkFolder(work);
        editor.SetBitmap(makeFrame(320, 240));
        editor.show();
        QApplication::processEvents();
        editor.btnAddFontClick();
        // This first save gives the records that the later change is measured against. It also
        // closes the editor, hence the second show().
        editor.findChild<QPushButton*>("btnOK")->click(); // saved once
        editor.show();
        QApplication::processEvents();
        const std::vector<mc::WatermarkItem> saved = editor.WaterItems();
        int asked = 0;
        TfrmWaterMark::SaveQuestion() = [&](QWidget*) {
            ++asked;
            return c.answer;
        };
        if (c.change)
            c.change(editor);
        EXPECT_EQ(editor.HasUnsavedChanges(), c.asked);
        // A value that neither accepting nor rejecting sets: when it is still there after close(),
        // the dialog was not finished, which is what the cancel case expects.
        editor.setResult(-1);
        editor.close();
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        EXPECT_EQ(editor.isVisible(), c.visible);
        EXPECT_EQ(editor.result(), c.result);
        const std::vector<mc::WatermarkItem> now = editor.WaterItems();
        // A deleted item shows as a different count. The empty check comes before now[0] is read,
        // as the deletion case leaves no records; with equal counts, saved[0] exists whenever
        // now[0] does.
        const bool changedExport = now.size() != saved.size() ||
                                   (!now.empty() && (now[0].ImageLeft != saved[0].ImageLeft ||
                                                     now[0].ImagePath != saved[0].ImagePath));
        EXPECT_EQ(changedExport, c.exported);
        if (c.answer == Answer::Save) {
            EXPECT_FALSE(editor.HasUnsavedChanges()); // saved: nothing pending
        }
        // hide() sends no close event, so the editor that the cancel case left open goes away
        // without asking again.
        editor.hide();
    }
    TfrmWaterMark::SaveQuestion() = before;
}

// The editor shows the frame as the output will show it: an anamorphic frame in its display
// shape, a turned one turned, a flipped one flipped; items are placed and exported on that
// frame, and the caption keeps the decoded size.
TEST_F(EditorTest, FrameIsShownInTheOutputsShapeAndTurn) {
    // Four coloured quarters tell the picture's orientation.
    QImage frame(720, 576, QImage::Format_RGB32);
    const QColor tl(255, 0, 0), tr(0, 255, 0), bl(0, 0, 255), br(255, 255, 0);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixelColor(x, y, y < 288 ? (x < 360 ? tl : tr) : (x < 360 ? bl : br));
    const struct {
        const char* name;
        // In order: pixel width over height, upside down, mirrored, clockwise degrees and the
        // file's own turn, zero when left out. The file's turn comes first, then the flips, then
        // the degrees. For "upside down, then a quarter", the flip brings blue to the upper left
        // and red to the lower left; the clockwise quarter then puts red at the upper left and
        // blue at the upper right.
        FrameShape shape;
        // The pixel shape stretches the width (720 x 64 / 45 = 1024), and a quarter or
        // three-quarter turn swaps the sides.
        QSize shown;
        QColor topLeft, topRight;
    } cases[] = {
        {"square pixels", {1, false, false, 0}, {720, 576}, tl, tr},
        {"anamorphic 16:9", {64.0 / 45, false, false, 0}, {1024, 576}, tl, tr},
        {"anamorphic, a quarter clockwise", {64.0 / 45, false, false, 90}, {576, 1024}, bl, tl},
        {"three quarters", {1, false, false, 270}, {576, 720}, tr, br},
        {"half turn", {1, false, false, 180}, {720, 576}, br, bl},
        {"mirrored", {1, false, true, 0}, {720, 576}, tr, tl},
        {"upside down, then a quarter", {1, true, false, 90}, {576, 720}, tl, bl},
        // a phone's picture: turned upright by its display matrix before the chain flips it
        {"turned upright by the file", {1, false, false, 0, 90}, {576, 720}, bl, tl},
        {"turned upright by the file, then mirrored", {1, false, true, 0, 90}, {576, 720}, tl, bl},
        {"turned by the file and the chain", {1, false, false, 90, 90}, {720, 576}, br, bl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTimer::singleShot(0, [&] {
            const QImage& shown = dlg.Bitmap();
            EXPECT_EQ(shown.size(), c.shown);
            EXPECT_EQ(shown.pixelColor(5, 5), c.topLeft);
            // Mirrors the sample at 5,5: both lie five pixels in from their side.
            EXPECT_EQ(shown.pixelColor(shown.width() - 6, 5), c.topRight);
            EXPECT_EQ(dlg.windowTitle(), QStringLiteral("720x576 @ 00:00:01.000"));
            // The frame keeps its shown shape on the canvas.
            const LTRB r = dlg.FrameRect();
            // The canvas rectangle has whole pixels, so the ratio is slightly off: 713 x 402 gives
            // 1.774 for 16:9, which is 1.778.
            EXPECT_NEAR(double(r.Width()) / r.Height(),
                        double(c.shown.width()) / c.shown.height(), 0.01);
            button("btnAddFont")->click();
            button("btnOK")->click();
        });
        dlg.Edit(frame, QStringLiteral("00:00:01.000"), c.shape);
        EXPECT_EQ(dlg.SourceImageW(), 720);
        ASSERT_FALSE(dlg.WaterItems().empty());
        // The cases share one editor and each adds a text, so the records pile up and the last one
        // belongs to this case.
        EXPECT_EQ(dlg.WaterItems().back().FrameW, c.shown.width());
        EXPECT_EQ(dlg.WaterItems().back().FrameH, c.shown.height());
    }
    // Any other angle: the whole turned picture in a larger frame, corners black.
    const QImage turned = ShownFrame(frame, {1, false, false, 30});
    // The box around a turned picture is w cos + h sin wide and w sin + h cos high, here about 911
    // x 859 for 30 degrees.
    EXPECT_NEAR(turned.width(), 720 * 0.866 + 576 * 0.5, 2);
    EXPECT_NEAR(turned.height(), 720 * 0.5 + 576 * 0.866, 2);
    EXPECT_EQ(turned.pixelColor(1, 1), QColor(Qt::black));
}

// Items that come back with a preset (after a restart) are on the canvas when the editor opens:
// the same keys, text, font and pictures at the places they were saved, counted as saved, and
// saving again gives the same records.
TEST_F(EditorTest, ItemsRestoredWithAPresetAreOnTheCanvas) {
    showWith(makeFrame(640, 360));
    button("btnAddFont")->click();
    edit()->setText(QStringLiteral("Logo text"));
    const LTRB r = dlg.FrameRect();
    dlg.WaterList().at(0)->move(r.Left + 40, r.Top + 30);
    button("btnAddImage")->click();
    // Given a size of its own as well as a place, so that the save writes a scaled copy and the
    // restored size can be checked.
    dlg.WaterList().at(1)->setGeometry(r.Left + 200, r.Top + 100, 90, 50);
    QApplication::processEvents(); // a text item takes its text's size when it is painted
    button("btnOK")->click();
    const std::vector<mc::WatermarkItem> saved = dlg.WaterItems();
    ASSERT_EQ(saved.size(), 2u);

    TfrmWaterMark fresh; // the editor of a new run of the program
    fresh.SetWorkFolder(work);
    // Handed over before there is a frame or a window; the records count at once, and the panels
    // are checked after the editor is shown with its frame.
    fresh.SetWaterItems(saved);
    EXPECT_EQ(fresh.WaterItems().size(), 2u); // before it was ever shown
    fresh.SetBitmap(makeFrame(640, 360));
    fresh.show();
    QApplication::processEvents();
    ASSERT_EQ(fresh.WaterList().size(), 2);
    EXPECT_FALSE(fresh.HasUnsavedChanges());
    const QListWidget* freshList = fresh.findChild<QListWidget*>("chklstFile");
    ASSERT_EQ(freshList->count(), 2);
    EXPECT_EQ(freshList->item(1)->text(), picture);
    TTransparentPanel* text = fresh.WaterList().at(0);
    TTransparentPanel* pic = fresh.WaterList().at(1);
    EXPECT_EQ(text->Text(), QStringLiteral("Logo text"));
    EXPECT_EQ(text->Key(), QString::fromStdString(saved[0].Key));
    EXPECT_EQ(text->Font().pointSize(), dlg.WaterList().at(0)->Font().pointSize());
    EXPECT_EQ(pic->Key(), QString::fromStdString(saved[1].Key));
    // Canvas and source pixels are both whole numbers, so a place may shift a little on the way:
    // 40 x 640 / 713 = 35.9 is saved as 36, which is 40.1 on the canvas.
    EXPECT_NEAR(text->x(), dlg.WaterList().at(0)->x(), 1);
    EXPECT_NEAR(text->y(), dlg.WaterList().at(0)->y(), 1);
    EXPECT_NEAR(pic->x(), r.Left + 200, 1);
    EXPECT_NEAR(pic->width(), 90, 1);
    EXPECT_NEAR(pic->height(), 50, 1);
    QApplication::processEvents();
    fresh.findChild<QPushButton*>("btnOK")->click();
    const std::vector<mc::WatermarkItem> again = fresh.WaterItems();
    ASSERT_EQ(again.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again[i].Key, saved[i].Key);
        EXPECT_NEAR(again[i].ImageLeft, saved[i].ImageLeft, 2);
        EXPECT_NEAR(again[i].ImageTop, saved[i].ImageTop, 2);
        EXPECT_NEAR(again[i].ImageW, saved[i].ImageW, 2);
    }

    // A picture that is gone leaves its item off the canvas.
    std::vector<mc::WatermarkItem> lost = saved;
    // Both paths are replaced: the picture was resized, so its exported copy still exists in the
    // work folder and could stand in for the missing source.
    lost[1].SourcePath = lost[1].ImagePath = (dir.path() + "/gone.png").toStdString();
    TfrmWaterMark other;
    other.SetWaterItems(lost);
    other.SetBitmap(makeFrame(640, 360));
    other.show();
    QApplication::processEvents();
    // The text item is still restored; one lost picture does not cost the others.
    EXPECT_EQ(other.WaterList().size(), 1);
}
