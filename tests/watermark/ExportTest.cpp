/*
 * Checks how a placed text or picture becomes a file for the conversion: the bytes of a text file,
 * the name built from an item's key, the exported position and size, and the resizing of pictures.
 * The pure functions are compared with literal results, while one test has ffmpeg draw an exported
 * text and compares pixels. The ExportItem tests share a fixture with one canvas geometry and a
 * working folder that does not exist until an export makes it. Each test writes into its own
 * temporary folder.
 */
#include "QtTestSupport.h"
#include "WatermarkExport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mc::wm;

namespace {

// A picture with four coloured quadrants, so that a resize that mixes up channels or flips the
// picture shows.
QImage quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            // The order of the tests matters: once both top quadrants are taken, `!right` can only
            // mean bottom left, and white remains for bottom right.
            QColor c = !right && !bottom  ? QColor(255, 0, 0)
                       : right && !bottom ? QColor(0, 255, 0)
                       : !right           ? QColor(0, 0, 255)
                                          : QColor(255, 255, 255);
            img.setPixelColor(x, y, c);
        }
    return img;
}

// One grey 200 x 100 frame of a generated black clip with `drawtext` (white, 24 point) applied,
// run by the ffmpeg program in `folder`; empty when the conversion fails or reports an error.
QByteArray drawnFrame(const QString& folder, const QString& drawtextOptions) {
    QString errors;
    // The options go first in the filter, so callers pass them without a trailing colon. File
    // names are relative to `folder`, which keeps path characters such as colons out of the filter
    // string. Raw grey output has one byte per pixel, so a good frame is exactly 200 * 100 = 20000
    // bytes.
    if (!mc::test::runFfmpeg(
            {"-f", "lavfi", "-i", "color=c=black:s=200x100:r=10:d=0.3", "-vf",
             "drawtext=" + drawtextOptions + ":x=4:y=4:fontsize=24:fontcolor=white", "-frames:v",
             "1", "-f", "rawvideo", "-pix_fmt", "gray", "frame.raw"},
            &errors, folder))
        return {};
    // Any error text counts as failure even if the program succeeded, so callers see an empty
    // array instead of a frame drawn wrongly.
    if (!errors.isEmpty())
        return {};
    return mc::test::readFile(folder + "/frame.raw");
}

bool colourNear(QColor a, QColor b, int tol) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol && std::abs(a.alpha() - b.alpha()) <= tol;
}

} // namespace

// Each line ends in CR LF, including the last, but a break already at the end adds no empty line,
// and empty text gives the mark alone. Outer spaces are kept. Some literals are split after \xBF
// because a following "a" would be read as another hex digit.
TEST(TextFile, BytesAreMarkThenUtf8LinesWithCrLf) {
    struct Case {
        QString text;
        QByteArray want;
    } cases[] = {
        {QString(), QByteArray("\xEF\xBB\xBF")},
        {QStringLiteral("AB"), QByteArray("\xEF\xBB\xBF\x41\x42\x0D\x0A")},
        {QStringLiteral("水印"), QByteArray("\xEF\xBB\xBF\xE6\xB0\xB4\xE5\x8D\xB0\r\n")},
        {QStringLiteral("a\nb"), QByteArray("\xEF\xBB\xBF"
                                            "a\r\nb\r\n")},
        {QStringLiteral("a\r\nb\r\n"), QByteArray("\xEF\xBB\xBF"
                                                  "a\r\nb\r\n")},
        {QStringLiteral(" x "), QByteArray("\xEF\xBB\xBF x \r\n")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFileBytes(c.text), c.want) << c.text.toStdString();
}

// Both characters must be escaped in one pass. Replacing percent first and then doubling
// backslashes would turn "100%" into 100\\% instead of 100\%. In the last case the second line, a
// backslash and a percent, becomes three backslashes and a percent. Braces stay as they are.
TEST(TextFile, PercentAndBackslashAreEscapedForDrawtext) {
    struct Case {
        QString text;
        QByteArray want;
    } cases[] = {
        {QStringLiteral("100%"), QByteArray("\xEF\xBB\xBF"
                                            "100\\%\r\n")},
        {QStringLiteral("%{pts}"), QByteArray("\xEF\xBB\xBF\\%{pts}\r\n")},
        {QStringLiteral("C:\\dir\\"), QByteArray("\xEF\xBB\xBF"
                                                 "C:\\\\dir\\\\\r\n")},
        {QStringLiteral("%%\n\\%"), QByteArray("\xEF\xBB\xBF\\%\\%\r\n\\\\\\%\r\n")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFileBytes(c.text), c.want) << c.text.toStdString();
}

// The exported file, drawn by drawtext as the conversion's graph draws it, gives the same picture
// as the user's text drawn with expansion switched off.
TEST(TextFile, DrawtextDrawsTheTextAsTyped) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();

    // This baseline must differ from an all-black frame; otherwise the comparisons below could
    // pass on two blank pictures.
    WriteTextFile(folder + "/plain.txt", QStringLiteral("100"));
    const QByteArray plain = drawnFrame(folder, "textfile=plain.txt");
    ASSERT_EQ(plain.size(), 200 * 100);
    EXPECT_NE(plain, QByteArray(200 * 100, '\0')) << "no text drawn";

    const QString texts[] = {QStringLiteral("100%"), QStringLiteral("%{pts}"),
                             QStringLiteral("C:\\dir\\"), QStringLiteral("5%\n%{n}\\")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        WriteTextFile(folder + "/wm.txt", text);
        const QByteArray drawn = drawnFrame(folder, "textfile=wm.txt");
        ASSERT_EQ(drawn.size(), 200 * 100) << "the conversion failed";

        // The same lines, written as they stand, drawn without expansion.
        QFile raw(folder + "/raw.txt");
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        // The mark and the CR LF endings match the exported file, so the two inputs differ only in
        // escaping and in the expansion mode.
        QByteArray bytes("\xEF\xBB\xBF");
        for (const QString& line : text.split(QLatin1Char('\n')))
            bytes += line.toUtf8() + "\r\n";
        raw.write(bytes);
        raw.close();
        const QByteArray expected = drawnFrame(folder, "expansion=none:textfile=raw.txt");
        ASSERT_EQ(expected.size(), 200 * 100);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 20000-byte frames.
        EXPECT_TRUE(drawn == expected);
    }

    // "100%" is drawn with its percent sign.
    WriteTextFile(folder + "/wm.txt", QStringLiteral("100%"));
    const QByteArray percent = drawnFrame(folder, "textfile=wm.txt");
    ASSERT_EQ(percent.size(), 200 * 100);
    EXPECT_FALSE(percent == plain);
}

// The extension is taken from the file name after its last dot, with its case kept. A dot in a
// folder name does not count, and a text item ignores the picture path.
TEST(ExportFileName, KeyWithTextOrPictureExtension) {
    EXPECT_EQ(ExportFileName("/w/tmp", "ABC", false, "/p/x.png"), "/w/tmp/ABC.txt");
    EXPECT_EQ(ExportFileName("/w/tmp", "ABC", true, "/p/Logo.JPG"), "/w/tmp/ABC.JPG");
    EXPECT_EQ(ExportFileName("/w/tmp", "ABC", true, "/p.d/logo"), "/w/tmp/ABC");
    EXPECT_EQ(ExportFileName("/w/tmp", "ABC", true, "/p/a.b.jpeg"), "/w/tmp/ABC.jpeg");
}

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        work = dir.path() + "/tmp";
    }
    // Hidden files are listed too, so a leftover temporary file would also be noticed. A folder
    // that does not exist gives an empty list.
    QStringList workFiles() const {
        return QDir(work).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir;
    QString work;
    // The frame 1280 x 720 on a 713 x 420 canvas picture, fitted at (0, 9, 713, 411).
    const LTRB frame{0, 9, 713, 411};
    // About 1.795 and 1.714. They differ because `hf` divides by the full canvas height of 420,
    // not by the frame's 402, so the expected figures reveal which factor was applied.
    const double wf = 1280.0 / 713.0, hf = 720.0 / 420.0;
};

TEST_F(ExportTest, PictureNeverResizedIsReadFromTheUsersFile) {
    const QString pic = dir.path() + "/logo.png";
    ASSERT_TRUE(quadrants(40, 20).save(pic));
    ExportSource item;
    item.ImageShow = true;
    item.Key = "0123456789ABCDEF0123456789ABCDEF";
    item.ImageSourcPath = pic;
    item.Box = {100, 59, 22, 11};
    // Equal to the box's width and height, which marks the picture as never resized.
    item.OldWidth = 22;
    item.OldHeight = 11;
    const ExportResult r = ExportItem(item, frame, wf, hf, work);
    EXPECT_EQ(r.ImagePath, pic);
    EXPECT_FALSE(r.Written);
    // Offsets are taken from the frame's corner and scaled by the larger factor on both axes: 100
    // * 1.795 = 179.5 gives 180, and (59 - 9) * 1.795 = 89.8 gives 90. With `hf` the top would be
    // only about 86.
    EXPECT_EQ(r.Figures, (ExportFigures{180, 90, 40, 20}));
    // The working folder is made, and nothing is written into it.
    EXPECT_TRUE(QFileInfo(work).isDir());
    EXPECT_TRUE(workFiles().isEmpty());
}

TEST_F(ExportTest, ResizedJpegBecomesPngDataUnderTheJpegName) {
    const QString pic = dir.path() + "/photo.jpg";
    ASSERT_TRUE(quadrants(160, 90).save(pic, "JPEG", 95));
    ExportSource item;
    item.ImageShow = true;
    item.Key = "FEDCBA9876543210FEDCBA9876543210";
    item.ImageSourcPath = pic;
    // 60 x 30 differs from the old 88 x 50, so a resized copy has to be written.
    item.Box = {10, 19, 60, 30};
    item.OldWidth = 88;
    item.OldHeight = 50;
    const ExportResult r = ExportItem(item, frame, wf, hf, work);
    const QString want = work + "/FEDCBA9876543210FEDCBA9876543210.jpg";
    EXPECT_EQ(r.ImagePath, want);
    EXPECT_TRUE(r.Written);
    EXPECT_EQ(r.Figures, (ExportFigures{18, 18, 108, 54}));

    const QByteArray bytes = mc::test::readFile(want);
    // The 8-byte PNG signature and the 25-byte IHDR chunk take 33 bytes. Within them, depth and
    // colour type are at offsets 24 and 25, after the chunk's length, type, width and height.
    ASSERT_GT(bytes.size(), 33);
    EXPECT_EQ(bytes.left(8), QByteArray("\x89PNG\r\n\x1A\n", 8));
    // IHDR: 8-bit depth, colour type 6 (RGB with alpha) = 32 bits per pixel.
    EXPECT_EQ(uchar(bytes[24]), 8);
    EXPECT_EQ(uchar(bytes[25]), 6);
    QImageReader reader(want);
    // Without this the reader would go by the .jpg extension, which does not match the PNG data.
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage out = reader.read();
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.size(), QSize(108, 54));
    // The quadrants are where they were, in their colours (JPEG noise allowed).
    EXPECT_TRUE(colourNear(out.pixelColor(10, 10), QColor(255, 0, 0), 12));
    EXPECT_TRUE(colourNear(out.pixelColor(97, 10), QColor(0, 255, 0), 12));
    EXPECT_TRUE(colourNear(out.pixelColor(10, 43), QColor(0, 0, 255), 12));
    EXPECT_TRUE(colourNear(out.pixelColor(97, 43), QColor(255, 255, 255), 12));
    EXPECT_EQ(workFiles(), QStringList{"FEDCBA9876543210FEDCBA9876543210.jpg"});
}

TEST_F(ExportTest, TextItemWritesItsFileAndSavingAgainRewritesIt) {
    ExportSource item;
    item.Key = "00000000000000000000000000000001";
    item.Text = "AB";
    item.Box = {0, 9, 120, 32};
    const QString want = work + "/00000000000000000000000000000001.txt";
    ExportResult r = ExportItem(item, frame, wf, hf, work);
    EXPECT_EQ(r.ImagePath, want);
    // 120 * 1.795 = 215.4 and 32 * 1.795 = 57.4 are expected as 216 and 58, so rounding the plain
    // products to the nearest integer would fail here.
    EXPECT_EQ(r.Figures, (ExportFigures{0, 0, 216, 58}));
    EXPECT_EQ(mc::test::readFile(want), QByteArray("\xEF\xBB\xBF\x41\x42\x0D\x0A"));
    // The same key gives the same file name. The new content is shorter, 3 bytes instead of 7, so
    // the old bytes must be cut off, not just overwritten from the start.
    item.Text = QString();
    r = ExportItem(item, frame, wf, hf, work);
    EXPECT_EQ(r.ImagePath, want);
    EXPECT_EQ(mc::test::readFile(want), QByteArray("\xEF\xBB\xBF"));
    EXPECT_EQ(workFiles().size(), 1);
}

TEST_F(ExportTest, FailuresAreReportedAndLeaveNoFile) {
    // A picture that cannot be read.
    const QString bad = dir.path() + "/broken.png";
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    ExportSource item;
    item.ImageShow = true;
    item.Key = "BAD00000000000000000000000000000";
    item.ImageSourcPath = bad;
    // The size differs from the old 10 x 10, so the export has to resize and therefore decode the
    // broken picture.
    item.Box = {10, 19, 60, 30};
    item.OldWidth = 10;
    item.OldHeight = 10;
    EXPECT_THROW(ExportItem(item, frame, wf, hf, work), ExportError);
    EXPECT_TRUE(workFiles().isEmpty());

    // A working folder whose parent does not exist is not made (one level only).
    ExportSource text;
    text.Key = "TXT00000000000000000000000000000";
    EXPECT_THROW(ExportItem(text, frame, wf, hf, dir.path() + "/missing/tmp"), ExportError);
    EXPECT_FALSE(QFileInfo(dir.path() + "/missing").exists());
}

TEST(ResizePicture, KeepsFlatColoursAndTransparency) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Left half opaque orange, right half fully transparent (its colour bits must not bleed).
    QImage src(64, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            src.setPixel(x, y, x < 32 ? qRgba(255, 128, 0, 255) : qRgba(0, 0, 255, 0));
    const QString in = dir.path() + "/in.png", out = dir.path() + "/out.png";
    ASSERT_TRUE(src.save(in));
    ResizePictureFile(in, out, 200, 77);
    const QImage img(out);
    ASSERT_EQ(img.size(), QSize(200, 77));
    ASSERT_TRUE(img.hasAlphaChannel());
    // Flat areas stay exactly as they were; the edge is soft but never turns blue.
    EXPECT_EQ(img.pixel(20, 40), qRgba(255, 128, 0, 255));
    EXPECT_EQ(qAlpha(img.pixel(180, 40)), 0);
    // The edge at x = 32 of 64 moves to 100 of 200, the middle of this range. Averaging colours
    // without regard to alpha would give about (128, 64, 128) there and fail both checks. Nearly
    // transparent pixels are skipped, as their colour hardly shows.
    for (int x = 90; x < 110; ++x) {
        const QRgb p = img.pixel(x, 40);
        if (qAlpha(p) > 8) {
            EXPECT_GT(qRed(p), 200) << x;
            EXPECT_LT(qBlue(p), 40) << x;
        }
    }
    // A zero width is reported as an error even though the source picture is readable.
    EXPECT_THROW(ResizePictureFile(in, out, 0, 10), ExportError);
}
