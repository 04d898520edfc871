#pragma once
// One watermark placed on the editor's canvas: a text or a picture that the user drags and
// resizes over the preview frame. The frame stays visible under the item, which adds only its
// dashed outline and its text or picture. The item is also the record the export step reads.

#include "WatermarkGeometry.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace mc {
struct WatermarkItem;
}

class TTransparentPanel : public QWidget {
    Q_OBJECT
public:
    /// A text item ("水印文字", 24 point, red) or, with `AImageShow`, a picture item without a
    /// picture yet (see AddImage). Both start 168 x 88 at (10, 10) with a new key; `AOwner` is
    /// the parent and owner.
    TTransparentPanel(QWidget* AOwner, bool AImageShow);
    ~TTransparentPanel() override;

    /// A new key: 32 upper-case hexadecimal digits of a fresh GUID (shared with the preset store).
    static QString GencreateKey();

    /// Asks the user for a picture (ImageFileChooser) and loads it with AddImage(file). A picture
    /// that cannot be read is reported in a message box. False when nothing was loaded.
    bool AddImage();
    /// Loads `fileName` into a picture item: ImageSourcPath, the picture scaled by m_sRate as the
    /// item's size, OldWidth/OldHeight, and last ImagePath. False with `error` set when the file
    /// cannot be read as a picture; ImagePath then stays empty.
    bool AddImage(const QString& fileName, QString* error = nullptr);

    /// The dialog that lets the user choose a picture file; returns the file or an empty string.
    /// Replaceable so that tests and scripted use need no modal dialog.
    using FileChooser = std::function<QString(QWidget* parent)>;
    static FileChooser& ImageFileChooser();
    /// The file-dialog filter of the picture formats that both the editor and the conversion
    /// can read.
    static QString PictureFileFilter();

    int ImageTop() const { return FImageTop; }
    void SetImageTop(int v) { FImageTop = v; }
    int ImageLeft() const { return FImageLeft; }
    void SetImageLeft(int v) { FImageLeft = v; }
    int ImageW() const { return FImageW; }
    void SetImageW(int v) { FImageW = v; }
    int ImageH() const { return FImageH; }
    void SetImageH(int v) { FImageH = v; }
    const QString& ImagePath() const { return FImagePath; }
    void SetImagePath(const QString& v) { FImagePath = v; }
    bool ImageShow() const { return FImageShow; }
    const QString& Key() const { return FKey; }
    /// Gives the item the key it had before (an item brought back with a preset: its files in
    /// the working folder are named after it).
    void SetKey(const QString& key) { FKey = key; }
    const QString& ImageSourcPath() const { return FImageSourcPath; }
    const mc::wm::LTRB& SourceRect() const { return FSourceRect; }
    void SetSourceRect(const mc::wm::LTRB& r) { FSourceRect = r; }
    int OldHeight() const { return FOldHeight; }
    int OldWidth() const { return FOldWidth; }

    /// The caption: the text of a text item (empty for a picture item).
    const QString& Text() const { return m_text; }
    /// Sets the text; the size follows the text at the next paint.
    void SetText(const QString& text);
    /// The font (face, size in points, style) and its colour.
    QFont Font() const { return font(); }
    QColor FontColor() const { return m_fontColor; }
    void SetFont(const QFont& f, const QColor& color);

    /// Position and size on the canvas as one box.
    mc::wm::ItemBox Box() const;
    /// The item's data for the conversion's filter graph (meaningful after the export step).
    mc::WatermarkItem ToWatermarkItem() const;

    /// Picture items only: the picture, stretched over the whole item.
    QLabel* FImage = nullptr;
    /// Preview scale, canvas pixels per source pixel, for the size of a loaded picture.
    float m_sRate = 1.0f;

signals:
    /// A mouse button went down on the item or its picture.
    void onPanelImageClick(TTransparentPanel* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitToText();
    void KeepOnFrame();
    void SetBox(const mc::wm::ItemBox& box);

    int FImageTop = 0;
    int FImageLeft = 0;
    int FImageW = 0;
    int FImageH = 0;
    QString FImagePath;
    bool FImageShow = false;
    QString FKey;
    QString FImageSourcPath;
    mc::wm::LTRB FSourceRect;
    int FOldHeight = 0;
    int FOldWidth = 0;

    QString m_text;
    QColor m_fontColor = Qt::red;

    // The drag in progress: the zone grabbed, where the mouse went down and the box then.
    bool m_pressed = false;
    QPoint m_pressGlobal;
    QPoint m_pressLocal;
    mc::wm::ItemBox m_pressBox;
    bool m_dragging = false;
    mc::wm::DragZone m_dragZone = mc::wm::DragZone::None;
};
