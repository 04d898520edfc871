/*
 * Shows one watermark, a text or a picture, as a child widget that the user drags and resizes over
 * the frame. A press records the mouse position and the item's box; each later move computes a new
 * box from that start, fits a text item to its text, and clamps the result to FSourceRect. The
 * clamping step also keeps FImageLeft and FImageTop, the position relative to the frame, in step
 * with the widget. ToWatermarkItem hands these stored values on as plain data.
 */
#include "TTransparentPanel.h"

#include "KeyGenerator.h"
#include "WatermarkItem.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

using namespace mc::wm;

namespace {

// Tests buttons(), the set of buttons held, because button() names none during a move. Equality
// makes a second held button fail the test, as do Shift, Ctrl and Alt.
bool leftButtonAlone(const QMouseEvent* e) {
    const Qt::KeyboardModifiers held =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    return e->buttons() == Qt::LeftButton && held == Qt::NoModifier;
}

} // namespace

// FImage exists only for picture items, so other methods test it before use. A text item starts at
// the same 168 by 88 but takes its text's extent at the first paint.
TTransparentPanel::TTransparentPanel(QWidget* AOwner, bool AImageShow)
    : QWidget(AOwner), FImageShow(AImageShow), FKey(GencreateKey()) {
    // Nothing of its own is painted under the outline, text or picture: the frame shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Without tracking, moves arrive only while a button is down, and the cursor could not show
    // the zone before a press.
    setMouseTracking(true);
    if (FImageShow) {
        FImage = new QLabel(this);
        FImage->setScaledContents(true);
        // The item itself handles the mouse over its picture, with the same zones.
        FImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        FImage->raise();
        resize(168, 88);
    } else {
        QFont f = font();
        f.setPointSize(24);
        QWidget::setFont(f);
        m_fontColor = Qt::red;
        m_text = tr("水印文字");
        resize(168, 88);
    }
    move(10, 10);
}

// Deleting a child widget by hand also takes it off the parent's child list, so QWidget does not
// delete it again.
TTransparentPanel::~TTransparentPanel() {
    delete FImage;
    FImage = nullptr;
}

QString TTransparentPanel::GencreateKey() {
    return QString::fromStdString(mc::GencreateKey());
}

// Returns a reference to the shared chooser, so assigning to it replaces the dialog for every
// item. An empty result means that nothing was chosen.
TTransparentPanel::FileChooser& TTransparentPanel::ImageFileChooser() {
    static FileChooser chooser = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, tr("选择水印图片"), QString(),
                                            PictureFileFilter());
    };
    return chooser;
}

QString TTransparentPanel::PictureFileFilter() {
    // Formats the editor can show and the conversion's picture source can read as well.
    static const struct {
        const char* format;
        const char* patterns;
    } known[] = {
        {"png", "*.png"}, {"jpeg", "*.jpg *.jpeg *.jpe"}, {"bmp", "*.bmp"},  {"gif", "*.gif"},
        {"ico", "*.ico"}, {"tiff", "*.tif *.tiff"},       {"webp", "*.webp"}};
    const QList<QByteArray> supported = QImageReader::supportedImageFormats();
    QStringList patterns;
    // Keeps the table's order and drops formats without a reader: with only png and gif supported,
    // the pattern list becomes "*.png *.gif".
    for (const auto& k : known) {
        if (supported.contains(QByteArray(k.format)))
            patterns << QString::fromLatin1(k.patterns);
    }
    return tr("图片文件 (%1);;所有文件 (*)").arg(patterns.join(QLatin1Char(' ')));
}

// False covers both a cancelled choice and a failed load, but only the failure shows a message.
bool TTransparentPanel::AddImage() {
    const QString file = ImageFileChooser()(this);
    if (file.isEmpty())
        return false;
    QString error;
    if (AddImage(file, &error))
        return true;
    QMessageBox::warning(parentWidget() ? parentWidget()->window() : nullptr, tr("水印图片"),
                         error);
    return false;
}

bool TTransparentPanel::AddImage(const QString& fileName, QString* error) {
    if (!FImageShow || !FImage) {
        if (error)
            *error = tr("文字水印不能加载图片。");
        return false;
    }
    FImageSourcPath = fileName;
    QImageReader reader(fileName);
    // An orientation tag in the file is not applied: a picture stored as 4000 by 3000 keeps that
    // width and height even if its tag asks for a quarter turn.
    reader.setAutoTransform(false);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        if (error)
            *error = tr("无法读取图片“%1”：%2")
                         .arg(QDir::toNativeSeparators(fileName), reader.errorString());
        return false;
    }
    // The label keeps the pixmap at full resolution and scales it when drawing, so enlarging the
    // item later loses no detail.
    FImage->setPixmap(QPixmap::fromImage(picture));
    int w = 0, h = 0;
    ScaledPictureSize(picture.width(), picture.height(), m_sRate, w, h);
    FImage->resize(w, h);
    resize(w, h);
    // Read back from the widget, since resize() is bounded by its minimum and maximum size.
    FOldWidth = width();
    FOldHeight = height();
    FImagePath = fileName;
    return true;
}

void TTransparentPanel::SetText(const QString& text) {
    m_text = text;
    update();
}

void TTransparentPanel::SetFont(const QFont& f, const QColor& color) {
    QWidget::setFont(f);
    m_fontColor = color;
    update();
}

ItemBox TTransparentPanel::Box() const {
    return {x(), y(), width(), height()};
}

// Position and size come from the stored FImage members, not from the widget's geometry. FrameW,
// FrameH, FontPixels and FontAscent stay 0, which means not known.
mc::WatermarkItem TTransparentPanel::ToWatermarkItem() const {
    mc::WatermarkItem item;
    item.ImageShow = FImageShow;
    item.ImagePath = FImagePath.toStdString();
    item.ImageLeft = FImageLeft;
    item.ImageTop = FImageTop;
    item.ImageW = FImageW;
    item.ImageH = FImageH;
    const QFont f = font();
    item.FontSize = f.pointSize() > 0 ? f.pointSize() : qRound(f.pointSizeF());
    const QColor c = m_fontColor.toRgb();
    // Red goes into the lowest byte: orange (255, 128, 0) gives 0x000080FF.
    item.FontColor = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
    item.Key = FKey.toStdString();
    item.Text = m_text.toStdString();
    item.FontFamily = f.family().toStdString();
    item.SourcePath = FImageSourcPath.toStdString();
    return item;
}

void TTransparentPanel::SetBox(const ItemBox& box) {
    setGeometry(box.Left, box.Top, box.Width, box.Height);
}

// Keeps the top left corner, so a text item cannot hold a size given by dragging. The comparison
// matters because paintEvent calls this: a resize causes another paint, which must then find
// nothing to change.
void TTransparentPanel::FitToText() {
    if (m_text.isEmpty())
        return;
    const QFontMetrics fm(font());
    const QSize extent(fm.horizontalAdvance(m_text), fm.height());
    if (size() != extent)
        resize(extent);
}

// Needs the final size, so callers run FitToText first. Only the position is corrected. With
// FSourceRect.Left at 40 and the item at x = 100, FImageLeft becomes 60.
void TTransparentPanel::KeepOnFrame() {
    const ItemBox clamped = ClampToSource(Box(), FSourceRect);
    if (clamped.Left != x() || clamped.Top != y())
        move(clamped.Left, clamped.Top);
    FImageLeft = x() - FSourceRect.Left;
    FImageTop = y() - FSourceRect.Top;
}

void TTransparentPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (FImage)
        FImage->setGeometry(rect());
}

void TTransparentPanel::paintEvent(QPaintEvent*) {
    // A text item always has the extent of its text.
    FitToText();
    QPainter p(this);
    // Read after FitToText, which may just have changed the size.
    const int w = width(), h = height();
    // A raised bevel one pixel wide, under the dashed outline.
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen covers one column and row more than the size given, so w - 1 and h - 1 end
    // on the last pixel inside.
    p.drawRect(0, 0, w - 1, h - 1);
    if (!m_text.isEmpty()) {
        p.setFont(font());
        p.setPen(m_fontColor);
        p.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
    }
}

void TTransparentPanel::mousePressEvent(QMouseEvent* event) {
    // No drag starts yet; that takes a move. A press with another button or a modifier leaves
    // m_pressed false but still emits the click signal.
    m_pressed = leftButtonAlone(event);
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressLocal = event->position().toPoint();
    m_pressBox = Box();
    emit onPanelImageClick(this);
}

void TTransparentPanel::mouseMoveEvent(QMouseEvent* event) {
    // Global coordinates are used because the item moves under the mouse, which would shift local
    // ones.
    const QPoint global = event->globalPosition().toPoint();
    if (m_dragging) {
        if (!leftButtonAlone(event)) {
            // Control falls through to the hover code, which starts no drag in this event. If only
            // a modifier interrupted the drag and is let go again, the next move resumes from the
            // original press box.
            m_dragging = false;
        } else {
            const QPoint d = global - m_pressGlobal;
            // The offset is always taken from the press: global x going 100, 130, 120 gives 30,
            // then 20, on the same box, so clamping errors do not add up.
            SetBox(DragBox(m_pressBox, m_dragZone, d.x(), d.y()));
            FitToText();
            KeepOnFrame();
            return;
        }
    }
    FitToText();
    const QPoint local = event->position().toPoint();
    const DragZone zone = DragZoneAt(local.x(), local.y(), width(), height(), kDragMargin);
    setCursor(ZoneCursor(zone));
    if (leftButtonAlone(event)) {
        // The item follows the mouse from where the button went down, in the zone grabbed there.
        if (!m_pressed) {
            // The button went down with a modifier held, so this move becomes the start and its
            // offset is zero.
            m_pressGlobal = global;
            m_pressLocal = local;
            m_pressBox = Box();
        }
        // Uses the press position, since the mouse may have left the grabbed zone before the first
        // move arrives.
        m_dragZone = DragZoneAt(m_pressLocal.x(), m_pressLocal.y(), m_pressBox.Width,
                                m_pressBox.Height, kDragMargin);
        if (m_dragZone != DragZone::None) {
            m_dragging = true;
            setCursor(ZoneCursor(m_dragZone));
            const QPoint d = global - m_pressGlobal;
            SetBox(DragBox(m_pressBox, m_dragZone, d.x(), d.y()));
            FitToText();
        }
    }
    // Runs on plain hovering too, so the stored position is refreshed even without a drag.
    KeepOnFrame();
}

void TTransparentPanel::mouseReleaseEvent(QMouseEvent* event) {
    // The last movement has been clamped already; releasing the button adds no correction.
    m_dragging = false;
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}
