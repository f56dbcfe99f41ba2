#pragma once

#include <QStyledItemDelegate>

namespace ui {

// Draws the entries of a list as the style does, except that an entry with a colour of its
// own (a failed conversion, in red) keeps that colour when it is selected, instead of taking
// the selection's text colour: the mark stays visible on the selected entry.
class MarkedEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace ui
