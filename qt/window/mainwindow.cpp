#include "mainwindow.h"

#include "clicklabel.h"
#include "droptarget.h"
#include "markeddelegate.h"
#include "nativeframe.h"
#include "pathellipsis.h"
#include "pathlist.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

// The resources live in a static library: register them before first use.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace ui {

namespace {

using controls::Control;
using controls::Flag;
using controls::Kind;

QFont songFont(int pixelHeight) {
    QFont font(songFace());
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

QString songFace() {
    static const QString face = QFontDatabase::families().contains(QStringLiteral("SimSun"))
                                    ? QStringLiteral("SimSun")
                                    : QStringLiteral("Noto Serif CJK SC");
    return face;
}

// Qt keeps a window's keyboard order in the order its widgets are made: each group comes with
// everything inside it, level by level, then the window's buttons and labels.
std::array<QObject*, controls::controlCount> MainWindow::createControls() {
    std::array<QObject*, controls::controlCount> objects{};
    objects[0] = this;
    const auto make = [&objects](const controls::ControlPlan& row) {
        auto* parent = static_cast<QWidget*>(objects[std::size_t(row.parent)]);
        const QString caption =
            QString::fromUtf8(row.caption.data(), qsizetype(row.caption.size()));
        QObject* object = nullptr;
        switch (row.kind) {
        case Kind::group:
            object = new QGroupBox(caption, parent); // each widget is owned by its parent
            break;
        case Kind::button:
        case Kind::startButton:
            object = new QPushButton(caption, parent);
            break;
        case Kind::label:
            object = new QLabel(caption, parent);
            break;
        case Kind::link:
            object = new ClickLabel(caption, parent);
            break;
        case Kind::check:
            object = new QCheckBox(caption, parent);
            break;
        case Kind::radio:
            object = new QRadioButton(caption, parent);
            break;
        case Kind::edit:
            object = new QLineEdit(parent);
            break;
        case Kind::list:
            object = new PathList(parent);
            break;
        case Kind::dropTarget:
            object = new DropTarget(parent); // no body on screen
            break;
        case Kind::window:
            return;
        }
        object->setObjectName(QString::fromUtf8(row.name.data(), qsizetype(row.name.size())));
        if (auto* widget = qobject_cast<QWidget*>(object))
            widget->setGeometry(row.place.left, row.place.top, row.place.width, row.place.height);
        objects[std::size_t(row.control)] = object;
    };
    const auto inside = [](Control control, Control group) {
        for (Control up = control; up != Control::主窗口;) {
            up = controls::planOf(up).parent;
            if (up == group)
                return true;
        }
        return false;
    };
    for (const controls::ControlPlan& group : controls::windowPlan) {
        if (group.parent != Control::主窗口 || group.kind != Kind::group)
            continue;
        make(group);
        for (const controls::ControlPlan& row : controls::windowPlan)
            if (inside(row.control, group.control))
                make(row);
    }
    for (const controls::ControlPlan& row : controls::windowPlan)
        if (row.parent == Control::主窗口 && row.kind != Kind::group)
            make(row);
    return objects;
}

template <class T> T* MainWindow::bound(Control control) const {
    auto* object = qobject_cast<T*>(objects_[std::size_t(control)]);
    if (!object)
        throw std::logic_error("a control of another kind than the plan's");
    return object;
}

QWidget* MainWindow::widget(Control control) const {
    return control == Control::拖放对象1 ? nullptr
                                         : static_cast<QWidget*>(objects_[std::size_t(control)]);
}

MainWindow::MainWindow() {
    initResources();
    const controls::ControlPlan& plan = controls::planOf(Control::主窗口);
    setObjectName(QString::fromUtf8(plan.name.data(), qsizetype(plan.name.size())));
    setWindowTitle(QString::fromUtf8(plan.caption.data(), qsizetype(plan.caption.size())));
    setWindowIcon(QIcon(QStringLiteral(":/vellotan/icon.png")));
    move(plan.place.left, plan.place.top);

    // Radio buttons of one parent are one group. Qt's automatic exclusivity would join every
    // radio button below the main group into one set (the convert-to buttons sit in a group
    // box inside it), where a click on the destination mode that is already on would turn it
    // off; explicit groups keep exactly one button on in each.
    std::map<Control, QButtonGroup*> radioGroups;
    for (const controls::ControlPlan& row : controls::windowPlan) {
        if (row.kind != Kind::radio)
            continue;
        QButtonGroup*& group = radioGroups[row.parent];
        if (!group)
            group = new QButtonGroup(this); // owned by the window
        group->addButton(bound<QRadioButton>(row.control));
    }

    // The start states and looks of the plan beyond each kind's defaults.
    for (const controls::ControlPlan& row : controls::windowPlan) {
        QWidget* w = row.kind == Kind::window ? nullptr : widget(row.control);
        if (!w)
            continue;
        if (row.flags & Flag::hidden)
            w->hide();
        if (row.flags & Flag::ticked)
            bound<QAbstractButton>(row.control)->setChecked(true);
        if (row.flags & Flag::readOnly)
            bound<QLineEdit>(row.control)->setReadOnly(true);
        if (row.flags & Flag::hand)
            w->setCursor(Qt::PointingHandCursor);
        if (row.flags & Flag::songFont19)
            w->setFont(songFont(19));
        if (row.flags & Flag::songFont20)
            w->setFont(songFont(20));
        if (row.flags & Flag::vertical)
            bound<QLabel>(row.control)->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        if (row.flags & Flag::status) {
            auto* label = bound<QLabel>(row.control);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setTextFormat(Qt::PlainText);
            // Owned by the label; the path of the source list's selected entry, whose status
            // the line shows after a selection.
            new PathEllipsis(label, [this] {
                const int selected = 列表框1->selectedPosition();
                return selected < 0 ? QString() : displayPath(列表框1->pathAt(selected));
            });
        }
        if (row.kind == Kind::link)
            bound<QLabel>(row.control)->setAlignment(Qt::AlignCenter);
    }

    // The source list takes entries by the thousand from imports. Qt lays the whole list out
    // again after every insertion, measuring each entry's text unless told that all entries
    // have one size; then it lays out in batches between events, so a long list does not hold
    // up the window. A path too long for the list keeps its start and its file name; the whole
    // path is in the tooltip and on the status line.
    列表框1->setUniformItemSizes(true);
    列表框1->setLayoutMode(QListView::Batched);
    // Each entry is as wide as the list and a long path loses the middle, never the file name:
    // two entries of one deep folder still read differently, and there is nothing to scroll
    // sideways to.
    列表框1->setTextElideMode(Qt::ElideMiddle);
    列表框1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A failed entry's red stays when it is selected.
    列表框1->setItemDelegate(new MarkedEntryDelegate(列表框1)); // owned by the list

    // Every control is announced by its own name, or where the plan gives none by what it shows
    // (Qt then reads the caption or the label's text as the name, and announces each new one as
    // a change of name: the status line and the Start button). Tab goes through the controls in
    // the plan's order, as they read on screen. Only the button that is on of a group of radio
    // buttons is a stop of the Tab key; the arrow keys move within the group.
    for (const controls::ControlPlan& row : controls::windowPlan) {
        QWidget* w = row.kind == Kind::window ? this : widget(row.control);
        if (w && !row.accessibleName.empty())
            w->setAccessibleName(
                QString::fromUtf8(row.accessibleName.data(), qsizetype(row.accessibleName.size())));
    }
    std::vector<const controls::ControlPlan*> stops;
    for (const controls::ControlPlan& row : controls::windowPlan)
        if (row.tabOrder != 0)
            stops.push_back(&row);
    std::sort(stops.begin(), stops.end(),
              [](const auto* a, const auto* b) { return a->tabOrder < b->tabOrder; });
    for (std::size_t i = 1; i < stops.size(); ++i)
        setTabOrder(widget(stops[i - 1]->control), widget(stops[i]->control));
    for (const auto& [parent, group] : radioGroups) {
        const auto stopAtTheOneOn = [group = group] {
            for (QAbstractButton* button : group->buttons())
                button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        };
        stopAtTheOneOn();
        connect(group, &QButtonGroup::buttonToggled, this, stopAtTheOneOn);
    }
    widget(controls::firstFocus())->setFocus(Qt::OtherFocusReason);

    // Keys that the plan makes a control's click (Return on a push button or link, Escape in
    // the import panel, Return in its folder box, Delete in the source list) are taken before
    // the control that has the focus sees them, so they reach the same handlers as the mouse.
    // A group that holds the keyboard does so whenever it is shown, whoever shows it.
    for (const controls::ControlPlan& row : controls::windowPlan) {
        if (row.kind == Kind::window || row.kind == Kind::dropTarget)
            continue;
        widget(row.control)->installEventFilter(this);
    }

    applyOuterSize();
}

void MainWindow::setOuterSize(int width, int height) {
    outer_ = QSize(width, height);
    applyOuterSize();
}

void MainWindow::applyOuterSize() {
    const QWindow* handle = windowHandle();
    frameApplied_ = handle ? handle->frameMargins() : QMargins();
    QSize inner(outer_.width() - frameApplied_.left() - frameApplied_.right(),
                outer_.height() - frameApplied_.top() - frameApplied_.bottom());
    // With a scale factor the frame is still drawn in the screen's pixels: it is taken off the
    // outer size there, and the rest converted back once, not side by side after rounding.
    if (const auto native = handle ? nativeFrameMargins(*handle) : std::nullopt) {
        const qreal scale = handle->devicePixelRatio();
        inner = QSize(qRound((outer_.width() * scale - native->left() - native->right()) / scale),
                      qRound((outer_.height() * scale - native->top() - native->bottom()) / scale));
    }
    // A fixed size: every control has a fixed place, so there is nothing to gain from
    // resizing by hand.
    setFixedSize(inner.expandedTo(QSize(1, 1)));
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
    case QEvent::PlatformSurface:
        // The window manager reports its frame only after the window is mapped.
        if (const QWindow* handle = windowHandle();
            handle && handle->frameMargins() != frameApplied_)
            applyOuterSize();
        break;
    default:
        break;
    }
    return handled;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (clickByKey(watched, *static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        for (const controls::ControlPlan& row : controls::windowPlan) {
            if (!(row.flags & Flag::holdsKeyboard) || widget(row.control) != watched)
                continue;
            if (event->type() == QEvent::ShowToParent)
                holdKeyboardIn(widget(row.control));
            else
                releaseKeyboardFrom(widget(row.control));
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::clickByKey(QObject* watched, const QKeyEvent& key) {
    controls::Key pressed = controls::Key::none;
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (key.key()) {
        case Qt::Key_Escape:
            pressed = controls::Key::escape;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pressed = controls::Key::enter;
            break;
        case Qt::Key_Delete:
            pressed = controls::Key::del;
            break;
        default:
            break;
        }
    }
    if (pressed == controls::Key::none)
        return false;
    const auto found = std::find(objects_.begin() + 1, objects_.end(), watched);
    if (found == objects_.end())
        return false;
    const Control target = controls::keyTarget(pressed, Control(int(found - objects_.begin())));
    if (target == Control::主窗口)
        return false;
    // A key held down clicks once.
    QWidget* clicked = widget(target);
    if (!key.isAutoRepeat() && clicked->isVisible() && clicked->isEnabled()) {
        if (auto* button = qobject_cast<QAbstractButton*>(clicked))
            button->click();
        else if (auto* link = qobject_cast<ClickLabel*>(clicked))
            link->click();
    }
    return true;
}

namespace {

bool takesFocusNow(const QWidget* widget) {
    return widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
           widget->isVisible();
}

} // namespace

void MainWindow::holdKeyboardIn(QWidget* holder) {
    if (!heldFocusPolicies_.empty())
        return;
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget == holder || holder->isAncestorOf(widget) ||
            widget->focusPolicy() == Qt::NoFocus)
            continue;
        heldFocusPolicies_.emplace_back(widget, widget->focusPolicy());
        widget->setFocusPolicy(Qt::NoFocus);
    }
    // The control that had the focus (often the Import button just pressed) would still take
    // the keys: the focus goes to the group's first control instead.
    focusBeforeHold_ = focusWidget();
    if (focusBeforeHold_ && holder->isAncestorOf(focusBeforeHold_))
        return;
    for (QWidget* next = holder->nextInFocusChain(); next != holder;
         next = next->nextInFocusChain()) {
        if (holder->isAncestorOf(next) && takesFocusNow(next)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    if (focusBeforeHold_)
        focusBeforeHold_->clearFocus();
}

void MainWindow::releaseKeyboardFrom(QWidget* holder) {
    for (const auto& [widget, policy] : heldFocusPolicies_)
        if (widget)
            widget->setFocusPolicy(policy);
    heldFocusPolicies_.clear();
    // The focus returns to where it was before the group was shown, unless it has found a
    // place of its own outside the group.
    const QWidget* focus = focusWidget();
    if ((!focus || holder->isAncestorOf(focus) || !focus->isVisible()) &&
        takesFocusNow(focusBeforeHold_))
        focusBeforeHold_->setFocus(Qt::OtherFocusReason);
    focusBeforeHold_ = nullptr;
}

} // namespace ui
