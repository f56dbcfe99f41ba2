#include "sourcelist.h"

#include "imagetypes.h"
#include "sourceentries.h"
#include "window/droptarget.h"
#include "window/mainwindow.h"
#include "window/status.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QMouseEvent>

#include <string_view>
#include <utility>

namespace sources {

void registerDropTarget(ui::MainWindow& window) {
    window.拖放对象1->registerOn(window.列表框1);
    window.拖放对象1->switchOn();
}

void dropFilter(ui::MainWindow& window, const QList<QByteArray>& lines) {
    for (const QByteArray& line : lines) {
        // No file name holds a NUL byte: the file system and the engine would end the path
        // there and act on another file than the one listed.
        if (line.isEmpty() || line.contains('\0'))
            continue;
        // The piece after the last dot of the whole path, folders included: a dot in a folder
        // name can supply it, and then it holds a "/" and matches nothing.
        const qsizetype dot = line.lastIndexOf('.');
        const QByteArray piece = dot < 0 ? line : line.mid(dot + 1);
        if (isDropExtension(std::string_view(piece.constData(), piece.size())))
            appendPath(window.列表框1, line);
    }
}

void removeSelectedSource(ui::MainWindow& window) {
    const int position = selectedPosition(window.列表框1);
    if (position < 0) {
        ui::showStatus(window, QStringLiteral("未选择待删除项！"));
        return;
    }
    removeAt(window.列表框1, position);
}

void clearSources(ui::MainWindow& window) {
    window.列表框1->clear();
}

void showSelectedSource(ui::MainWindow& window) {
    const int position = selectedPosition(window.列表框1);
    ui::showStatus(window, displayPath(pathAt(window.列表框1, position)));
}

namespace {

// Qt reports every change of a list's selection, whoever made it. A change counts as the
// user's when it happens while the list handles the user's own key or mouse input, so the
// watcher delivers each such event itself and compares the selection before and after.
class UserSelectionWatcher : public QObject {
public:
    UserSelectionWatcher(QListWidget* list, std::function<void()> handler)
        : QObject(list), list_(list), handler_(std::move(handler)) {
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (delivering_ || !isUserInput(watched, event))
            return false;
        const int before = selectedPosition(list_);
        const bool pressOnEntry = isLeftPressOnEntry(event);
        delivering_ = true;
        QCoreApplication::sendEvent(watched, event);
        delivering_ = false;
        // That delivery has already offered an event the list ignored to its parents; marked
        // as taken, it is not offered to them a second time.
        event->accept();
        const int after = selectedPosition(list_);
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
               list_->itemAt(mouse->position().toPoint()) != nullptr;
    }

    QListWidget* list_;
    std::function<void()> handler_;
    bool delivering_ = false;
};

} // namespace

void onUserSelection(QListWidget* list, std::function<void()> handler) {
    new UserSelectionWatcher(list, std::move(handler)); // owned by the list
}

} // namespace sources
