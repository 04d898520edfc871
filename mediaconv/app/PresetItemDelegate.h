#pragma once
// Draws the items of the preset combo's drop-down list: the name, and on the highlighted item
// the delete glyph at the right edge. Remembers where the glyph was drawn last so the window
// can tell a click on it from a plain choice.

#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

namespace mc::app {

class PresetItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    /// `glyph` and `deleteRect` belong to the window and outlive the delegate.
    PresetItemDelegate(const QPixmap* glyph, QRect* deleteRect, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QPixmap* m_glyph;
    QRect* m_deleteRect;
};

} // namespace mc::app
