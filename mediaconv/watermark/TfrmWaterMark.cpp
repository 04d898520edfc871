/*
 * Lets the user lay text and picture watermarks over one frame and turns them into records
 * measured in that frame's pixels. Edit stores the picture and runs the dialog; each show leads
 * through showEvent to FormShow, which fixes FRect and the scale factors before restored items are
 * placed by them. The canvas pnlPlay owns the item widgets, while FWaterList and the rows of
 * chklstFile must stay in step, because a row number serves as index into both. Handlers act on
 * FActivePanel. Saving fills m_exported by key and takes an EditState snapshot, against which
 * reject looks for unsaved changes.
 */
#include "TfrmWaterMark.h"
#include "ui_TfrmWaterMark.h"

#include "TTransparentPanel.h"
#include "TWaterFontDialog.h"
#include "WatermarkExport.h"
#include "WatermarkItem.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

using namespace mc::wm;

namespace {
const QColor kMoneyGreen(0xC0, 0xDC, 0xC0);
} // namespace

TfrmWaterMark::TfrmWaterMark(QWidget* AOwner)
    : QDialog(AOwner), ui(std::make_unique<Ui::TfrmWaterMark>()) {
    ui->setupUi(this);
    // The chooser is a replaceable function, so btnFontClick can run without the real dialog.
    m_fontChooser = &TWaterFontDialog::Choose;
    ui->btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // The frame takes no mouse input; the items above it do.
    ui->image2->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(ui->btnAddFont, &QPushButton::clicked, this, &TfrmWaterMark::btnAddFontClick);
    connect(ui->btnAddImage, &QPushButton::clicked, this, &TfrmWaterMark::btnAddImageClick);
    connect(ui->btnDel, &QPushButton::clicked, this, &TfrmWaterMark::btnDelClick);
    // Both signals are needed: a click on the row that is already current changes no row, yet must
    // select its item again after a canvas click chose another one.
    connect(ui->chklstFile, &QListWidget::itemClicked, this, &TfrmWaterMark::chklstFileClick);
    connect(ui->chklstFile, &QListWidget::currentRowChanged, this, &TfrmWaterMark::chklstFileClick);
    connect(ui->edtWater, &QLineEdit::textChanged, this, &TfrmWaterMark::edtWaterChange);
    connect(ui->btnFont, &QPushButton::clicked, this, &TfrmWaterMark::btnFontClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmWaterMark::btnOKClick);
}

TfrmWaterMark::~TfrmWaterMark() {
    // The canvas frees the items; the list only refers to them.
    FWaterList.clear();
    FActivePanel = nullptr;
}

// Const for callers, though the first call without a set folder creates the temporary one.
// Exported paths inside it stop being valid when the editor is destroyed, so a caller that needs
// the files longer has to set a folder first.
QString TfrmWaterMark::WorkFolder() const {
    if (!m_workFolder.isEmpty())
        return m_workFolder;
    if (!m_ownWorkFolder)
        m_ownWorkFolder = std::make_unique<QTemporaryDir>();
    return m_ownWorkFolder->path();
}

bool TfrmWaterMark::Edit(const QImage& frame, const QString& timeText) {
    return Edit(frame, timeText, mc::wm::FrameShape());
}

bool TfrmWaterMark::Edit(const QImage& frame, const QString& timeText,
                         const mc::wm::FrameShape& shape) {
    if (frame.isNull() || frame.width() == 0 || frame.height() == 0)
        return false;
    // The opener's preview may wrap pixels it reuses for the next decoded frame; the editor
    // keeps a picture of its own.
    const QImage shown = mc::wm::ShownFrame(frame, shape);
    // Equal pixel pointers mean that ShownFrame handed back the frame's own buffer, and only then
    // is a deep copy needed. constBits is used because bits would detach the image and spoil the
    // comparison.
    SetBitmap(shown.constBits() == frame.constBits() ? frame.copy() : shown);
    // These two keep the decoded size, while FBitmap may have another one after rotation or
    // reshaping. Placement and export work from FBitmap, not from these.
    SetSourceImageW(frame.width());
    SetSourceImageH(frame.height());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(
        QStringLiteral("%1x%2 @ %3").arg(frame.width()).arg(frame.height()).arg(timeText));
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
    return exec() == QDialog::Accepted;
}

// Handed-over items sit either in m_restore or, once placed, in FWaterList, so none is listed
// twice although m_exported knows them from the start.
std::vector<mc::WatermarkItem> TfrmWaterMark::WaterItems() const {
    // Items handed over and not yet put on the canvas come first: they were there before.
    std::vector<mc::WatermarkItem> items = m_restore;
    items.reserve(items.size() + size_t(FWaterList.size()));
    for (const TTransparentPanel* p : FWaterList) {
        const auto exported = m_exported.find(p->Key());
        if (exported != m_exported.end())
            items.push_back(exported->second);
    }
    return items;
}

void TfrmWaterMark::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Runs at every showing. The order matters: FRect and m_sRate must be up to date before
// PlaceRestoredItems, which positions and scales by them. That call empties m_restore, so a later
// showing does not add the same items again.
void TfrmWaterMark::FormShow() {
    const QSize canvas = ui->image2->size();
    const LTRB onPicture =
        FitRect({0, 0, FBitmap.width(), FBitmap.height()}, {0, 0, canvas.width(), canvas.height()});
    // Items live on pnlPlay, whose border puts the picture one pixel in.
    const QPoint at = ui->image2->pos();
    // Shifts the fitted rectangle from image2's coordinates to those of pnlPlay, the parent of the
    // items, so that item positions and FRect can be subtracted directly.
    FRect = {onPicture.Left + at.x(), onPicture.Top + at.y(), onPicture.Right + at.x(),
             onPicture.Bottom + at.y()};

    // The pixmap covers the whole canvas; white remains wherever the fitted picture does not
    // reach.
    QPixmap picture(canvas);
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&picture);
        DrawFitted(painter, QRect(QPoint(0, 0), canvas), FBitmap);
    }
    ui->image2->setPixmap(picture);

    // Frame pixels per canvas pixel, taken over the whole canvas and not over FRect: a 1920x1080
    // picture on a 640x480 canvas gives 3.0 and 2.25.
    FWFactor = double(FBitmap.width()) / double(canvas.width());
    FHFactor = double(FBitmap.height()) / double(canvas.height());
    CalcPreviewRate();
    PlaceRestoredItems();
}

// The records go into m_exported at once, so WaterItems can return them after placement without a
// new export. With equal keys the last record wins there.
void TfrmWaterMark::SetWaterItems(const std::vector<mc::WatermarkItem>& items) {
    RemoveAllItems();
    m_restore = items;
    for (const mc::WatermarkItem& item : items)
        m_exported[QString::fromStdString(item.Key)] = item;
    // A visible editor gets no further show event for this, so the items are placed right away;
    // otherwise FormShow does it.
    if (isVisible())
        PlaceRestoredItems();
}

// Each panel is deleted here, which also takes it off the canvas. The snapshot is then taken of an
// empty list, so an emptied editor counts as saved.
void TfrmWaterMark::RemoveAllItems() {
    for (TTransparentPanel* item : FWaterList)
        delete item;
    FWaterList.clear();
    ui->chklstFile->clear();
    m_exported.clear();
    m_restore.clear();
    FActivePanel = nullptr;
    m_savedState = EditState();
}

// Adds the panel and its row at the same index and makes the panel active; the caller has already
// configured and shown it.
void TfrmWaterMark::AppendItem(TTransparentPanel* item, const QString& line) {
    connect(item, &TTransparentPanel::onPanelImageClick, this, &TfrmWaterMark::PanelClick);
    FActivePanel = item;
    FWaterList.append(item);
    // Keeps a change of the current row from reaching chklstFileClick while the entry is being set
    // up.
    QSignalBlocker block(ui->chklstFile);
    auto* entry = new QListWidgetItem(line, ui->chklstFile);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
    entry->setToolTip(line);
}

// Reverses the export: frame pixels become canvas pixels. Without a picture or a usable FRect it
// returns with m_restore untouched, so the records wait for a later showing.
void TfrmWaterMark::PlaceRestoredItems() {
    if (m_restore.empty() || FBitmap.isNull() || FRect.Width() <= 0 || FRect.Height() <= 0)
        return;
    // The records leave m_restore before the first item is placed, because WaterItems lists
    // m_restore in addition to the canvas items.
    const std::vector<mc::WatermarkItem> records = std::move(m_restore);
    m_restore.clear();
    // Canvas pixels per pixel of the frame an item was placed on (the frame now shown when it
    // does not know its own).
    auto canvasScale = [this](int placed, int shown, int onCanvas) {
        // An item placed on a 1920 pixel wide frame, with FRect 640 wide, gets 640 / 1920 = 1/3;
        // its ImageLeft of 300 then lands 100 canvas pixels right of FRect.Left.
        return double(onCanvas) / double(placed > 0 ? placed : shown);
    };
    for (const mc::WatermarkItem& r : records) {
        const double sx = canvasScale(r.FrameW, FBitmap.width(), FRect.Width());
        const double sy = canvasScale(r.FrameH, FBitmap.height(), FRect.Height());
        const QString key = QString::fromStdString(r.Key);
        auto* item = new TTransparentPanel(ui->pnlPlay, r.ImageShow);
        item->SetKey(key);
        item->SetSourceRect(FRect);
        QString line;
        if (r.ImageShow) {
            item->m_sRate = m_sRate;
            // The source picture is preferred, since ImagePath may name a copy already resized by
            // an export, and scaling that again would lose detail.
            const QString picture =
                QString::fromStdString(r.SourcePath.empty() ? r.ImagePath : r.SourcePath);
            // An unreadable picture is dropped before AppendItem, so no list refers to the deleted
            // panel. Its record goes too, or it would linger in m_exported with no item.
            if (!item->AddImage(picture)) {
                delete item;
                m_exported.erase(key);
                continue;
            }
            // A record without a size keeps the one AddImage gave. The lower bound of 1 keeps a
            // small picture from rounding down to nothing on a small canvas.
            if (r.ImageW > 0 && r.ImageH > 0)
                item->resize(std::max(1, int(std::lround(r.ImageW * sx))),
                             std::max(1, int(std::lround(r.ImageH * sy))));
            line = item->ImageSourcPath();
        } else {
            QFont f = item->Font();
            if (!r.FontFamily.empty())
                f.setFamily(QString::fromStdString(r.FontFamily));
            // QFont accepts only point sizes above zero.
            f.setPointSize(std::max(1, r.FontSize));
            // The colour is packed with red in the lowest byte: 0x0000FF is pure red and 0xFF0000
            // pure blue, the reverse of QRgb's order.
            const uint32_t c = r.FontColor;
            item->SetFont(f, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
            item->SetText(QString::fromStdString(r.Text));
            // The list shows what a new text item shows.
            line = TTransparentPanel::tr("水印文字");
        }
        item->SetImagePath(QString::fromStdString(r.ImagePath));
        // The frame figures are put back as recorded, not worked out again from the rounded canvas
        // position, which could be a pixel or more off. The next export replaces them.
        item->SetImageLeft(r.ImageLeft);
        item->SetImageTop(r.ImageTop);
        item->SetImageW(r.ImageW);
        item->SetImageH(r.ImageH);
        item->move(FRect.Left + int(std::lround(r.ImageLeft * sx)),
                   FRect.Top + int(std::lround(r.ImageTop * sy)));
        item->show();
        AppendItem(item, line);
    }
    // AppendItem made each item active in turn; after restoring, none is selected. The snapshot
    // that follows makes the restored items count as saved.
    FActivePanel = nullptr;
    m_savedState = EditState();
}

void TfrmWaterMark::DrawFitted(QPainter& canvas, const QRect& clip, const QImage& picture) {
    // The product is taken in 64 bits so that a huge picture cannot overflow int; a null image
    // gives zero and is skipped too.
    if (qint64(picture.width()) * picture.height() == 0)
        return;
    // The far edges are built from left plus width because QRect::right() is one less: a 640 wide
    // rectangle at 0 reports 639, while the edge wanted here is 640.
    const LTRB r =
        FitRect({0, 0, picture.width(), picture.height()},
                {clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height()});
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), picture);
}

bool TfrmWaterMark::CalcPreviewRate() {
    return mc::wm::CalcPreviewRate(FBitmap.width(), FBitmap.height(), ui->pnlPlay->width(),
                                   ui->pnlPlay->height(), m_sRate);
}

void TfrmWaterMark::ShowItemFont(TTransparentPanel* item) {
    // The box keeps the dialog's own font, so that it stays readable for any size; it shows the
    // item's face and colour only.
    QFont boxFont = font();
    boxFont.setFamily(item->Font().family());
    boxFont.setBold(item->Font().bold());
    boxFont.setItalic(item->Font().italic());
    ui->edtWater->setFont(boxFont);
    QPalette pal = ui->edtWater->palette();
    // The box's text colour is also state: btnFontClick reads it back as the colour the font
    // dialog starts from.
    pal.setColor(QPalette::Text, item->FontColor());
    ui->edtWater->setPalette(pal);
}

void TfrmWaterMark::btnAddFontClick() {
    ui->btnAddFont->setEnabled(false);
    auto* item = new TTransparentPanel(ui->pnlPlay, false);
    item->SetSourceRect(FRect);
    item->move(FRect.Left, FRect.Top);
    item->show();
    connect(item, &TTransparentPanel::onPanelImageClick, this, &TfrmWaterMark::PanelClick);
    // Must precede the setText below. That call is not blocked, so edtWaterChange passes the text
    // on to the active panel, and with the old one still active it would overwrite that item's
    // text.
    FActivePanel = item;
    FWaterList.append(item);
    {
        QSignalBlocker block(ui->chklstFile);
        auto* line = new QListWidgetItem(item->Text(), ui->chklstFile);
        line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
        line->setCheckState(Qt::Unchecked);
    }
    ui->edtWater->setText(item->Text());
    ShowItemFont(item);
    ui->btnAddFont->setEnabled(true);
}

void TfrmWaterMark::btnAddImageClick() {
    ui->btnAddImage->setEnabled(false);
    auto* item = new TTransparentPanel(ui->pnlPlay, true);
    item->m_sRate = m_sRate;
    item->SetSourceRect(FRect);
    connect(item, &TTransparentPanel::onPanelImageClick, this, &TfrmWaterMark::PanelClick);
    item->move(FRect.Left + 100, FRect.Top + 100);
    item->AddImage();
    // An empty path means that no picture was taken. The panel is then deleted before any list or
    // FActivePanel has come to refer to it.
    if (!item->ImagePath().isEmpty()) {
        item->show();
        FActivePanel = item;
        FWaterList.append(item);
        QSignalBlocker block(ui->chklstFile);
        auto* line = new QListWidgetItem(item->ImagePath(), ui->chklstFile);
        line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
        line->setCheckState(Qt::Unchecked);
        line->setToolTip(item->ImagePath());
    } else {
        delete item;
    }
    ui->btnAddImage->setEnabled(true);
}

void TfrmWaterMark::PanelClick(TTransparentPanel* item) {
    FActivePanel = item;
    if (!item->ImageShow()) {
        ShowItemFont(item);
        // Filling the box is not an edit, so textChanged is held back and the text is not written
        // to the item again.
        QSignalBlocker block(ui->edtWater);
        ui->edtWater->setText(item->Text());
    }
}

// Serves clicks and row changes alike, and the current row can be -1, for instance in an emptied
// list; the range check comes before the row is used as an index.
void TfrmWaterMark::chklstFileClick() {
    const int row = ui->chklstFile->currentRow();
    if (ui->chklstFile->count() == 0 || row < 0 || row >= FWaterList.size())
        return;
    TTransparentPanel* item = FWaterList.at(row);
    FActivePanel = item;
    if (!item->ImageShow()) {
        ShowItemFont(item);
        QSignalBlocker block(ui->edtWater);
        ui->edtWater->setText(item->Text());
    }
}

void TfrmWaterMark::edtWaterChange(const QString& text) {
    if (FActivePanel && !FActivePanel->ImageShow())
        FActivePanel->SetText(text);
}

void TfrmWaterMark::btnFontClick() {
    QFont font = FActivePanel ? FActivePanel->Font() : ui->edtWater->font();
    QColor color = ui->edtWater->palette().color(QPalette::Text);
    // The chooser works on local copies, so cancelling leaves the item and the box as they were.
    if (!m_fontChooser || !m_fontChooser(this, font, color))
        return;
    if (!FActivePanel)
        return;
    FActivePanel->SetFont(font, color);
    ShowItemFont(FActivePanel);
    raise();
    activateWindow();
}

// Deletes the active item, which may have been chosen on the canvas, so its row is searched by key
// and not read from the list's current row.
void TfrmWaterMark::btnDelClick() {
    if (!FActivePanel)
        return;
    const QString key = FActivePanel->Key();
    for (int i = 0; i < FWaterList.size(); ++i) {
        TTransparentPanel* item = FWaterList.at(i);
        if (item->Key() != key)
            continue;
        FWaterList.removeAt(i);
        m_exported.erase(key);
        {
            // takeItem hands the entry to the caller, hence the delete. Unblocked, a change of the
            // current row could run chklstFileClick while FWaterList is already one shorter than
            // the list.
            QSignalBlocker block(ui->chklstFile);
            delete ui->chklstFile->takeItem(i);
        }
        delete item;
        break;
    }
    FActivePanel = nullptr;
}

void TfrmWaterMark::ExportItem(TTransparentPanel* item) {
    ExportSource src;
    src.ImageShow = item->ImageShow();
    src.Key = item->Key();
    src.ImageSourcPath = item->ImageSourcPath();
    src.Text = item->Text();
    src.Box = item->Box();
    src.OldWidth = item->OldWidth();
    src.OldHeight = item->OldHeight();
    // Everything that can fail while writing files happens in this call, before the item or its
    // record is changed. The qualified name is needed because the member function hides the free
    // one.
    const ExportResult r = mc::wm::ExportItem(src, FRect, FWFactor, FHFactor, WorkFolder());
    item->SetImageLeft(r.Figures.ImageLeft);
    item->SetImageTop(r.Figures.ImageTop);
    item->SetImageW(r.Figures.ImageW);
    item->SetImageH(r.Figures.ImageH);
    item->SetImagePath(r.ImagePath);
    mc::WatermarkItem record = item->ToWatermarkItem();
    // The conversion maps the item from this frame onto each output frame, and draws a text at
    // the pixel size and baseline the editor showed it with.
    record.FrameW = FBitmap.width();
    record.FrameH = FBitmap.height();
    if (!item->ImageShow()) {
        // The larger factor belongs to the side on which the picture fills the canvas, and so is
        // the true scale: with 3.0 and 2.25 the text is measured at 3.0.
        const double a = FHFactor > FWFactor ? FHFactor : FWFactor;
        const TextPlacement t = TextPlacementOf(item->Font(), item->logicalDpiY(), a);
        record.FontPixels = t.pixels;
        record.FontAscent = t.ascent;
    }
    m_exported[item->Key()] = record;
}

void TfrmWaterMark::btnOKClick() {
    for (TTransparentPanel* item : FWaterList) {
        try {
            ExportItem(item);
        } catch (const std::exception& e) {
            QMessageBox::critical(this, tr("保存水印"), QString::fromUtf8(e.what()));
            break;
        }
    }
    m_savedState = EditState();
    accept();
}

QStringList TfrmWaterMark::EditState() const {
    QStringList state;
    for (const TTransparentPanel* item : FWaterList) {
        const ItemBox b = item->Box();
        // A text item's size follows its text and font whenever it is painted; only a picture's
        // size is the user's.
        const bool picture = item->ImageShow();
        // The last arg call fills its four strings in one pass, so a watermark text that itself
        // contains "%1" is kept literally and not taken for a placeholder.
        state << QStringLiteral("%1 %2,%3 %4x%5 %6 %7 %8 %9")
                     .arg(item->Key())
                     .arg(b.Left)
                     .arg(b.Top)
                     .arg(picture ? b.Width : 0)
                     .arg(picture ? b.Height : 0)
                     .arg(item->Font().toString(), item->FontColor().name(), item->ImageSourcPath(),
                          item->Text());
    }
    return state;
}

// Compares states, not actions: an item moved away and back to the same pixel counts as unchanged.
bool TfrmWaterMark::HasUnsavedChanges() const {
    return EditState() != m_savedState;
}

// Returns a reference to one shared function, so an assignment through it changes the question for
// every editor.
TfrmWaterMark::SaveQuestionFn& TfrmWaterMark::SaveQuestion() {
    static SaveQuestionFn ask = [](QWidget* parent) {
        QMessageBox box(QMessageBox::Question, QObject::tr("水印"),
                        QObject::tr("水印有未保存的修改，是否保存？"), QMessageBox::NoButton,
                        parent);
        QPushButton* save = box.addButton(QObject::tr("保存"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QObject::tr("不保存"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QObject::tr("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        // Escape or closing the box counts as cancel, and so does any other outcome below, which
        // keeps the editor open.
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save)
            return SaveAnswer::Save;
        if (box.clickedButton() == discard)
            return SaveAnswer::Discard;
        return SaveAnswer::Cancel;
    };
    return ask;
}

void TfrmWaterMark::reject() {
    // Closing with the close box or Escape: moves and edits since the last save are not thrown
    // away without asking.
    if (isVisible() && HasUnsavedChanges()) {
        switch (SaveQuestion()(this)) {
        case SaveAnswer::Save:
            btnOKClick();
            // btnOKClick has closed the dialog through accept; going on to QDialog::reject would
            // turn the result into a rejection.
            return;
        case SaveAnswer::Cancel:
            // The dialog is still visible here, and QDialog then ignores the close event that led
            // to this call.
            return;
        case SaveAnswer::Discard:
            // The edited items stay on the canvas and the old snapshot stays in force, so they are
            // still unsaved at the next showing.
            break;
        }
    }
    QDialog::reject();
}
