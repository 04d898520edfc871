#pragma once
// Draws the "进度" cells of the job list: a bar behind the percentage text, so the state of a
// long list reads at a glance. The bar's share (0..1) is the item's data under kFractionRole;
// cells without it are drawn as usual.

#include <QStyledItemDelegate>

namespace mc::app {

class ProgressItemDelegate : public QStyledItemDelegate {
public:
    static constexpr int kFractionRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace mc::app
