/*
 * Keeps file paths as raw bytes in a flat list model, with one decoded text per entry, behind a
 * list view. Failure marks are stored at once, and while they are held their dataChanged signals
 * merge into one row span per release. PathList forwards its calls to the model by position.
 * During frequent selection, single-shot timers either release the held marks or scroll to the
 * current entry, at most once per interval.
 */
#include "pathlist.h"

#include <algorithm>

#include <QColor>
#include <QStringDecoder>

namespace ui {

// Stateless decoders decode the bytes as a whole. The UTF-8 result is the final fallback, so
// undecodable bytes show as replacement characters. If GB18030 is unavailable, gb is invalid and
// that step is skipped.
QString displayPath(const QByteArray& path) {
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

int PathListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so only the invisible root has rows.
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant PathListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    const Entry& entry = entries_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return entry.shown;
    case Qt::ToolTipRole:
        // The whole path, which the list may show shortened; a failure's reason instead.
        return entry.failed ? (entry.reason.isEmpty() ? QStringLiteral("转换失败") : entry.reason)
                            : entry.shown;
    case Qt::AccessibleDescriptionRole:
        return entry.failed ? QVariant(entry.reason) : QVariant();
    case Qt::ForegroundRole:
        return entry.failed ? QVariant(QColor(Qt::red)) : QVariant();
    case pathRole:
        return entry.path;
    default:
        return {};
    }
}

void PathListModel::append(const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    const int first = int(entries_.size());
    // With 3 entries and 2 new paths, rows 3 to 4 are announced before the entries exist.
    // endInsertRows then makes them visible to the views.
    beginInsertRows(QModelIndex(), first, first + int(paths.size()) - 1);
    for (const std::string& path : paths) {
        QByteArray bytes(path.data(), qsizetype(path.size()));
        QString shown = displayPath(bytes);
        entries_.push_back({std::move(bytes), std::move(shown), {}, false});
    }
    endInsertRows();
}

void PathListModel::removeRows(int first, int count) {
    // A range that reaches past the end is rejected whole, not trimmed.
    if (first < 0 || count <= 0 || first + count > int(entries_.size()))
        return;
    announceHeldMarks(); // while the rows they name are still there
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    const auto begin = entries_.begin() + first;
    entries_.erase(begin, begin + count);
    endRemoveRows();
}

void PathListModel::markFailed(int row, const QString& reason) {
    if (row < 0 || row >= int(entries_.size()))
        return;
    Entry& entry = entries_[std::size_t(row)];
    entry.failed = true;
    entry.reason = reason;
    // While marks are held, this only widens the span to announce. For example, marks at row 7 and
    // then row 3 leave heldFirst_ at 3 and heldLast_ at 7.
    if (marksHeld_) {
        heldFirst_ = heldFirst_ < 0 ? row : std::min(heldFirst_, row);
        heldLast_ = std::max(heldLast_, row);
        return;
    }
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::ForegroundRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void PathListModel::holdMarkChanges(bool held) {
    // A release announces the span first. Holding again while already held keeps the span until
    // the next release, removal or clearMarks.
    if (!held)
        announceHeldMarks();
    marksHeld_ = held;
}

void PathListModel::announceHeldMarks() {
    // The span is reset before the signal is emitted. A span whose start lies past the clamped end
    // is dropped.
    const int first = heldFirst_, last = std::min(heldLast_, int(entries_.size()) - 1);
    heldFirst_ = heldLast_ = -1;
    if (first < 0 || first > last)
        return;
    emit dataChanged(index(first), index(last),
                     {Qt::ForegroundRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void PathListModel::clearMarks() {
    // Held marks are announced first. Every failed entry is then reset, and one signal covers the
    // first to the last cleared row.
    announceHeldMarks();
    int first = -1, last = -1;
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        if (!entries_[row].failed)
            continue;
        entries_[row].failed = false;
        entries_[row].reason.clear();
        if (first < 0)
            first = int(row);
        last = int(row);
    }
    if (first >= 0)
        emit dataChanged(index(first), index(last),
                         {Qt::ForegroundRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

PathList::PathList(QWidget* parent) : QListView(parent), model_(this) {
    scrollLater_.setSingleShot(true);
    connect(&scrollLater_, &QTimer::timeout, this, [this] {
        if (currentIndex().isValid())
            scrollTo(currentIndex());
    });
    // Marks made during a run reach the view and assistive tools once a frame, as one change.
    announceMarks_.setSingleShot(true);
    connect(&announceMarks_, &QTimer::timeout, this, [this] {
        // Releasing and then holding again sends the frame's marks as one change. While selections
        // are still frequent, it also starts a fresh span.
        model_.holdMarkChanges(false);
        model_.holdMarkChanges(frequentSelection_);
    });
    setModel(&model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void PathList::append(const QByteArray& path) {
    model_.append({path.toStdString()});
}

void PathList::appendAll(const std::vector<std::string>& paths) {
    model_.append(paths);
}

QByteArray PathList::pathAt(int position) const {
    return position >= 0 && position < count() ? model_.pathAt(position) : QByteArray();
}

QString PathList::shownAt(int position) const {
    return model_.data(model_.index(position), Qt::DisplayRole).toString();
}

QString PathList::toolTipAt(int position) const {
    return model_.data(model_.index(position), Qt::ToolTipRole).toString();
}

void PathList::removeAt(int position) {
    model_.removeRows(position, 1);
}

void PathList::removeFrom(int first) {
    first = std::max(first, 0);
    // When first is at or past the end, the count is zero or negative, which removeRows ignores.
    model_.removeRows(first, count() - first);
}

int PathList::selectedPosition() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void PathList::selectPosition(int position) {
    if (position < 0 || position >= count()) {
        clearSelection();
        return;
    }
    // Outside a run, setting the current index with auto-scroll on scrolls to the entry at once.
    if (!frequentSelection_) {
        selectionModel()->setCurrentIndex(model_.index(position),
                                          QItemSelectionModel::ClearAndSelect);
        return;
    }
    setAutoScroll(false); // the view scrolls to the new current entry only when this is on
    selectionModel()->setCurrentIndex(model_.index(position), QItemSelectionModel::ClearAndSelect);
    setAutoScroll(true);
    // A running timer is not restarted, so a burst of selections produces one scroll per interval,
    // to whatever entry is current when it fires.
    if (!scrollLater_.isActive())
        scrollLater_.start();
}

void PathList::setFrequentSelection(bool on, int frameMs) {
    frequentSelection_ = on;
    scrollLater_.setInterval(frameMs);
    announceMarks_.setInterval(frameMs);
    // Turning this off releases the held marks at once, which leaves the announce timer with
    // nothing to do.
    model_.holdMarkChanges(on);
    if (!on)
        announceMarks_.stop();
    if (!on && scrollLater_.isActive()) {
        scrollLater_.stop();
        if (currentIndex().isValid())
            scrollTo(currentIndex());
    }
}

void PathList::markFailed(int position, const QString& reason) {
    model_.markFailed(position, reason);
    // The first mark of an interval starts the timer, and later marks join the same held span.
    if (frequentSelection_ && !announceMarks_.isActive())
        announceMarks_.start();
}

QString PathList::reasonAt(int position) const {
    return isFailed(position) ? model_.reasonAt(position) : QString();
}

bool PathList::isFailed(int position) const {
    return position >= 0 && position < count() && model_.isFailed(position);
}

QRect PathList::entryRect(int position) const {
    return visualRect(model_.index(position));
}

} // namespace ui
