/*
 * Maps each abstract control onto the Qt widget the main window gives for it. The widgets are
 * cached once at construction, and each call is dispatched by the widget's actual type: line
 * edits, buttons, labels and group boxes for texts, the path list for list calls. A control
 * without a widget, or a list call on a widget that is no PathList, throws std::invalid_argument.
 * Handlers are connected with the main window as context, and calls from worker threads go through
 * UiRequests onto the UI thread.
 */
#include "qtwindow.h"

#include "clicklabel.h"
#include "droptarget.h"
#include "folderedit.h"
#include "mainwindow.h"
#include "pathlist.h"
#include "repaintthrottle.h"
#include "userselection.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <stdexcept>

namespace ui {

using controls::Control;
using controls::Event;

namespace {

// The explicit length keeps every byte, NUL bytes and invalid UTF-8 included, so a path crosses
// unchanged.
QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string textOf(const QString& text) {
    return text.toStdString();
}

} // namespace

// Fills the table for every control from 0 to controlCount - 1; later calls read only this table,
// and requests are queued to the main window's thread.
QtWindow::QtWindow(MainWindow& window) : window_(window), requests_(&window) {
    for (int i = 0; i < controls::controlCount; ++i)
        widgets_[std::size_t(i)] = window.widget(Control(i));
}

QtWindow::~QtWindow() = default;

// A null entry means the control has no widget; callers pass the result through need or listOf to
// reject it.
QWidget* QtWindow::widget(Control control) const {
    return widgets_[std::size_t(control)];
}

namespace {

QWidget* need(QWidget* widget) {
    if (!widget)
        throw std::invalid_argument("a control without a body");
    return widget;
}

// A null widget also fails the cast, so it is reported as "not a list box" too.
PathList* listOf(QWidget* widget) {
    auto* list = dynamic_cast<PathList*>(widget);
    if (!list)
        throw std::invalid_argument("not a list box");
    return list;
}

} // namespace

// A line edit is checked first and reads through folderOf; every button kind shares
// QAbstractButton; anything else, such as the main window, answers with its window title.
controls::Text QtWindow::text(Control control) const {
    QWidget* w = need(widget(control));
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return folderOf(edit).toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return textOf(button->text());
    if (auto* label = qobject_cast<QLabel*>(w))
        return textOf(label->text());
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return textOf(group->title());
    return textOf(w->windowTitle());
}

void QtWindow::setText(Control control, const Text& text) {
    QWidget* w = need(widget(control));
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        setFolder(edit, bytesOf(text));
        return;
    }
    // A text may be a path, in whatever bytes the file system gave it.
    const QString shown = displayPath(bytesOf(text));
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(shown);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(shown);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(shown);
    else
        w->setWindowTitle(shown);
}

// A non-button that has a widget reads as unticked rather than throwing, and setTicked ignores it.
bool QtWindow::isTicked(Control control) const {
    const auto* button = qobject_cast<const QAbstractButton*>(need(widget(control)));
    return button && button->isChecked();
}

void QtWindow::setTicked(Control control, bool ticked) {
    if (auto* button = qobject_cast<QAbstractButton*>(need(widget(control))))
        button->setChecked(ticked);
}

bool QtWindow::isEnabled(Control control) const {
    return need(widget(control))->isEnabled();
}

void QtWindow::setEnabled(Control control, bool enabled) {
    need(widget(control))->setEnabled(enabled);
}

// For a child, isVisibleTo asks whether it would show were the window shown, so the answer does
// not change when the window first appears.
bool QtWindow::isVisible(Control control) const {
    QWidget* w = need(widget(control));
    return w == &window_ ? w->isVisible() : w->isVisibleTo(&window_);
}

void QtWindow::setVisible(Control control, bool visible) {
    QWidget* w = need(widget(control));
    if (visible) {
        // Shown, it lies above the controls it covers.
        w->raise();
        w->show();
    } else {
        w->hide();
    }
}

// Example: (255, 0, 0, 255) becomes "#ff0000"; with alpha 128 it becomes "#80ff0000", Qt's ARGB
// form. The new sheet replaces any sheet set on this widget before.
void QtWindow::setBackgroundColour(Control control, controls::Colour colour) {
    QWidget* w = need(widget(control));
    const QColor c(colour.red, colour.green, colour.blue, colour.alpha);
    const QString value = c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    // The rule names the widget itself, so its children keep their own colours; the widget
    // fills its whole area before it draws itself.
    w->setStyleSheet(QStringLiteral("#%1 { background-color: %2; }").arg(w->objectName(), value));
    w->setAutoFillBackground(true);
}

void QtWindow::setWindowSize(int width, int height) {
    window_.setOuterSize(width, height);
}

std::pair<int, int> QtWindow::windowSize() const {
    const QSize size = window_.outerSizeWanted();
    return {size.width(), size.height()};
}

// Every list call below goes through listOf, so each throws for a control that is not a path list
// and otherwise leaves position checks to PathList.
int QtWindow::count(Control list) const {
    return listOf(widget(list))->count();
}

controls::Text QtWindow::entry(Control list, int position) const {
    return listOf(widget(list))->pathAt(position).toStdString();
}

// The single entry is wrapped in a one-element vector so that both appends share
// PathList::appendAll.
void QtWindow::append(Control list, const Text& entry) {
    listOf(widget(list))->appendAll(std::vector<Text>{entry});
}

void QtWindow::appendAll(Control list, const std::vector<Text>& entries) {
    listOf(widget(list))->appendAll(entries);
}

void QtWindow::removeAt(Control list, int position) {
    listOf(widget(list))->removeAt(position);
}

void QtWindow::removeFrom(Control list, int first) {
    listOf(widget(list))->removeFrom(first);
}

int QtWindow::selection(Control list) const {
    return listOf(widget(list))->selectedPosition();
}

void QtWindow::select(Control list, int position) {
    listOf(widget(list))->selectPosition(position);
}

void QtWindow::markFailed(Control list, int position, const Text& reason) {
    listOf(widget(list))->markFailed(position, QString::fromStdString(reason));
}

// An unmarked position yields nullopt; a marked one yields its reason as UTF-8.
std::optional<controls::Text> QtWindow::failure(Control list, int position) const {
    const PathList* view = listOf(widget(list));
    if (!view->isFailed(position))
        return std::nullopt;
    return view->reasonAt(position).toStdString();
}

void QtWindow::clearMarks(Control list) {
    listOf(widget(list))->clearMarks();
}

void QtWindow::setFrequentChanges(Control list, bool on) {
    // One list at a time changes that often: the source list during a run.
    PathList* view = listOf(widget(list));
    if (on) {
        // Assigning a new throttle destroys any previous one, which draws what it held back and
        // removes its filter from the window.
        throttle_ = std::make_unique<RepaintThrottle>(view);
        // The list gets the frame length in milliseconds, for example 17 for a 60 Hz screen, since
        // 1000 / 60 rounds to 17.
        view->setFrequentSelection(true, throttle_->frameMs());
    } else {
        view->setFrequentSelection(false, 0);
        throttle_.reset(); // the list shows its final state from here on
    }
}

void QtWindow::registerDropTarget(Control list) {
    window_.拖放对象1->registerOn(listOf(widget(list)));
}

void QtWindow::switchOnDropTarget() {
    window_.拖放对象1->switchOn();
}

// Each case returns once the widget has the kind the event needs; a mismatch breaks out to the
// throw at the end. With the main window as context, a connection ends when the window is
// destroyed.
void QtWindow::connect(Control control, Event event, std::function<void()> handler) {
    QWidget* w = need(widget(control));
    switch (event) {
    case Event::clicked:
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // The lambda takes no arguments, so clicked's checked flag is dropped and the handler
            // stays void().
            QObject::connect(button, &QAbstractButton::clicked, &window_,
                             [handler = std::move(handler)] { handler(); });
            return;
        }
        break;
    case Event::entrySelected:
        if (auto* list = dynamic_cast<PathList*>(w)) {
            // Only a selection made by the user, with the mouse or the keyboard; the program's
            // own selections and Qt's moves after a removal do not count.
            onUserSelection(list, std::move(handler));
            return;
        }
        break;
    case Event::leftPressed:
    case Event::leftReleased:
        if (auto* label = qobject_cast<ClickLabel*>(w)) {
            QObject::connect(label,
                             event == Event::leftPressed ? &ClickLabel::leftPressed
                                                         : &ClickLabel::leftReleased,
                             &window_, std::move(handler));
            return;
        }
        break;
    }
    throw std::invalid_argument("no such event on this control");
}

void QtWindow::connectDrop(std::function<void(const std::vector<Text>&)> handler) {
    // Each dropped line is copied byte for byte into a std::string, so paths that are not UTF-8
    // reach the handler unchanged.
    QObject::connect(window_.拖放对象1, &DropTarget::filesDropped, &window_,
                     [handler = std::move(handler)](const QList<QByteArray>& lines) {
                         std::vector<Text> texts;
                         texts.reserve(std::size_t(lines.size()));
                         for (const QByteArray& line : lines)
                             texts.push_back(line.toStdString());
                         handler(texts);
                     });
}

// On the UI thread the operation runs at once; from a worker it is queued to the main window, and
// the worker blocks until it has run.
void QtWindow::request(const std::function<void()>& operation) const {
    requests_.call(operation);
}

} // namespace ui
