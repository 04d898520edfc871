/*
 * Restyles single widgets through copies of their palettes, paints an icon and fits a window to
 * its contents. The colours are read once, at the call, so they are those of the palette in force
 * then.
 */
#include "DialogLook.h"

#include <QLayout>

#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace mc {

void GreyBackground(QWidget* box) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    box->setPalette(p);
}

void ToolTipColours(QWidget* box, const QWidget* greyedLike) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
    // Disabled (a copied video), it looks like the other disabled boxes.
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text})
        p.setColor(QPalette::Disabled, role, greyedLike->palette().color(QPalette::Disabled, role));
    box->setPalette(p);
}

QIcon AddIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(46, 139, 87));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 7, 9, 2));
    p.drawRect(QRectF(7, 3.5, 2, 9));
    return QIcon(pm);
}

void GrowToContents(QWidget* window) {
    // A pending layout change would leave the size hint out of date.
    if (QLayout* layout = window->layout())
        layout->activate();
    // The minimum never shrinks: 400 x 300 with a hint of 380 x 340 gives 400 x 340.
    const QSize needs = window->minimumSize().expandedTo(window->minimumSizeHint());
    if (needs != window->minimumSize()) {
        window->setMinimumSize(needs);
        window->resize(window->size().expandedTo(needs));
    }
}

} // namespace mc
