#pragma once
// The export step of the watermark editor, free of widgets: it turns an item's place on the
// canvas into source-frame pixels and leaves on disk what the conversion's filter graph reads
// (a UTF-8 text file for a text item, the user's picture or a resized PNG copy for a picture).

#include "WatermarkGeometry.h"
#include "WatermarkItem.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace mc::wm {

/// An export that could not be completed; what() is a message for the user (UTF-8).
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What the export step reads of one item.
struct ExportSource {
    bool ImageShow = false; ///< picture item (true) or text item
    QString Key;            ///< the item's key, names its files in the working folder
    QString ImageSourcPath; ///< the picture the user chose (picture items)
    QString Text;           ///< the text (text items)
    ItemBox Box;            ///< place and size on the canvas
    int OldWidth = 0;       ///< size right after the picture was loaded (picture items)
    int OldHeight = 0;
};

/// What the export step writes back into the item.
struct ExportResult {
    ExportFigures Figures;
    QString ImagePath;    ///< the file the filter graph reads
    bool Written = false; ///< whether a file was written for this item
};

/// Exports one item: computes its figures (see ComputeExportFigures), creates `workFolder` (one
/// level) when missing, and then
/// - picture item whose size is still the one it was loaded with: ImagePath is the user's own
///   picture and nothing is written;
/// - resized picture item: ImagePath is ExportFileName(...) and the picture is resized into it
///   at ImageW x ImageH;
/// - text item: ImagePath is ExportFileName(...) and the text is written there (TextFileBytes).
/// Files of the same name are replaced. Throws ExportError with a message for the user.
ExportResult ExportItem(const ExportSource& item, const LTRB& frameRect, double wFactor,
                        double hFactor, const QString& workFolder);

/// The name of an item's file in the working folder: folder, "/", key, then ".txt" for a text
/// item or the extension of the chosen picture (with its dot, letter case kept; none when the
/// picture's name has none).
QString ExportFileName(const QString& workFolder, const QString& key, bool imageShow,
                       const QString& imageSourcPath);

/// The bytes of a text watermark file: the UTF-8 byte-order mark, then every line of `text` in
/// UTF-8 followed by CR LF. Lines are split at CR LF, CR or LF; an empty text has no line and a
/// final line break does not start another line. Every "\" and "%" gets a "\" before it, so that
/// drawtext (which expands "%{...}" and reads "\" as an escape) draws exactly `text`; a text
/// without either is written unchanged.
QByteArray TextFileBytes(const QString& text);

/// Brings back the files of `item` (read from a preset, say) in `workFolder`, which the export
/// step left there and which went with the folder: a text item's text file, and a resized
/// picture item's copy (ImagePath other than SourcePath), resized again from SourcePath to
/// ImageW x ImageH. ImagePath is set to the file written; a picture used as chosen is left as
/// it is. Throws ExportError; ImagePath is then unchanged.
void RestoreItemFiles(WatermarkItem& item, const QString& workFolder);

/// Writes TextFileBytes(text) to `path`, replacing the file. Throws ExportError.
void WriteTextFile(const QString& path, const QString& text);

/// Reads the picture `source` (any format the program can load, without applying colour profiles
/// or orientation tags), resizes it with a bicubic filter (libswscale, each premultiplied RGBA
/// channel on its own) to exactly w x h and writes it to `target` as a 32-bit PNG with alpha,
/// whatever the extension of `target`. Throws ExportError; `target` is left untouched on failure.
void ResizePictureFile(const QString& source, const QString& target, int w, int h);

} // namespace mc::wm
