/*
 * Keeps file paths in QListWidget items as their exact bytes under a private item role, with a
 * decoded form as the visible text and tooltip. Access by position treats a position outside the
 * list as no entry.
 */
#include "sourceentries.h"

#include <QListWidget>
#include <QStringDecoder>

#include <memory>

namespace sources {

namespace {
constexpr int pathRole = Qt::UserRole + 1;
}

QString displayPath(const QByteArray& path) {
    // Stateless decoders decode each array on its own. The GB18030 attempt is skipped when Qt
    // lacks that codec, and the UTF-8 text with replacement characters is the fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(path);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    if (gb.isValid()) {
        QString guess = gb.decode(path);
        if (!gb.hasError())
            return guess;
    }
    return text;
}

void appendPath(QListWidget* list, const QByteArray& path) {
    auto* item = new QListWidgetItem(displayPath(path)); // the list takes ownership below
    item->setData(pathRole, path);
    item->setToolTip(item->text());
    list->addItem(item);
}

QByteArray pathAt(const QListWidget* list, int position) {
    const QListWidgetItem* item = position >= 0 ? list->item(position) : nullptr;
    return item ? item->data(pathRole).toByteArray() : QByteArray();
}

void removeAt(QListWidget* list, int position) {
    if (position < 0 || position >= list->count())
        return;
    // takeItem hands the item over to the caller.
    std::unique_ptr<QListWidgetItem> taken(list->takeItem(position));
}

int selectedPosition(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

// A position outside the list, -1 included, clears the selection instead of selecting anything.
void selectPosition(QListWidget* list, int position) {
    if (position < 0 || position >= list->count()) {
        list->clearSelection();
        return;
    }
    list->setCurrentRow(position, QItemSelectionModel::ClearAndSelect);
}

} // namespace sources
