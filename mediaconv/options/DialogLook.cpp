#include "DialogLook.h"

#include <QPalette>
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

} // namespace mc
