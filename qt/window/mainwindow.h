// The main window and its 44 controls. The controls are the program's data: the source list,
// the settings and the run state are their contents, captions and states. Every part of the
// program reaches them through this class by their names.
#pragma once

#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ui {

class ClickLabel;
class DropTarget;
class PathList;

inline constexpr int designedWidth = 439;
inline constexpr int designedHeight = 427;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();

    // Sets the window's outer size (frame included) to width x height. The frame the window
    // manager gives is taken off; the size is kept when the frame becomes known later.
    void setOuterSize(int width, int height);
    QSize outerSizeWanted() const { return outer_; }

    // Direct children of the window.
    QGroupBox* 分组框1;
    QGroupBox* 分组框2;
    QPushButton* 按钮2;
    QPushButton* 按钮1;
    QPushButton* 按钮5;
    QPushButton* 按钮3;
    QPushButton* 按钮4;
    QLabel* 标签3;
    DropTarget* 拖放对象1;

    // Inside the main group 分组框1.
    PathList* 列表框1;
    QRadioButton* 单选框11;
    QRadioButton* 单选框12;
    QLineEdit* 编辑框1;
    QCheckBox* 选择框1;
    QGroupBox* 分组框3;
    QLabel* 标签4;

    // The convert-to radio buttons inside 分组框3.
    QRadioButton* 单选框10;
    QRadioButton* 单选框9;
    QRadioButton* 单选框8;
    QRadioButton* 单选框7;
    QRadioButton* 单选框6;
    QRadioButton* 单选框1;
    QRadioButton* 单选框2;
    QRadioButton* 单选框4;
    QRadioButton* 单选框3;
    QRadioButton* 单选框5;

    // The import panel 分组框2.
    QLineEdit* 编辑框2;
    QGroupBox* 分组框4;
    QCheckBox* 选择框12;
    ClickLabel* 标签5;
    ClickLabel* 标签6;
    PathList* 列表框2;

    // Inside the type group 分组框4.
    QCheckBox* 选择框2;
    QCheckBox* 选择框11;
    QCheckBox* 选择框10;
    QCheckBox* 选择框9;
    QCheckBox* 选择框8;
    QCheckBox* 选择框7;
    QCheckBox* 选择框4;
    QCheckBox* 选择框6;
    QCheckBox* 选择框3;
    QCheckBox* 选择框5;
    ClickLabel* 标签1;
    ClickLabel* 标签2;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyOuterSize();
    // While the import panel 分组框2 is shown, the window is shrunk around it and the controls
    // outside it lie beyond the window's edge or under the panel: none of them may take the
    // focus, so the keyboard can neither reach nor trigger them. Their focus policies are held
    // here and given back when the panel is hidden; their enabled states are not touched.
    void keepKeyboardInPanel();
    void releaseKeyboardFromPanel();

    std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> heldFocusPolicies_;
    QPointer<QWidget> focusBeforePanel_;

    QSize outer_{designedWidth, designedHeight};
    QMargins frameApplied_;
};

// The face used for the controls that carry a Song font: SimSun where installed, otherwise
// the Simplified Chinese Noto serif.
QString songFace();

} // namespace ui
