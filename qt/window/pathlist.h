// A list box whose entries are file paths. A Linux path is a byte string that need not be
// valid UTF-8, so each entry keeps its exact bytes and shows a decoded form; every reader of
// the list uses the bytes. The entries live in a model of their own behind the view, so that a
// batch of entries arrives as one insertion: views, and assistive tools that mirror the list,
// take in a batch of thousands at once instead of one change per entry.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QListView>
#include <QString>
#include <QTimer>

#include <deque>
#include <string>
#include <vector>

namespace ui {

// How a path is shown: UTF-8 where it is valid, otherwise GB18030 (names from Chinese Windows
// archives), otherwise with replacement characters.
QString displayPath(const QByteArray& path);

class PathListModel : public QAbstractListModel {
public:
    static constexpr int pathRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(const std::vector<std::string>& paths);
    const QByteArray& pathAt(int row) const { return entries_[std::size_t(row)].path; }
    void removeRows(int first, int count);
    // A failed entry is shown in red, with the reason as its tooltip and as its description
    // for assistive tools.
    void markFailed(int row, const QString& reason);
    void clearMarks();
    bool isFailed(int row) const { return entries_[std::size_t(row)].failed; }
    const QString& reasonAt(int row) const { return entries_[std::size_t(row)].reason; }
    // While held, marks are taken at once but announced to the views (and through them to
    // assistive tools, which answer each announcement with questions of their own) together,
    // as one change of the rows between the first and the last marked, when released.
    void holdMarkChanges(bool held);

private:
    struct Entry {
        QByteArray path;
        QString shown;
        QString reason; // why it failed; empty while it has not
        bool failed = false;
    };
    void announceHeldMarks();

    std::deque<Entry> entries_;
    bool marksHeld_ = false;
    int heldFirst_ = -1, heldLast_ = -1; // the rows marked since the marks were held
};

class PathList : public QListView {
    Q_OBJECT
public:
    explicit PathList(QWidget* parent = nullptr);

    int count() const { return model_.rowCount(); }
    void append(const QByteArray& path);
    void appendAll(const std::vector<std::string>& paths);
    // The path of the entry at `position`, or an empty array for a position outside the list.
    QByteArray pathAt(int position) const;
    // What the entry at `position` shows, and its tooltip.
    QString shownAt(int position) const;
    QString toolTipAt(int position) const;
    // Removes the entry at `position`; a position outside the list (-1 included) removes
    // nothing.
    void removeAt(int position);
    // Removes the entries from `first` to the end.
    void removeFrom(int first);
    void clear() { removeFrom(0); }
    // The selected position, or -1 when no entry is selected. An entry that merely has the
    // focus frame (Qt's current entry after a removal, for instance) is not selected.
    int selectedPosition() const;
    // Selects the entry at `position` (-1 selects none) as the program does it: no
    // user-selection handler runs for it.
    void selectPosition(int position);
    // While a run selects entry after entry, the list scrolls to the selected entry at most
    // once every `frameMs` instead of at every selection: each scroll asks the display server
    // where the pointer is and waits for the answer, which would hold up every entry of a run.
    // Once off, the list is scrolled to the selected entry at once.
    void setFrequentSelection(bool on, int frameMs);
    void markFailed(int position, const QString& reason);
    void clearMarks() { model_.clearMarks(); }
    bool isFailed(int position) const;
    // Why the entry at `position` failed; empty for one that has not.
    QString reasonAt(int position) const;
    // Where the entry at `position` is drawn, in the viewport.
    QRect entryRect(int position) const;

    PathListModel& entries() { return model_; }

private:
    PathListModel model_;
    bool frequentSelection_ = false;
    QTimer scrollLater_;
    QTimer announceMarks_; // while selections are frequent: the marks of the frame so far
};

} // namespace ui
