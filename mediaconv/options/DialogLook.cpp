#include "DialogLook.h"

#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace mc {

void GreyBackground(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    w->setPalette(p);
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

} // namespace mc
