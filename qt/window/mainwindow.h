// The main window and its 44 controls. The controls are the program's data: the source list,
// the settings and the run state are their contents, captions and states. Every part of the
// program reaches them through this class by their names.
#pragma once

#include "controls/layout.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ui {

class ClickLabel;
class DropTarget;
class PathList;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();

    // The widget behind a control, the window itself for 主窗口; none for the drop target,
    // which has no body.
    QWidget* widget(controls::Control control) const;
    DropTarget* dropTarget() const { return 拖放对象1; }

    // Sets the window's outer size (frame included) to width x height. The frame the window
    // manager gives is taken off; the size is kept when the frame becomes known later.
    void setOuterSize(int width, int height);
    QSize outerSizeWanted() const { return outer_; }

private:
    std::array<QObject*, controls::controlCount> objects_ = createControls();

public:
    // The controls by their names, typed.
    // Direct children of the window.
    QGroupBox* const 分组框1 = bound<QGroupBox>(controls::Control::分组框1);
    QGroupBox* const 分组框2 = bound<QGroupBox>(controls::Control::分组框2);
    QPushButton* const 按钮2 = bound<QPushButton>(controls::Control::按钮2);
    QPushButton* const 按钮1 = bound<QPushButton>(controls::Control::按钮1);
    QPushButton* const 按钮5 = bound<QPushButton>(controls::Control::按钮5);
    QPushButton* const 按钮3 = bound<QPushButton>(controls::Control::按钮3);
    QPushButton* const 按钮4 = bound<QPushButton>(controls::Control::按钮4);
    QLabel* const 标签3 = bound<QLabel>(controls::Control::标签3);
    DropTarget* const 拖放对象1 = bound<DropTarget>(controls::Control::拖放对象1);

    // Inside the main group 分组框1.
    PathList* const 列表框1 = bound<PathList>(controls::Control::列表框1);
    QRadioButton* const 单选框11 = bound<QRadioButton>(controls::Control::单选框11);
    QRadioButton* const 单选框12 = bound<QRadioButton>(controls::Control::单选框12);
    QLineEdit* const 编辑框1 = bound<QLineEdit>(controls::Control::编辑框1);
    QCheckBox* const 选择框1 = bound<QCheckBox>(controls::Control::选择框1);
    QGroupBox* const 分组框3 = bound<QGroupBox>(controls::Control::分组框3);
    QLabel* const 标签4 = bound<QLabel>(controls::Control::标签4);

    // The convert-to radio buttons inside 分组框3.
    QRadioButton* const 单选框10 = bound<QRadioButton>(controls::Control::单选框10);
    QRadioButton* const 单选框9 = bound<QRadioButton>(controls::Control::单选框9);
    QRadioButton* const 单选框8 = bound<QRadioButton>(controls::Control::单选框8);
    QRadioButton* const 单选框7 = bound<QRadioButton>(controls::Control::单选框7);
    QRadioButton* const 单选框6 = bound<QRadioButton>(controls::Control::单选框6);
    QRadioButton* const 单选框1 = bound<QRadioButton>(controls::Control::单选框1);
    QRadioButton* const 单选框2 = bound<QRadioButton>(controls::Control::单选框2);
    QRadioButton* const 单选框4 = bound<QRadioButton>(controls::Control::单选框4);
    QRadioButton* const 单选框3 = bound<QRadioButton>(controls::Control::单选框3);
    QRadioButton* const 单选框5 = bound<QRadioButton>(controls::Control::单选框5);

    // The import panel 分组框2.
    QLineEdit* const 编辑框2 = bound<QLineEdit>(controls::Control::编辑框2);
    QGroupBox* const 分组框4 = bound<QGroupBox>(controls::Control::分组框4);
    QCheckBox* const 选择框12 = bound<QCheckBox>(controls::Control::选择框12);
    ClickLabel* const 标签5 = bound<ClickLabel>(controls::Control::标签5);
    ClickLabel* const 标签6 = bound<ClickLabel>(controls::Control::标签6);
    PathList* const 列表框2 = bound<PathList>(controls::Control::列表框2);

    // Inside the type group 分组框4.
    QCheckBox* const 选择框2 = bound<QCheckBox>(controls::Control::选择框2);
    QCheckBox* const 选择框11 = bound<QCheckBox>(controls::Control::选择框11);
    QCheckBox* const 选择框10 = bound<QCheckBox>(controls::Control::选择框10);
    QCheckBox* const 选择框9 = bound<QCheckBox>(controls::Control::选择框9);
    QCheckBox* const 选择框8 = bound<QCheckBox>(controls::Control::选择框8);
    QCheckBox* const 选择框7 = bound<QCheckBox>(controls::Control::选择框7);
    QCheckBox* const 选择框4 = bound<QCheckBox>(controls::Control::选择框4);
    QCheckBox* const 选择框6 = bound<QCheckBox>(controls::Control::选择框6);
    QCheckBox* const 选择框3 = bound<QCheckBox>(controls::Control::选择框3);
    QCheckBox* const 选择框5 = bound<QCheckBox>(controls::Control::选择框5);
    ClickLabel* const 标签1 = bound<ClickLabel>(controls::Control::标签1);
    ClickLabel* const 标签2 = bound<ClickLabel>(controls::Control::标签2);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Creates the controls of the window's plan, each in its place with its caption, start state
    // and looks; the widget of each control by its number.
    std::array<QObject*, controls::controlCount> createControls();
    // The control's widget as the class its kind makes; only the constructor uses it.
    template <class T> T* bound(controls::Control control) const;

    void applyOuterSize();
    // A key the plan makes another control's click (see controls::keyTarget), pressed while
    // `watched` has the focus: the click is given and true returned.
    bool clickByKey(QObject* watched, const QKeyEvent& key);
    // While a group that holds the keyboard (the import panel 分组框2) is shown, the window is
    // shrunk around it and the controls outside it lie beyond the window's edge or under the
    // panel: none of them may take the focus, so the keyboard can neither reach nor trigger
    // them. Their focus policies are held here and given back when the group is hidden; their
    // enabled states are not touched.
    void holdKeyboardIn(QWidget* holder);
    void releaseKeyboardFrom(QWidget* holder);

    std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> heldFocusPolicies_;
    QPointer<QWidget> focusBeforeHold_;

    QSize outer_{controls::designedWidth, controls::designedHeight};
    QMargins frameApplied_;
};

// The face used for the controls that carry a Song font: SimSun where installed, otherwise
// the Simplified Chinese Noto serif.
QString songFace();

} // namespace ui
