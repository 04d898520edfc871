/*
 * Paints one row of the preset list at a time and reports, through a rectangle shared with the
 * window, where the delete glyph was put. sizeHint makes the rows high enough for the glyph that
 * paint centres in them.
 */
#include "PresetItemDelegate.h"

#include <QApplication>
#include <QPainter>

namespace mc::app {

PresetItemDelegate::PresetItemDelegate(const QPixmap* glyph, QRect* deleteRect, QObject* parent)
    : QStyledItemDelegate(parent), m_glyph(glyph), m_deleteRect(deleteRect) {}

// cbbOptionDrawItem: background, the name 2 pixels from the left, and on the highlighted item
// of the open list the delete glyph at the right edge.
void PresetItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    painter->save();
    painter->fillRect(option.rect,
                      selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
    if (index.isValid() && index.row() >= 0) {
        painter->setPen(selected ? pal.color(QPalette::HighlightedText)
                                 : pal.color(QPalette::Text));
        painter->setFont(option.font);
        QRect textRect = option.rect.adjusted(2, 0, 0, 0);
        // Keeps the name clear of the glyph: in a row spanning x 0 to 199 with a 16 pixel glyph,
        // the text ends at 181 and the glyph starts at 184.
        if (selected && m_glyph)
            textRect.setRight(textRect.right() - m_glyph->width() - 2);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight,
                                                            textRect.width()));
    }
    if (selected && m_glyph && !m_glyph->isNull()) {
        const int gw = m_glyph->width();
        QRect r = option.rect;
        // QRect::right() is the last pixel inside, hence the + 1: 199 + 1 - 16 = 184, which leaves
        // exactly 16 pixels.
        r.setLeft(r.right() + 1 - gw);
        // The area takes the full row height, not just the glyph's. It is written only when a
        // glyph is drawn, so it keeps its last value after the highlight is gone.
        if (m_deleteRect)
            *m_deleteRect = r;
        const int top = r.top() + (r.height() - m_glyph->height()) / 2;
        painter->drawPixmap(r.left(), top, *m_glyph);
    }
    painter->restore();
}

QSize PresetItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Leaves 2 pixels above and below the glyph; without one the minimum is 16 + 4 = 20.
    const int minH = (m_glyph ? m_glyph->height() : 16) + 4;
    if (s.height() < minH)
        s.setHeight(minH);
    return s;
}

} // namespace mc::app
