#pragma once

#include <QStyledItemDelegate>

namespace ui {

// Draws the entries of a list as the style does, except that an entry with a colour of its
// own (a failed conversion, in red) keeps that colour when it is selected, instead of taking
// the selection's text colour: the mark stays visible on the selected entry. An entry asks for
// no width of its own, so the list lays each one out as wide as it is and a path too long for
// it is elided as the list's elide mode says, instead of widening the list beyond its edge.
class MarkedEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace ui
