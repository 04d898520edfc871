/*
 * Paints a list cell in layers: the style draws the cell without its text, then a track, the
 * filled part and the centred text go on top. A cell whose fraction role holds no valid value is
 * left to the base class. Nothing is kept between cells; share, text and colours are read anew for
 * each paint.
 */
#include "ProgressItemDelegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace mc::app {

void ProgressItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QVariant share = index.data(kFractionRole);
    if (!share.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Background (and selection) first, then the bar, then the text over it.
    const QString text = opt.text;
    // The text was copied just before; left in opt, the style would draw it as well, under the
    // bar.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const double f = std::clamp(share.toDouble(), 0.0, 1.0);
    const QRect track = opt.rect.adjusted(2, 3, -2, -3);
    // The skin's colours; on a dark list (the dark variant of the skin) its dark counterparts.
    const bool dark = opt.palette.color(QPalette::Base).lightness() < 128;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(dark ? QColor(0x4f, 0x6f, 0x99) : QColor(0x8f, 0xb0, 0xd9));
    painter->setBrush(dark ? QColor(0x2b, 0x33, 0x3f) : QColor(0xf4, 0xf8, 0xfd));
    painter->drawRoundedRect(QRectF(track).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    if (f > 0) {
        // The filled width is the track's width times f: a 100 pixel track at 0.25 gives 25
        // pixels, of which 23 remain after the inset of one on each side.
        QRectF bar(track);
        bar.setWidth(track.width() * f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dark ? QColor(0x4c, 0x8a, 0x3c) : QColor(0x7d, 0xb8, 0x6a));
        painter->drawRoundedRect(bar.adjusted(1, 1, -1, -1), 2, 2);
    }
    painter->setPen(dark ? QColor(0xdf, 0xe6, 0xef) : QColor(0x1d, 0x2b, 0x3d));
    painter->drawText(track, Qt::AlignCenter, text);
    painter->restore();
}

} // namespace mc::app
