/*
 * Keeps a picture in an off-screen image, copies it to the widget on each paint and turns left
 * clicks into a signal.
 */
#include "PreviewImage.h"

#include <QMouseEvent>
#include <QPainter>

namespace mc {

PreviewImage::PreviewImage(const QString& objectName, QSize size, QWidget* parent)
    : QWidget(parent), m_canvas(size, QImage::Format_RGB32) {
    setObjectName(objectName);
    setFixedSize(size);
    m_canvas.fill(palette().color(QPalette::Window));
    setCursor(Qt::PointingHandCursor);
}

void PreviewImage::AllowGrowth() {
    setMinimumSize(size());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PreviewImage::resizeEvent(QResizeEvent*) {
    // An event without a change of size must not wipe what the owner has already drawn.
    if (m_canvas.size() == size())
        return;
    m_canvas = QImage(size(), QImage::Format_RGB32);
    m_canvas.fill(palette().color(QPalette::Window));
    emit resized();
}

void PreviewImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_canvas);
}

void PreviewImage::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the picture before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace mc
