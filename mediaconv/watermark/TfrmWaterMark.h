#pragma once
// The watermark editor: a modal dialog in which the user places text and picture watermarks on
// one frame of the source video, drags and resizes them, edits text and font, deletes items and
// saves. Saving exports every item (source-frame pixels, text files, resized pictures) for the
// conversion's filter graph. The editor keeps its items between showings; the option dialog
// creates it once and reads WaterList (or WaterItems) after each showing.

#include "ShownFrame.h"
#include "WatermarkGeometry.h"
#include "WatermarkItem.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TTransparentPanel;

namespace Ui {
class TfrmWaterMark;
}

class TfrmWaterMark : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWaterMark(QWidget* AOwner = nullptr);
    ~TfrmWaterMark() override;

    /// Shows the editor modally over `frame` (the preview frame, at its decoded size) with the
    /// caption "<width>x<height> @ <timeText>". Sets Bitmap (a copy of `frame`), SourceImageW and
    /// SourceImageH first. Returns true when the user saved ("保存水印"), false when the window was
    /// closed; the items stay in WaterList either way. Does nothing and returns false for an empty
    /// frame.
    bool Edit(const QImage& frame, const QString& timeText);
    /// The same, over `frame` as the output shows it (ShownFrame): its display shape, flips and
    /// rotation. Items are placed on that frame; the caption and SourceImageW/H keep the decoded
    /// size.
    bool Edit(const QImage& frame, const QString& timeText, const mc::wm::FrameShape& shape);

    /// Replaces the items with `items` (as a preset keeps them, their files restored): they are
    /// put on the canvas, at their place on the frame they were placed on, at the next showing,
    /// and count as saved. Items whose picture cannot be read are not put on the canvas.
    void SetWaterItems(const std::vector<mc::WatermarkItem>& items);

    /// The frame to draw on; set before showing.
    const QImage& Bitmap() const { return FBitmap; }
    void SetBitmap(const QImage& bitmap) { FBitmap = bitmap; }
    int SourceImageW() const { return FSourceImageW; }
    void SetSourceImageW(int w) { FSourceImageW = w; }
    int SourceImageH() const { return FSourceImageH; }
    void SetSourceImageH(int h) { FSourceImageH = h; }

    /// Every item in the order of addition (the list does not own them; the canvas does).
    const QList<TTransparentPanel*>& WaterList() const { return FWaterList; }
    /// WaterList as plain records for the argument builder, in source pixels: each item as it
    /// was at its last export. Items never exported (added and then closed without a save) are
    /// left out, and an item changed since its export keeps the exported record, whose files the
    /// export left on disk; so the list never names a file that is missing or out of date.
    std::vector<mc::WatermarkItem> WaterItems() const;

    /// The selected item, or nullptr.
    TTransparentPanel* ActivePanel() const { return FActivePanel; }
    /// Where the frame is drawn, in the canvas's (pnlPlay's) coordinates.
    const mc::wm::LTRB& FrameRect() const { return FRect; }
    double WFactor() const { return FWFactor; }
    double HFactor() const { return FHFactor; }
    float PreviewRate() const { return m_sRate; }

    /// The working folder the export writes into: the one set, else a private temporary folder
    /// of this editor (removed with it).
    QString WorkFolder() const;
    void SetWorkFolder(const QString& folder) { m_workFolder = folder; }

    /// The font dialog: starts from font and colour, returns true with them changed on OK.
    using FontChooser = std::function<bool(QWidget* parent, QFont& font, QColor& color)>;
    void SetFontChooser(FontChooser chooser) { m_fontChooser = std::move(chooser); }

    /// The export step for one item: positions and size in source pixels, its text file or
    /// resized picture in the working folder, ImagePath; the item's record in WaterItems. Throws
    /// mc::wm::ExportError (the item's record then stays as it was).
    void ExportItem(TTransparentPanel* item);

    /// Whether items were added, deleted, moved, resized or edited since the last save.
    bool HasUnsavedChanges() const;
    /// What closing with unsaved changes asks ("保存" / "不保存" / "取消"); tests replace it.
    enum class SaveAnswer { Save, Discard, Cancel };
    using SaveQuestionFn = std::function<SaveAnswer(QWidget* parent)>;
    static SaveQuestionFn& SaveQuestion();

public slots:
    /// Closing without "保存水印": with unsaved changes asks first; "保存" saves and closes with
    /// the result OK, "不保存" closes, "取消" keeps the editor open.
    void reject() override;
    void btnAddFontClick();
    void btnAddImageClick();
    void btnDelClick();
    void chklstFileClick();
    void edtWaterChange(const QString& text);
    void btnFontClick();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    bool CalcPreviewRate();
    void PanelClick(TTransparentPanel* item);
    void ShowItemFont(TTransparentPanel* item);
    void PlaceRestoredItems();
    void AppendItem(TTransparentPanel* item, const QString& line);
    void RemoveAllItems();
    static void DrawFitted(QPainter& canvas, const QRect& clip, const QImage& picture);

    TTransparentPanel* FActivePanel = nullptr;
    int FSourceImageW = 0;
    int FSourceImageH = 0;
    QList<TTransparentPanel*> FWaterList;
    QImage FBitmap;
    mc::wm::LTRB FRect;
    float m_sRate = 1.0f;
    double FWFactor = 1.0;
    double FHFactor = 1.0;

    // The controls, made from TfrmWaterMark.ui.
    std::unique_ptr<Ui::TfrmWaterMark> ui;

    QString m_workFolder;
    mutable std::unique_ptr<QTemporaryDir> m_ownWorkFolder;
    FontChooser m_fontChooser;
    // Each item's record as its last export left it, by key.
    std::map<QString, mc::WatermarkItem> m_exported;
    // Items handed over by SetWaterItems, put on the canvas at the next showing.
    std::vector<mc::WatermarkItem> m_restore;
    // Place, size and content of every item at the last save (EditState).
    QStringList m_savedState;
    QStringList EditState() const;
};
