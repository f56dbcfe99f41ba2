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
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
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
            new PathEllipsis(label); // owned by the label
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
    列表框1->setTextElideMode(Qt::ElideMiddle);
    // A failed entry's red stays when it is selected.
    列表框1->setItemDelegate(new MarkedEntryDelegate(列表框1)); // owned by the list

    // Every control is announced by its own name, and Tab goes through the controls in the
    // plan's order, as they read on screen. Only the button that is on of a group of radio
    // buttons is a stop of the Tab key; the arrow keys move within the group.
    for (const controls::ControlPlan& row : controls::windowPlan) {
        QWidget* w = row.kind == Kind::window ? this : widget(row.control);
        if (w)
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

    // The panel's keys are its links' clicks, so they reach the same handlers: Escape anywhere
    // in the panel is a click on Cancel, Return in the folder box a click on Import. Neither
    // acts while the panel is hidden.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), 分组框2); // owned by the panel
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, 标签6, &ClickLabel::leftReleased);
    connect(编辑框2, &QLineEdit::returnPressed, 标签5, &ClickLabel::leftReleased);

    // The panel's own show and hide, whoever asks for them, open and close it for the keyboard.
    分组框2->installEventFilter(this);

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
    if (watched == 分组框2) {
        if (event->type() == QEvent::ShowToParent)
            keepKeyboardInPanel();
        else if (event->type() == QEvent::HideToParent)
            releaseKeyboardFromPanel();
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

bool takesFocusNow(const QWidget* widget) {
    return widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
           widget->isVisible();
}

} // namespace

void MainWindow::keepKeyboardInPanel() {
    if (!heldFocusPolicies_.empty())
        return;
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget == 分组框2 || 分组框2->isAncestorOf(widget) ||
            widget->focusPolicy() == Qt::NoFocus)
            continue;
        heldFocusPolicies_.emplace_back(widget, widget->focusPolicy());
        widget->setFocusPolicy(Qt::NoFocus);
    }
    // The control that had the focus (often the Import button just pressed) would still take
    // the keys: the focus goes to the panel's first control instead.
    focusBeforePanel_ = focusWidget();
    if (focusBeforePanel_ && 分组框2->isAncestorOf(focusBeforePanel_))
        return;
    for (QWidget* next = 分组框2->nextInFocusChain(); next != 分组框2;
         next = next->nextInFocusChain()) {
        if (分组框2->isAncestorOf(next) && takesFocusNow(next)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    if (focusBeforePanel_)
        focusBeforePanel_->clearFocus();
}

void MainWindow::releaseKeyboardFromPanel() {
    for (const auto& [widget, policy] : heldFocusPolicies_)
        if (widget)
            widget->setFocusPolicy(policy);
    heldFocusPolicies_.clear();
    // The focus returns to where it was before the panel opened, unless it has found a place
    // of its own outside the panel.
    const QWidget* focus = focusWidget();
    if ((!focus || 分组框2->isAncestorOf(focus) || !focus->isVisible()) &&
        takesFocusNow(focusBeforePanel_))
        focusBeforePanel_->setFocus(Qt::OtherFocusReason);
    focusBeforePanel_ = nullptr;
}

} // namespace ui
