#include "mainwindow.h"

#include "clicklabel.h"
#include "droptarget.h"
#include "markeddelegate.h"
#include "nativeframe.h"
#include "pathellipsis.h"
#include "pathlist.h"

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

#include <utility>

// The resources live in a static library: register them before first use.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace ui {

namespace {

// Creates a control owned by its parent widget (Qt deletes children with their parent), named
// and placed as the layout gives it.
template <class T, class... Args>
T* control(QWidget* parent, const char* name, int left, int top, int width, int height,
           Args&&... args) {
    T* widget = new T(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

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

MainWindow::MainWindow() {
    initResources();
    setObjectName(QStringLiteral("主窗口"));
    setWindowTitle(QStringLiteral("Vellotan图片格式批量转换工具 V1.1"));
    setWindowIcon(QIcon(QStringLiteral(":/vellotan/icon.png")));
    move(50, 50);

    // The main group is created first so that every other direct child lies above it.
    分组框1 = control<QGroupBox>(this, "分组框1", 1, 2, 393, 430,
                                 QStringLiteral("源文件 (支持批量拖放)"));
    列表框1 = control<PathList>(分组框1, "列表框1", 2, 12, 389, 208);
    单选框11 = control<QRadioButton>(分组框1, "单选框11", 15, 226, 120, 16,
                                     QStringLiteral("指定位置存放"));
    单选框12 =
        control<QRadioButton>(分组框1, "单选框12", 121, 226, 89, 16, QStringLiteral("源位置存放"));
    编辑框1 = control<QLineEdit>(分组框1, "编辑框1", 8, 245, 360, 32);
    选择框1 = control<QCheckBox>(分组框1, "选择框1", 12, 281, 96, 16, QStringLiteral("删除源文件"));
    分组框3 = control<QGroupBox>(分组框1, "分组框3", 3, 299, 240, 62, QStringLiteral("转换为"));
    标签4 = control<QLabel>(分组框1, "标签4", 5, 365, 378, 65,
                            QStringLiteral("若您有什么建议或发现了BUG,请一定告知我!"));

    单选框10 = control<QRadioButton>(分组框3, "单选框10", 3, 14, 44, 16, QStringLiteral("JPEG"));
    单选框9 = control<QRadioButton>(分组框3, "单选框9", 49, 14, 44, 16, QStringLiteral("TIFF"));
    单选框8 = control<QRadioButton>(分组框3, "单选框8", 99, 14, 44, 16, QStringLiteral("PICS"));
    单选框7 = control<QRadioButton>(分组框3, "单选框7", 147, 16, 44, 16, QStringLiteral("BMP"));
    单选框6 = control<QRadioButton>(分组框3, "单选框6", 193, 16, 44, 16, QStringLiteral("PNG"));
    单选框1 = control<QRadioButton>(分组框3, "单选框1", 3, 34, 44, 14, QStringLiteral("SGI"));
    单选框2 = control<QRadioButton>(分组框3, "单选框2", 49, 33, 44, 16, QStringLiteral("PCX"));
    单选框4 = control<QRadioButton>(分组框3, "单选框4", 99, 34, 44, 16, QStringLiteral("PGM"));
    单选框3 = control<QRadioButton>(分组框3, "单选框3", 147, 34, 44, 16, QStringLiteral("PBM"));
    单选框5 = control<QRadioButton>(分组框3, "单选框5", 193, 33, 44, 16, QStringLiteral("PPM"));

    分组框2 = control<QGroupBox>(this, "分组框2", 1, 2, 311, 166, QStringLiteral("导入文件"));
    编辑框2 = control<QLineEdit>(分组框2, "编辑框2", 6, 18, 297, 24);
    分组框4 =
        control<QGroupBox>(分组框2, "分组框4", 6, 45, 297, 62, QStringLiteral("要导入的文件类型"));
    选择框12 = control<QCheckBox>(分组框2, "选择框12", 186, 112, 117, 24,
                                  QStringLiteral("包含所有子文件夹"));
    标签5 = control<ClickLabel>(分组框2, "标签5", 30, 118, 60, 38, QStringLiteral("导入"));
    标签6 = control<ClickLabel>(分组框2, "标签6", 101, 118, 60, 38, QStringLiteral("取消"));
    列表框2 = control<PathList>(分组框2, "列表框2", 112, 375, 391, 136);

    选择框2 = control<QCheckBox>(分组框4, "选择框2", 3, 19, 44, 16, QStringLiteral("JPEG"));
    选择框11 = control<QCheckBox>(分组框4, "选择框11", 52, 19, 44, 16, QStringLiteral("TIFF"));
    选择框10 = control<QCheckBox>(分组框4, "选择框10", 101, 19, 44, 16, QStringLiteral("PICS"));
    选择框9 = control<QCheckBox>(分组框4, "选择框9", 150, 19, 44, 16, QStringLiteral("BMP"));
    选择框8 = control<QCheckBox>(分组框4, "选择框8", 199, 19, 44, 16, QStringLiteral("PNG"));
    选择框7 = control<QCheckBox>(分组框4, "选择框7", 248, 19, 44, 16, QStringLiteral("SGI"));
    选择框4 = control<QCheckBox>(分组框4, "选择框4", 3, 40, 44, 16, QStringLiteral("PCX"));
    选择框6 = control<QCheckBox>(分组框4, "选择框6", 52, 40, 44, 16, QStringLiteral("PGM"));
    选择框3 = control<QCheckBox>(分组框4, "选择框3", 101, 40, 44, 16, QStringLiteral("PBM"));
    选择框5 = control<QCheckBox>(分组框4, "选择框5", 150, 40, 44, 16, QStringLiteral("PPM"));
    标签1 = control<ClickLabel>(分组框4, "标签1", 209, 39, 30, 18, QStringLiteral("全选"));
    标签2 = control<ClickLabel>(分组框4, "标签2", 248, 39, 30, 18, QStringLiteral("反选"));

    按钮2 = control<QPushButton>(this, "按钮2", 395, 13, 35, 19, QStringLiteral("导入"));
    按钮1 = control<QPushButton>(this, "按钮1", 395, 39, 35, 19, QStringLiteral("移除"));
    按钮5 = control<QPushButton>(this, "按钮5", 395, 65, 35, 19, QStringLiteral("清空"));
    按钮3 = control<QPushButton>(this, "按钮3", 329, 248, 40, 30, QStringLiteral("浏览"));
    按钮4 = control<QPushButton>(this, "按钮4", 257, 309, 112, 52, QStringLiteral("开始转换"));
    标签3 = control<QLabel>(this, "标签3", 408, 111, 24, 232,
                            QStringLiteral("维\n洛\n坦\n工\n作\n室\n\n欢\n迎\n使\n用"));
    拖放对象1 = new DropTarget(this); // owned by the window; it has no body on screen
    拖放对象1->setObjectName(QStringLiteral("拖放对象1"));

    // Two radio groups. Qt's automatic exclusivity would join every radio button below the
    // main group into one set (the convert-to buttons sit in a group box inside it), where a
    // click on the destination mode that is already on would turn it off; explicit groups
    // keep exactly one button on in each.
    auto* modeGroup = new QButtonGroup(this); // owned by the window
    for (QRadioButton* radio : {单选框11, 单选框12})
        modeGroup->addButton(radio);
    auto* typeGroup = new QButtonGroup(this); // owned by the window
    for (QRadioButton* radio : {单选框1, 单选框2, 单选框3, 单选框4, 单选框5, 单选框6, 单选框7,
                                单选框8, 单选框9, 单选框10})
        typeGroup->addButton(radio);

    // Stored states that differ from the controls' defaults.
    分组框2->hide();
    列表框2->hide();
    编辑框1->setReadOnly(true);
    单选框11->setChecked(true);
    单选框7->setChecked(true);
    选择框12->setChecked(true);
    // The source list takes entries by the thousand from imports. Qt lays the whole list out
    // again after every insertion, measuring each entry's text unless told that all entries
    // have one size; then it lays out in batches between events, so a long list does not hold
    // up the window. A path too long for the
    // list keeps its start and its file name; the whole path is in the tooltip and on the
    // status line.
    列表框1->setUniformItemSizes(true);
    列表框1->setLayoutMode(QListView::Batched);
    列表框1->setTextElideMode(Qt::ElideMiddle);
    // A failed entry's red stays when it is selected.
    列表框1->setItemDelegate(new MarkedEntryDelegate(列表框1)); // owned by the list
    标签3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    标签4->setWordWrap(true);
    标签4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    标签4->setTextFormat(Qt::PlainText);
    new PathEllipsis(标签4); // owned by the label
    for (QLabel* link : {static_cast<QLabel*>(标签1), static_cast<QLabel*>(标签2),
                         static_cast<QLabel*>(标签5), static_cast<QLabel*>(标签6)})
        link->setAlignment(Qt::AlignCenter);

    for (QWidget* hand : std::initializer_list<QWidget*>{按钮2, 按钮1, 按钮5, 按钮3, 按钮4, 标签5,
                                                         标签6, 标签1, 标签2})
        hand->setCursor(Qt::PointingHandCursor);

    // Tab goes through the panel as it reads: the folder, the types row by row with their two
    // links, the subfolder box, then Import and Cancel.
    QWidget* previous = 编辑框2;
    for (QWidget* next : std::initializer_list<QWidget*>{
             选择框2, 选择框11, 选择框10, 选择框9, 选择框8, 选择框7, 选择框4, 选择框6, 选择框3,
             选择框5, 标签1, 标签2, 选择框12, 标签5, 标签6}) {
        setTabOrder(previous, next);
        previous = next;
    }

    // The panel's keys are its links' clicks, so they reach the same handlers: Escape anywhere
    // in the panel is a click on Cancel, Return in the folder box a click on Import. Neither
    // acts while the panel is hidden.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), 分组框2); // owned by the panel
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, 标签6, &ClickLabel::leftReleased);
    connect(编辑框2, &QLineEdit::returnPressed, 标签5, &ClickLabel::leftReleased);

    // The panel's own show and hide, whoever asks for them, open and close it for the keyboard.
    分组框2->installEventFilter(this);

    按钮4->setFont(songFont(19));
    标签5->setFont(songFont(20));
    标签6->setFont(songFont(20));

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
