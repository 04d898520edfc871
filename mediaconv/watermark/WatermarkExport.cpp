/*
 * Writes the files a watermark needs for the conversion: a text file for a text item, a rescaled
 * PNG for a picture whose size was changed. ExportItem computes the frame figures, makes sure the
 * folder exists, names the target by key and writes it; RestoreItemFiles makes the same files
 * again from a stored record. Both name files through ExportFileName, so one key leads to the same
 * path in the same folder. Failures in these steps are thrown as ExportError.
 */
#include "WatermarkExport.h"

#include "DrawTextFile.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace mc::wm {

namespace {

// The message is stored as UTF-8, and whoever shows what() has to decode it as such.
[[noreturn]] void fail(const QString& message) {
    throw ExportError(message.toStdString());
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

void ensureFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir())
        return;
    // Only the last level is created: the folder above it is the program's own.
    if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
        fail(QCoreApplication::translate("mc::wm::WatermarkExport", "无法创建工作文件夹“%1”。")
                 .arg(native(folder)));
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
// short write leaves an earlier file intact.
void saveBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(QCoreApplication::translate("mc::wm::WatermarkExport", "无法写入文件“%1”：%2")
                 .arg(native(path), file.errorString()));
}

// Frees the scaler on every way out, including the exceptions thrown between the planes.
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

} // namespace

QString ExportFileName(const QString& workFolder, const QString& key, bool imageShow,
                       const QString& imageSourcPath) {
    QString ext;
    if (!imageShow) {
        ext = QStringLiteral(".txt");
    } else {
        // The folder is cut off first, so that a dot in its name is not taken for the extension.
        // The last dot counts and case is kept: "logo.v2.PNG" with key K gives "K.PNG", and a name
        // without a dot gives plain "K".
        const QString name = QFileInfo(imageSourcPath).fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            ext = name.mid(dot);
    }
    return workFolder + QLatin1Char('/') + key + ext;
}

QByteArray TextFileBytes(const QString& text) {
    return QByteArray::fromStdString(mc::DrawTextFileBytes(text.toStdString()));
}

void WriteTextFile(const QString& path, const QString& text) {
    saveBytes(path, TextFileBytes(text));
}

void ResizePictureFile(const QString& source, const QString& target, int w, int h) {
    if (w <= 0 || h <= 0)
        fail(QCoreApplication::translate("mc::wm::WatermarkExport", "水印图片的尺寸 %1x%2 无效。")
                 .arg(w)
                 .arg(h));
    QImageReader reader(source);
    // Pixels are taken as stored, without applying an orientation noted in the file.
    reader.setAutoTransform(false);
    QImage picture = reader.read();
    if (picture.isNull())
        fail(QCoreApplication::translate("mc::wm::WatermarkExport", "无法读取图片“%1”：%2")
                 .arg(native(source), reader.errorString()));
    // Without a colour space there is no profile for the PNG writer to embed, and the channel
    // values pass through as plain numbers.
    picture.setColorSpace(QColorSpace());
    // This format has the bytes R, G, B, A in memory on every platform, which the 4 * x + c
    // indexing below relies on.
    picture = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);

    // Every channel is scaled as a grey plane of its own, so no colour conversion happens on the
    // way; premultiplied alpha keeps transparent pixels from bleeding into their neighbours.
    const int sw = picture.width(), sh = picture.height();
    std::unique_ptr<SwsContext, SwsDeleter> sws(sws_getContext(
        sw, sh, AV_PIX_FMT_GRAY8, w, h, AV_PIX_FMT_GRAY8,
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!sws)
        fail(QCoreApplication::translate("mc::wm::WatermarkExport", "无法缩放图片“%1”。")
                 .arg(native(source)));

    // Both factors are widened before multiplying, so large pictures do not overflow int. The
    // plane is packed without padding, which is why its stride is simply sw.
    std::vector<uint8_t> srcPlane(size_t(sw) * size_t(sh));
    std::vector<uint8_t> dstPlanes[4];
    // One context serves all four passes, as size and format are the same for each; plane 3 is
    // alpha.
    for (int c = 0; c < 4; ++c) {
        for (int y = 0; y < sh; ++y) {
            const uint8_t* line = picture.constScanLine(y);
            uint8_t* dst = srcPlane.data() + size_t(y) * size_t(sw);
            for (int x = 0; x < sw; ++x)
                dst[x] = line[4 * x + c];
        }
        dstPlanes[c].resize(size_t(w) * size_t(h));
        const uint8_t* srcData[4] = {srcPlane.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {sw, 0, 0, 0};
        uint8_t* dstData[4] = {dstPlanes[c].data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {w, 0, 0, 0};
        // sws_scale returns the number of rows it produced, so anything other than h means an
        // incomplete plane.
        if (sws_scale(sws.get(), srcData, srcStride, 0, sh, dstData, dstStride) != h)
            fail(QCoreApplication::translate("mc::wm::WatermarkExport", "无法缩放图片“%1”。")
                     .arg(native(source)));
    }

    QImage scaled(w, h, QImage::Format_RGBA8888_Premultiplied);
    // QImage signals a size it cannot allocate by being null, and scanLine must not be used then.
    if (scaled.isNull())
        fail(QCoreApplication::translate("mc::wm::WatermarkExport", "水印图片的尺寸 %1x%2 过大。")
                 .arg(w)
                 .arg(h));
    for (int y = 0; y < h; ++y) {
        uint8_t* line = scaled.scanLine(y);
        const size_t row = size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            // With alpha 100, a red value that overshot to 112 is cut to 100; left alone, it would
            // stand for more than full red once alpha is divided out.
            const uint8_t a = dstPlanes[3][row + x];
            // The bicubic kernel overshoots at sharp edges; a premultiplied colour may not
            // exceed its alpha.
            line[4 * x + 0] = std::min(dstPlanes[0][row + x], a);
            line[4 * x + 1] = std::min(dstPlanes[1][row + x], a);
            line[4 * x + 2] = std::min(dstPlanes[2][row + x], a);
            line[4 * x + 3] = a;
        }
    }
    // PNG stores colours not multiplied by alpha, so the premultiplication is undone before
    // writing.
    const QImage out = scaled.convertToFormat(QImage::Format_ARGB32);

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        fail(QCoreApplication::translate("mc::wm::WatermarkExport", "无法写入文件“%1”：%2")
                 .arg(native(target), file.errorString()));
    // The format has to be named: the writer sees only a device, and the target's extension comes
    // from the source, so even a ".jpg" target holds PNG data with its alpha.
    QImageWriter writer(&file, "png");
    if (!writer.write(out))
        fail(QCoreApplication::translate("mc::wm::WatermarkExport", "无法写入文件“%1”：%2")
                 .arg(native(target), writer.errorString()));
    // Only now does the new picture take the target's place; an exception before this point
    // discards the temporary file.
    if (!file.commit())
        fail(QCoreApplication::translate("mc::wm::WatermarkExport", "无法写入文件“%1”：%2")
                 .arg(native(target), file.errorString()));
}

ExportResult ExportItem(const ExportSource& item, const LTRB& frameRect, double wFactor,
                        double hFactor, const QString& workFolder) {
    ExportResult result;
    result.Figures = ComputeExportFigures(item.Box, frameRect, wFactor, hFactor);
    ensureFolder(workFolder);
    const QString target =
        ExportFileName(workFolder, item.Key, item.ImageShow, item.ImageSourcPath);
    if (item.ImageShow) {
        // A box still at its old size needs no scaling, so the result points to the source picture
        // itself. ImagePath is therefore not always a file in the working folder.
        if (item.OldWidth == item.Box.Width && item.OldHeight == item.Box.Height) {
            result.ImagePath = item.ImageSourcPath;
        } else {
            ResizePictureFile(item.ImageSourcPath, target, result.Figures.ImageW,
                              result.Figures.ImageH);
            result.ImagePath = target;
            result.Written = true;
        }
    } else {
        WriteTextFile(target, item.Text);
        result.ImagePath = target;
        result.Written = true;
    }
    return result;
}

void RestoreItemFiles(WatermarkItem& item, const QString& workFolder) {
    const QString key = QString::fromStdString(item.Key);
    if (!item.ImageShow) {
        ensureFolder(workFolder);
        const QString path = ExportFileName(workFolder, key, false, QString());
        // The text file is always written anew from the record, whatever ImagePath named before;
        // the path is stored only after the write succeeded.
        WriteTextFile(path, QString::fromStdString(item.Text));
        item.ImagePath = path.toStdString();
        return;
    }
    // Without a source there is nothing to scale from, and when both paths agree the picture was
    // used unscaled, so the record already names the right file.
    if (item.SourcePath.empty() || item.ImagePath == item.SourcePath)
        return;
    ensureFolder(workFolder);
    const QString source = QString::fromStdString(item.SourcePath);
    const QString path = ExportFileName(workFolder, key, true, source);
    // Scales to the recorded frame-pixel size; a record with a zero width or height makes this
    // throw and leaves its ImagePath unchanged.
    ResizePictureFile(source, path, item.ImageW, item.ImageH);
    item.ImagePath = path.toStdString();
}

} // namespace mc::wm
