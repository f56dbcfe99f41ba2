/*
 * Repaints selected list entries so that an entry's own foreground brush replaces the selection's
 * text colour, and reports each entry as 1 pixel wide at the style's height.
 */
#include "markeddelegate.h"

namespace ui {

void MarkedEntryDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant own = index.data(Qt::ForegroundRole);
    if ((option->state & QStyle::State_Selected) && own.canConvert<QBrush>())
        option->palette.setBrush(QPalette::HighlightedText, qvariant_cast<QBrush>(own));
}

QSize MarkedEntryDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // The width of 1 keeps long paths from widening the list; the style's own height is kept.
    return QSize(1, QStyledItemDelegate::sizeHint(option, index).height());
}

} // namespace ui
