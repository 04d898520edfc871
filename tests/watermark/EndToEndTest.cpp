// A text and a picture watermark placed in the editor on a frame of a generated clip, saved,
// turned into output options by the argument builder and converted by the encoder component:
// the output frame carries them where they were placed.

#include "ConvertTask.h"
#include "QtTestSupport.h"
#include "ShownFrame.h"
#include "TTransparentPanel.h"
#include "TestUtil.h"
#include "TfrmWaterMark.h"
#include "WatermarkExport.h"

#include "ArgumentBuilder.h"
#include "ConversionSettings.h"
#include "FFDecoder.h"
#include "RealBuildEnvironment.h"
#include "WatermarkItem.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool near(QColor c, int r, int g, int b, int tol = 24) {
    return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol &&
           std::abs(c.blue() - b) <= tol;
}

bool reddish(QRgb p) {
    return qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90;
}

// Frame number `index` (from 0) of the first video stream, as the option dialog's preview gets it.
QImage decodeFrame(const QString& file, int index) {
    mc::engine::FFDecoder decoder;
    if (!decoder.LoadFile(file.toStdString()))
        return {};
    for (int i = 0; i <= index; ++i)
        if (!decoder.Decode())
            return {};
    mc::engine::TBitmap32 bmp;
    if (!decoder.CopyToBitmap(bmp))
        return {};
    return QImage(bmp.Pixels.data(), bmp.Width, bmp.Height, bmp.Stride, QImage::Format_RGB32)
        .copy();
}

// Converts `clip` (320 x 240, video only) to MP4 with watermarks on, as the option dialog does
// with the editor's items, by the builder's options and the encoder component. Returns the
// encoder's end of the task; `output` receives the output options.
mc::engine::TTerminateInfo convertFile(const mc::ConversionSettings& settings,
                                       const mc::SourceFileFacts& facts,
                                       const std::vector<mc::WatermarkItem>* items,
                                       mc::engine::TOutputOptions& output);

mc::engine::TTerminateInfo convertWithWatermarks(const QString& clip,
                                                 const std::vector<mc::WatermarkItem>* items,
                                                 mc::engine::TOutputOptions& output) {
    mc::ConversionSettings settings;
    settings.chkWaterMark.checked = true;
    mc::SourceFileFacts facts;
    facts.FileName = clip.toStdString();
    facts.Width = 320;
    facts.Height = 240;
    facts.VideoBitRate = 0;
    settings.FVideoStreamIndex = 0;
    settings.FAudioStreamIndex = -1;
    return convertFile(settings, facts, items, output);
}

// Converts one file with `settings` by the builder's options and the encoder component.
mc::engine::TTerminateInfo convertFile(const mc::ConversionSettings& settings,
                                       const mc::SourceFileFacts& facts,
                                       const std::vector<mc::WatermarkItem>* items,
                                       mc::engine::TOutputOptions& output) {
    const mc::RealBuildEnvironment env;
    output = mc::OutputOptions(settings, facts, items, env, {});
    return mc::test::runTask(mc::InputOptions(settings, facts), output);
}

} // namespace

// A text added and then left with the window's close box is no watermark yet: after the first
// opening nothing goes to the conversion, and later, next to a saved item, the conversion gets
// the saved item only, and converts.
TEST(WatermarkEndToEnd, UnsavedTextItemsNeverBreakTheConversion) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.path() + "/clip.mkv";
    QString err;
    ASSERT_TRUE(mc::test::runFfmpeg({"-f", "lavfi", "-i", "color=c=0x202020:s=320x240:r=10:d=0.5",
                                     "-c:v", "ffv1", "-pix_fmt", "bgr0", clip},
                                    &err))
        << err.toStdString();

    TfrmWaterMark dlg;
    dlg.SetWorkFolder(dir.path() + "/tmp");
    dlg.SetBitmap(decodeFrame(clip, 0));
    dlg.SetSourceImageW(320);
    dlg.SetSourceImageH(240);
    dlg.show();
    QApplication::processEvents();
    dlg.findChild<QPushButton*>("btnAddFont")->click();
    dlg.findChild<QLineEdit*>("edtWater")->setText(QStringLiteral("100%"));
    dlg.close();
    std::vector<mc::WatermarkItem> items = dlg.WaterItems();
    EXPECT_TRUE(items.empty());
    mc::engine::TOutputOptions output;
    mc::engine::TTerminateInfo result = convertWithWatermarks(clip, &items, output);
    EXPECT_TRUE(result.Finished) << result.ExceptionMsg << "\n" << output.Options;
    EXPECT_EQ(output.Options.find("drawtext="), std::string::npos) << output.Options;

    // Saved with "100%" at the top left, then a second text added and the first one changed,
    // and closed without saving.
    dlg.show();
    QApplication::processEvents();
    dlg.findChild<QPushButton*>("btnOK")->click();
    dlg.show();
    QApplication::processEvents();
    dlg.findChild<QLineEdit*>("edtWater")->setText(QStringLiteral("%{pts}"));
    dlg.findChild<QPushButton*>("btnAddFont")->click();
    dlg.close();
    items = dlg.WaterItems();
    ASSERT_EQ(items.size(), 1u);
    QFile saved(QString::fromStdString(items[0].ImagePath));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), mc::wm::TextFileBytes(QStringLiteral("100%")));

    result = convertWithWatermarks(clip, &items, output);
    EXPECT_NE(output.Options.find("drawtext="), std::string::npos) << output.Options;
    EXPECT_EQ(output.Options.find("textfile=:"), std::string::npos) << output.Options;
    ASSERT_TRUE(result.Finished) << result.ExceptionMsg << "\n" << output.Options;
    EXPECT_EQ(decodeFrame(QString::fromStdString(output.FileName), 2).size(), QSize(320, 240));
}

TEST(WatermarkEndToEnd, PlacedWatermarksAppearInTheConvertedVideo) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.path() + "/clip.mkv";
    QString err;
    // A dark grey clip of 320 x 240, one second at 10 frames per second.
    ASSERT_TRUE(mc::test::runFfmpeg({"-f", "lavfi", "-i", "color=c=0x202020:s=320x240:r=10:d=1",
                                     "-c:v", "ffv1", "-pix_fmt", "bgr0", clip},
                                    &err))
        << err.toStdString();
    const QImage frame = decodeFrame(clip, 0);
    ASSERT_EQ(frame.size(), QSize(320, 240));

    // A solid green picture of 60 x 30.
    const QString logo = dir.path() + "/logo.png";
    QImage green(60, 30, QImage::Format_ARGB32);
    green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(green.save(logo));
    TTransparentPanel::ImageFileChooser() = [&](QWidget*) { return logo; };

    TfrmWaterMark dlg;
    dlg.SetWorkFolder(dir.path() + "/tmp");
    dlg.SetBitmap(frame);
    dlg.SetSourceImageW(320);
    dlg.SetSourceImageH(240);
    dlg.show();
    QApplication::processEvents();
    // The frame is taller than the canvas: it fills the height, 420 canvas pixels for 240
    // source pixels.
    const mc::wm::LTRB r = dlg.FrameRect();
    ASSERT_EQ(r.Bottom - r.Top, 420);

    // Text "HH" in 24-point red, dragged to 70, 52 canvas pixels into the frame (40, 30 source).
    dlg.findChild<QPushButton*>("btnAddFont")->click();
    dlg.findChild<QLineEdit*>("edtWater")->setText(QStringLiteral("HH"));
    TTransparentPanel* text = dlg.WaterList().at(0);
    text->grab();
    wmtest::drag(text, {text->width() / 2, text->height() / 2}, {{35, 26}, {70, 52}});
    EXPECT_EQ(text->pos(), QPoint(r.Left + 70, r.Top + 52));

    // The picture, dragged to 280, 210 (160, 120 source) and resized by its bottom-right corner
    // to 70 x 35 canvas pixels (40 x 20 source).
    dlg.findChild<QPushButton*>("btnAddImage")->click();
    TTransparentPanel* pic = dlg.WaterList().at(1);
    const QPoint picStart = pic->pos();
    wmtest::drag(pic, {pic->width() / 2, pic->height() / 2},
                 {{r.Left + 280 - picStart.x(), r.Top + 210 - picStart.y()}});
    ASSERT_EQ(pic->pos(), QPoint(r.Left + 280, r.Top + 210));
    wmtest::drag(pic, {pic->width() - 1, pic->height() - 1},
                 {{70 - pic->width(), 35 - pic->height()}});
    ASSERT_EQ(pic->size(), QSize(70, 35));

    dlg.findChild<QPushButton*>("btnOK")->click();
    TTransparentPanel::ImageFileChooser() = nullptr;
    const std::vector<mc::WatermarkItem> items = dlg.WaterItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].ImageLeft, 40);
    EXPECT_EQ(items[0].ImageTop, 30);
    EXPECT_EQ(items[1].ImageLeft, 160);
    EXPECT_EQ(items[1].ImageTop, 120);
    EXPECT_EQ(items[1].ImageW, 40);
    EXPECT_EQ(items[1].ImageH, 20);

    // The option dialog's settings with watermarks on (MP4, the default format), the builder's
    // options for the clip, and the encoder component.
    mc::engine::TOutputOptions output;
    const mc::engine::TTerminateInfo result = convertWithWatermarks(clip, &items, output);
    ASSERT_NE(output.Options.find("overlay=160:120"), std::string::npos) << output.Options;
    ASSERT_TRUE(result.Finished) << result.ExceptionMsg << "\n" << output.Options;

    const QImage got = decodeFrame(QString::fromStdString(output.FileName), 5);
    ASSERT_EQ(got.size(), QSize(320, 240));

    // The picture covers 160..199 x 120..139 (checked two pixels in from its edges and two out,
    // as the output is compressed with its colour at half resolution).
    EXPECT_TRUE(near(got.pixelColor(162, 122), 0, 255, 0, 40));
    EXPECT_TRUE(near(got.pixelColor(197, 137), 0, 255, 0, 40));
    EXPECT_TRUE(near(got.pixelColor(180, 130), 0, 255, 0, 40));
    EXPECT_TRUE(near(got.pixelColor(157, 130), 0x20, 0x20, 0x20, 40));
    EXPECT_TRUE(near(got.pixelColor(202, 130), 0x20, 0x20, 0x20, 40));
    EXPECT_TRUE(near(got.pixelColor(180, 117), 0x20, 0x20, 0x20, 40));
    EXPECT_TRUE(near(got.pixelColor(180, 142), 0x20, 0x20, 0x20, 40));

    // The red text lies right of and below 40, 30 and nowhere else.
    int inside = 0, outside = 0, minX = 999, minY = 999;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            if (!reddish(got.pixel(x, y)))
                continue;
            if (x >= 38 && x < 40 + 60 && y >= 28 && y < 30 + 40) {
                ++inside;
                minX = std::min(minX, x);
                minY = std::min(minY, y);
            } else {
                ++outside;
            }
        }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
    EXPECT_GE(minX, 38);
    EXPECT_LE(minX, 46);
    EXPECT_LE(minY, 40);
}

// Watermarks placed on a 1920x1080 frame come out over the same part of the picture and as large
// as they were placed, whatever the output's geometry, and on a smaller file of the same batch.
TEST(WatermarkEndToEnd, WatermarksKeepTheirPartOfThePictureInEveryGeometry) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hd = dir.path() + "/hd.mkv", small = dir.path() + "/small.mkv",
                  wide = dir.path() + "/anamorphic.mkv";
    QString err;
    // 1440x1080 with pixels 4:3 wide is shown 1920x1080.
    for (const auto& [file, picture] :
         {std::pair{hd, "s=1920x1080:r=5:d=0.4"}, std::pair{small, "s=1280x720:r=5:d=0.4"},
          std::pair{wide, "s=1440x1080:r=5:d=0.4,setsar=4/3"}})
        ASSERT_TRUE(mc::test::runFfmpeg({"-f", "lavfi", "-i",
                                         QStringLiteral("color=c=0x202020:%1").arg(picture),
                                         "-c:v", "ffv1", "-pix_fmt", "bgr0", file},
                                        &err))
            << err.toStdString();
    const QString logo = dir.path() + "/logo.png";
    QImage green(192, 108, QImage::Format_ARGB32);
    green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(green.save(logo));

    // The editor draws the text in the face the conversion draws it with.
    const mc::RealBuildEnvironment env;
    const int fontId =
        QFontDatabase::addApplicationFont(QString::fromStdString(env.DrawTextFontFile()));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (families.isEmpty())
        GTEST_SKIP() << "no font for drawtext";

    TfrmWaterMark dlg;
    dlg.SetWorkFolder(dir.path() + "/tmp");
    dlg.SetBitmap(decodeFrame(hd, 0));
    dlg.SetSourceImageW(1920);
    dlg.SetSourceImageH(1080);
    dlg.SetFontChooser([&](QWidget*, QFont& f, QColor& c) {
        f = QFont(families.first());
        f.setPointSize(20);
        c = QColor(255, 0, 0);
        return true;
    });
    dlg.show();
    QApplication::processEvents();
    const mc::wm::LTRB r = dlg.FrameRect();
    dlg.findChild<QPushButton*>("btnAddFont")->click();
    dlg.findChild<QLineEdit*>("edtWater")->setText(QStringLiteral("HH"));
    dlg.findChild<QPushButton*>("btnFont")->click();
    TTransparentPanel* text = dlg.WaterList().at(0);
    text->grab();
    text->move(r.Left + r.Width() * 15 / 100, r.Top + r.Height() * 20 / 100);
    TTransparentPanel::ImageFileChooser() = [&](QWidget*) { return logo; };
    dlg.findChild<QPushButton*>("btnAddImage")->click();
    TTransparentPanel::ImageFileChooser() = nullptr;
    TTransparentPanel* pic = dlg.WaterList().at(1);
    pic->move(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    dlg.findChild<QPushButton*>("btnOK")->click();
    const std::vector<mc::WatermarkItem> items = dlg.WaterItems();
    ASSERT_EQ(items.size(), 2u);

    // Where the editor showed them, in pixels of the 1920x1080 frame: the picture's box and the
    // ink of the text (its glyphs' tight box below the baseline an ascent under its top).
    const double a = std::max(dlg.WFactor(), dlg.HFactor());
    auto toSource = [&](QRectF canvas) {
        return QRectF((canvas.left() - r.Left) * a, (canvas.top() - r.Top) * a, canvas.width() * a,
                      canvas.height() * a);
    };
    const QRectF picPlaced = toSource(QRectF(pic->geometry()));
    const QFontMetricsF fm(text->Font(), text);
    const QRectF ink = fm.tightBoundingRect(QStringLiteral("HH"));
    const QRectF textPlaced = toSource(QRectF(
        text->x() + ink.left(), text->y() + fm.ascent() + ink.top(), ink.width(), ink.height()));

    struct Case {
        const char* name;
        QString source;
        int srcW, srcH;
        std::function<void(mc::ConversionSettings&)> setup;
        int outW, outH; // the output frame
        double sx, sy;  // output pixels per placed pixel
        double ox, oy;  // output offset
        double pixelAspect = 1; // of the source and the output
    };
    const Case cases[] = {
        {"no change", hd, 1920, 1080, [](mc::ConversionSettings&) {}, 1920, 1080, 1, 1, 0, 0},
        {"frame size 640x480", hd, 1920, 1080,
         [](mc::ConversionSettings& s) { s.cboFrameSize = 7; }, 640, 480, 640.0 / 1920,
         480.0 / 1080, 0, 0},
        {"crop", hd, 1920, 1080,
         [](mc::ConversionSettings& s) {
             s.chkCrop.checked = true;
             s.edtCropLeft = "240";
             s.edtCropRight = "240";
             s.edtCropTop = "120";
             s.edtCropBottom = "120";
         },
         1440, 840, 1, 1, -240, -120},
        {"pad", hd, 1920, 1080,
         [](mc::ConversionSettings& s) {
             s.chkPad.checked = true;
             s.edtPadLeft = "100";
             s.edtPadRight = "100";
             s.edtPadTop = "60";
             s.edtPadBottom = "60";
         },
         2120, 1200, 1, 1, 100, 60},
        {"a 1280x720 file of the batch", small, 1280, 720, [](mc::ConversionSettings&) {}, 1280,
         720, 2.0 / 3, 2.0 / 3, 0, 0},
        // Shown as the 1920x1080 frame was: in stored pixels three quarters as wide.
        {"an anamorphic file of the batch", wide, 1440, 1080, [](mc::ConversionSettings&) {},
         1440, 1080, 0.75, 1, 0, 0, 4.0 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mc::ConversionSettings settings;
        settings.chkWaterMark.checked = true;
        settings.FVideoStreamIndex = 0;
        settings.FAudioStreamIndex = -1;
        c.setup(settings);
        mc::SourceFileFacts facts;
        facts.FileName = c.source.toStdString();
        facts.Width = c.srcW;
        facts.Height = c.srcH;
        facts.PixelAspect = c.pixelAspect;
        facts.VideoBitRate = 0;
        settings.edtVideoBitRate = "4000";
        mc::engine::TOutputOptions output;
        const mc::engine::TTerminateInfo result = convertFile(settings, facts, &items, output);
        ASSERT_TRUE(result.Finished) << result.ExceptionMsg << "\n" << output.Options;
        const QImage got = decodeFrame(QString::fromStdString(output.FileName), 1);
        ASSERT_EQ(got.size(), QSize(c.outW, c.outH));

        auto expected = [&](const QRectF& placed) {
            return QRectF(placed.left() * c.sx + c.ox, placed.top() * c.sy + c.oy,
                          placed.width() * c.sx, placed.height() * c.sy);
        };
        auto greenish = [](QRgb p) { return qGreen(p) > 160 && qRed(p) < 100 && qBlue(p) < 100; };
        const struct {
            const char* what;
            QRectF want;
            std::function<bool(QRgb)> is;
        } marks[] = {{"picture", expected(picPlaced), greenish},
                     {"text", expected(textPlaced), reddish}};
        for (const auto& m : marks) {
            SCOPED_TRACE(m.what);
            int l = c.outW, t = c.outH, rr = -1, b = -1;
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x)
                    if (m.is(got.pixel(x, y))) {
                        l = std::min(l, x);
                        t = std::min(t, y);
                        rr = std::max(rr, x + 1);
                        b = std::max(b, y + 1);
                    }
            ASSERT_GE(rr, 0) << "not found in the output";
            const double tx = 0.02 * c.outW, ty = 0.02 * c.outH;
            EXPECT_NEAR(l, m.want.left(), tx) << output.Options;
            EXPECT_NEAR(rr, m.want.right(), tx) << output.Options;
            EXPECT_NEAR(t, m.want.top(), ty) << output.Options;
            EXPECT_NEAR(b, m.want.bottom(), ty) << output.Options;
            // As displayed, each keeps the shape it was placed with.
            const double shown = (rr - l) * c.pixelAspect / double(b - t);
            const double placed = m.want.width() / m.want.height() * c.pixelAspect;
            if (c.pixelAspect != 1) {
                EXPECT_NEAR(shown / placed, 1.0, 0.02) << output.Options;
            }
        }
    }
}

// The editor shows the frame turned as the output turns it; a picture placed on that frame comes
// out over the same place of the turned output, the size it was placed.
TEST(WatermarkEndToEnd, PicturesPlacedOnTheTurnedFrameComeOutThere) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.path() + "/clip.mkv";
    QString err;
    ASSERT_TRUE(mc::test::runFfmpeg({"-f", "lavfi", "-i", "color=c=0x202020:s=320x240:r=5:d=0.4",
                                     "-c:v", "ffv1", "-pix_fmt", "bgr0", clip},
                                    &err))
        << err.toStdString();
    const QString logo = dir.path() + "/logo.png";
    QImage green(40, 20, QImage::Format_ARGB32);
    green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(green.save(logo));

    for (const int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        TfrmWaterMark dlg;
        dlg.SetWorkFolder(dir.path() + "/tmp");
        dlg.SetBitmap(mc::wm::ShownFrame(decodeFrame(clip, 0), {1, false, false, degrees}));
        dlg.show();
        QApplication::processEvents();
        TTransparentPanel::ImageFileChooser() = [&](QWidget*) { return logo; };
        dlg.findChild<QPushButton*>("btnAddImage")->click();
        TTransparentPanel::ImageFileChooser() = nullptr;
        const mc::wm::LTRB r = dlg.FrameRect();
        TTransparentPanel* pic = dlg.WaterList().at(0);
        pic->move(r.Left + r.Width() / 8, r.Top + r.Height() / 5);
        dlg.findChild<QPushButton*>("btnOK")->click();
        const std::vector<mc::WatermarkItem> items = dlg.WaterItems();
        ASSERT_EQ(items.size(), 1u);
        const mc::WatermarkItem& placed = items[0];

        mc::ConversionSettings settings;
        settings.chkWaterMark.checked = true;
        settings.chkRotate.checked = true;
        settings.edtRotate = std::to_string(degrees);
        settings.FVideoStreamIndex = 0;
        settings.FAudioStreamIndex = -1;
        mc::SourceFileFacts facts;
        facts.FileName = clip.toStdString();
        facts.Width = 320;
        facts.Height = 240;
        facts.VideoBitRate = 0;
        settings.edtVideoBitRate = "2000";
        mc::engine::TOutputOptions output;
        const mc::engine::TTerminateInfo result = convertFile(settings, facts, &items, output);
        ASSERT_TRUE(result.Finished) << result.ExceptionMsg << "\n" << output.Options;
        const QImage got = decodeFrame(QString::fromStdString(output.FileName), 1);
        ASSERT_EQ(got.size(), degrees == 180 ? QSize(320, 240) : QSize(240, 320));
        int l = got.width(), t = got.height(), rr = -1, b = -1;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb p = got.pixel(x, y);
                if (qGreen(p) > 160 && qRed(p) < 100 && qBlue(p) < 100) {
                    l = std::min(l, x);
                    t = std::min(t, y);
                    rr = std::max(rr, x + 1);
                    b = std::max(b, y + 1);
                }
            }
        ASSERT_GE(rr, 0) << output.Options;
        EXPECT_NEAR(l, placed.ImageLeft, 2) << output.Options;
        EXPECT_NEAR(t, placed.ImageTop, 2) << output.Options;
        EXPECT_NEAR(rr - l, placed.ImageW, 2) << output.Options;
        EXPECT_NEAR(b - t, placed.ImageH, 2) << output.Options;
    }
}
