#include "userselection.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>

namespace ui {

namespace {

int selectedRow(const QAbstractItemView* list) {
    const QItemSelectionModel* selection = list->selectionModel();
    if (!selection)
        return -1;
    const QModelIndexList rows = selection->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// Qt reports every change of a list's selection, whoever made it. A change counts as the
// user's when it happens while the list handles the user's own key or mouse input, so the
// watcher delivers each such event itself and compares the selection before and after.
class UserSelectionWatcher : public QObject {
public:
    UserSelectionWatcher(QAbstractItemView* list, std::function<void()> handler)
        : QObject(list), list_(list), handler_(std::move(handler)) {
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (delivering_ || !isUserInput(watched, event))
            return false;
        const int before = selectedRow(list_);
        const bool pressOnEntry = isLeftPressOnEntry(event);
        delivering_ = true;
        QCoreApplication::sendEvent(watched, event);
        delivering_ = false;
        // That delivery has already offered an event the list ignored to its parents; marked
        // as taken, it is not offered to them a second time.
        event->accept();
        const int after = selectedRow(list_);
        if (after >= 0 && (after != before || pressOnEntry))
            handler_();
        return true;
    }

private:
    bool isUserInput(QObject* watched, QEvent* event) const {
        switch (event->type()) {
        case QEvent::KeyPress:
            return watched == list_;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return watched == list_->viewport();
        default:
            return false;
        }
    }

    bool isLeftPressOnEntry(QEvent* event) const {
        if (event->type() != QEvent::MouseButtonPress &&
            event->type() != QEvent::MouseButtonDblClick)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton &&
               list_->indexAt(mouse->position().toPoint()).isValid();
    }

    QAbstractItemView* list_;
    std::function<void()> handler_;
    bool delivering_ = false;
};

} // namespace

void onUserSelection(QAbstractItemView* list, std::function<void()> handler) {
    new UserSelectionWatcher(list, std::move(handler)); // owned by the list
}

} // namespace ui
