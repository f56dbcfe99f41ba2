// The main window's plan: the window and its 44 controls as one table, one row each, with its
// kind, parent, rectangle, caption, the state it starts in, its looks, its place in the
// skin's painting order and in the Tab key's order, its accessible name and the keys that act
// on it. The Linux window, the Windows window and the window in memory are all
// built from it, and a control's position in the table is its number (on Windows its control
// id). A new column is one more member of ControlPlan.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace controls {

#ifdef Q_MOC_RUN
enum class Control;
#else
// The controls by the names of the layout, in the table's order. (Qt's meta-object compiler,
// which reads this header on its way through the Qt front end, takes no identifier outside
// ASCII in an enumeration; it needs nothing from here, so it is kept out.)
enum class Control {
    主窗口,
    // Direct children of the window.
    分组框1,
    分组框2,
    按钮2,
    按钮1,
    按钮5,
    按钮3,
    按钮4,
    标签3,
    拖放对象1,
    // Inside the main group.
    列表框1,
    单选框11,
    单选框12,
    编辑框1,
    选择框1,
    分组框3,
    标签4,
    // The convert-to radio buttons.
    单选框10,
    单选框9,
    单选框8,
    单选框7,
    单选框6,
    单选框1,
    单选框2,
    单选框4,
    单选框3,
    单选框5,
    // The import panel.
    编辑框2,
    分组框4,
    选择框12,
    标签5,
    标签6,
    列表框2,
    // Inside the type group.
    选择框2,
    选择框11,
    选择框10,
    选择框9,
    选择框8,
    选择框7,
    选择框4,
    选择框6,
    选择框3,
    选择框5,
    标签1,
    标签2,
};

inline constexpr int controlCount = 45; // the window and its 44 controls

enum class Kind : std::uint8_t {
    window,      // the main window itself
    group,       // captioned frame; parent of the controls inside it
    button,      // push button in the system's look
    startButton, // the Start and Stop button, in the skin's accent colour
    label,       // static text
    link,        // static text that acts on the mouse button
    check,       // check box
    radio,       // radio button; one group per parent
    edit,        // single-line edit box
    list,        // list box
    dropTarget,  // no body of its own: registered on a list box
};

// Start-up states and looks beyond the kind's defaults.
enum Flag : std::uint16_t {
    none = 0,
    hidden = 1 << 0,
    ticked = 1 << 1,
    readOnly = 1 << 2,
    hand = 1 << 3,       // the hand pointer
    songFont20 = 1 << 4, // the Song font, 20 pixels
    songFont19 = 1 << 5, // the Song font, 19 pixels
    vertical = 1 << 6,   // the credit column: centred, one character a line
    status = 1 << 7,     // the status line: wraps long texts, anywhere
    groupStart = 1 << 8, // the first of the radio buttons that make one group for the keyboard
    // A group that, while shown, holds the keyboard: Tab goes round its own controls only and
    // no key reaches a control outside it.
    holdsKeyboard = 1 << 9,
    // Return (or the keypad's Enter) on the control while it has the focus is its click, as
    // Space is. The one rule for push buttons and links on every system: a focused push button
    // or link is pressed by Return. It is the Windows dialog manager's convention and what
    // GTK's buttons and Qt's buttons in dialogs do; a Qt push button in a plain window would
    // ignore Return, so the Linux window gives it this itself. Check boxes, radio buttons,
    // lists and edit boxes take no click from Return.
    returnClicks = 1 << 10,
};

// The keys a row can name as acting on its control from elsewhere.
enum class Key : std::uint8_t {
    none,
    escape,
    enter, // Return or the keypad's Enter
    del,   // Delete
};

// A key that is the control's click while the focus is in `from`: the control itself, or any
// control inside it when `from` is a group. A control that is hidden or disabled takes no
// click from a key.
struct KeyAction {
    Key key = Key::none;
    Control from = Control::主窗口;
};

struct Rect {
    int left, top, width, height;
};

struct ControlPlan {
    Control control;
    std::string_view name; // UTF-8, as the layout writes it
    Kind kind;
    Control parent; // 主窗口 for the window's direct children
    // Pixels at 96 dots per inch from the parent's client area; for the window, its outer
    // frame's place on the screen and its designed outer size.
    Rect place;
    std::string_view caption; // UTF-8; lines end with '\n'
    std::uint16_t flags;
    // The skin paints its background colour on the controls with a number, in that order;
    // 0: the control keeps its own colours.
    std::uint8_t skinOrder;
    // The place in the order of the Tab key, counted from 1 as the controls read on screen; 0:
    // the keyboard never stops here. The radio buttons of a group follow one another from the
    // one flagged groupStart and are one stop, at the button that is on; the arrow keys move
    // within the group.
    std::uint8_t tabOrder;
    // UTF-8; what assistive tools call the control, its own even where the caption is shared
    // or absent, and holding the caption where there is one. Empty: the control is called by
    // what it shows at the moment, for the controls whose caption changes (the Start button
    // reads 停止转换 during a run, the status line is the window's feedback) and where the
    // caption is name enough.
    std::string_view accessibleName;
    // The key that clicks this control from elsewhere; none for most.
    KeyAction keyAction{};
};

// Parents come before their children; among the window's direct children the main group is
// first, so it lies beneath all the others.
inline constexpr std::array<ControlPlan, controlCount> windowPlan{{
    // clang-format off
    {Control::主窗口,   "主窗口",   Kind::window,      Control::主窗口, {50, 50, 439, 427},    "Vellotan图片格式批量转换工具 V1.1", none, 1, 0, "Vellotan图片格式批量转换工具 V1.1"},
    {Control::分组框1,  "分组框1",  Kind::group,       Control::主窗口, {1, 2, 393, 430},      "源文件 (支持批量拖放)", none, 17, 0, ""},
    {Control::分组框2,  "分组框2",  Kind::group,       Control::主窗口, {1, 2, 311, 166},      "导入文件", hidden | holdsKeyboard, 18, 0, "导入文件"},
    {Control::按钮2,    "按钮2",    Kind::button,      Control::主窗口, {395, 13, 35, 19},     "导入", hand | returnClicks, 0, 2, "导入"},
    {Control::按钮1,    "按钮1",    Kind::button,      Control::主窗口, {395, 39, 35, 19},     "移除", hand | returnClicks, 0, 3, "移除所选文件", {Key::del, Control::列表框1}},
    {Control::按钮5,    "按钮5",    Kind::button,      Control::主窗口, {395, 65, 35, 19},     "清空", hand | returnClicks, 0, 4, "清空列表"},
    {Control::按钮3,    "按钮3",    Kind::button,      Control::主窗口, {329, 248, 40, 30},    "浏览", hand | returnClicks, 0, 8, "浏览存放位置"},
    {Control::按钮4,    "按钮4",    Kind::startButton, Control::主窗口, {257, 309, 112, 52},   "开始转换", hand | songFont19 | returnClicks, 0, 20, ""},
    {Control::标签3,    "标签3",    Kind::label,       Control::主窗口, {408, 111, 24, 232},   "维\n洛\n坦\n工\n作\n室\n\n欢\n迎\n使\n用", vertical, 2, 0, "维洛坦工作室 欢迎使用"},
    {Control::拖放对象1, "拖放对象1", Kind::dropTarget, Control::主窗口, {0, 0, 0, 0},         "", hidden, 0, 0, ""},

    {Control::列表框1,  "列表框1",  Kind::list,        Control::分组框1, {2, 12, 389, 208},    "", none, 20, 1, "源文件列表"},
    {Control::单选框11, "单选框11", Kind::radio,       Control::分组框1, {15, 226, 120, 16},   "指定位置存放", ticked | groupStart, 15, 5, "指定位置存放"},
    {Control::单选框12, "单选框12", Kind::radio,       Control::分组框1, {121, 226, 89, 16},   "源位置存放", none, 16, 6, "源位置存放"},
    {Control::编辑框1,  "编辑框1",  Kind::edit,        Control::分组框1, {8, 245, 360, 32},    "", readOnly, 21, 7, "存放位置"},
    {Control::选择框1,  "选择框1",  Kind::check,       Control::分组框1, {12, 281, 96, 16},    "删除源文件", none, 22, 9, "删除源文件"},
    {Control::分组框3,  "分组框3",  Kind::group,       Control::分组框1, {3, 299, 240, 62},    "转换为", none, 13, 0, "转换为"},
    {Control::标签4,    "标签4",    Kind::label,       Control::分组框1, {5, 365, 378, 65},    "若您有什么建议或发现了BUG,请一定告知我!", status, 14, 0, ""},

    {Control::单选框10, "单选框10", Kind::radio,       Control::分组框3, {3, 14, 44, 16},      "JPEG", groupStart, 12, 10, "转换为JPEG"},
    {Control::单选框9,  "单选框9",  Kind::radio,       Control::分组框3, {49, 14, 44, 16},     "TIFF", none, 11, 11, "转换为TIFF"},
    {Control::单选框8,  "单选框8",  Kind::radio,       Control::分组框3, {99, 14, 44, 16},     "PICS", none, 10, 12, "转换为PICS"},
    {Control::单选框7,  "单选框7",  Kind::radio,       Control::分组框3, {147, 16, 44, 16},    "BMP", ticked, 9, 13, "转换为BMP"},
    {Control::单选框6,  "单选框6",  Kind::radio,       Control::分组框3, {193, 16, 44, 16},    "PNG", none, 8, 14, "转换为PNG"},
    {Control::单选框1,  "单选框1",  Kind::radio,       Control::分组框3, {3, 34, 44, 14},      "SGI", none, 3, 15, "转换为SGI"},
    {Control::单选框2,  "单选框2",  Kind::radio,       Control::分组框3, {49, 33, 44, 16},     "PCX", none, 4, 16, "转换为PCX"},
    {Control::单选框4,  "单选框4",  Kind::radio,       Control::分组框3, {99, 34, 44, 16},     "PGM", none, 6, 17, "转换为PGM"},
    {Control::单选框3,  "单选框3",  Kind::radio,       Control::分组框3, {147, 34, 44, 16},    "PBM", none, 5, 18, "转换为PBM"},
    {Control::单选框5,  "单选框5",  Kind::radio,       Control::分组框3, {193, 33, 44, 16},    "PPM", none, 7, 19, "转换为PPM"},

    {Control::编辑框2,  "编辑框2",  Kind::edit,        Control::分组框2, {6, 18, 297, 24},     "", none, 23, 21, "要导入的文件夹"},
    {Control::分组框4,  "分组框4",  Kind::group,       Control::分组框2, {6, 45, 297, 62},     "要导入的文件类型", none, 19, 0, "要导入的文件类型"},
    {Control::选择框12, "选择框12", Kind::check,       Control::分组框2, {186, 112, 117, 24},  "包含所有子文件夹", ticked, 34, 34, "包含所有子文件夹"},
    {Control::标签5,    "标签5",    Kind::link,        Control::分组框2, {30, 118, 60, 38},    "导入", hand | songFont20 | returnClicks, 37, 35, "开始导入", {Key::enter, Control::编辑框2}},
    {Control::标签6,    "标签6",    Kind::link,        Control::分组框2, {101, 118, 60, 38},   "取消", hand | songFont20 | returnClicks, 38, 36, "取消导入", {Key::escape, Control::分组框2}},
    {Control::列表框2,  "列表框2",  Kind::list,        Control::分组框2, {112, 375, 391, 136}, "", hidden, 0, 0, "导入的文件"},

    {Control::选择框2,  "选择框2",  Kind::check,       Control::分组框4, {3, 19, 44, 16},      "JPEG", none, 24, 22, "导入JPEG"},
    {Control::选择框11, "选择框11", Kind::check,       Control::分组框4, {52, 19, 44, 16},     "TIFF", none, 33, 23, "导入TIFF"},
    {Control::选择框10, "选择框10", Kind::check,       Control::分组框4, {101, 19, 44, 16},    "PICS", none, 32, 24, "导入PICS"},
    {Control::选择框9,  "选择框9",  Kind::check,       Control::分组框4, {150, 19, 44, 16},    "BMP", none, 31, 25, "导入BMP"},
    {Control::选择框8,  "选择框8",  Kind::check,       Control::分组框4, {199, 19, 44, 16},    "PNG", none, 30, 26, "导入PNG"},
    {Control::选择框7,  "选择框7",  Kind::check,       Control::分组框4, {248, 19, 44, 16},    "SGI", none, 29, 27, "导入SGI"},
    {Control::选择框4,  "选择框4",  Kind::check,       Control::分组框4, {3, 40, 44, 16},      "PCX", none, 26, 28, "导入PCX"},
    {Control::选择框6,  "选择框6",  Kind::check,       Control::分组框4, {52, 40, 44, 16},     "PGM", none, 28, 29, "导入PGM"},
    {Control::选择框3,  "选择框3",  Kind::check,       Control::分组框4, {101, 40, 44, 16},    "PBM", none, 25, 30, "导入PBM"},
    {Control::选择框5,  "选择框5",  Kind::check,       Control::分组框4, {150, 40, 44, 16},    "PPM", none, 27, 31, "导入PPM"},
    {Control::标签1,    "标签1",    Kind::link,        Control::分组框4, {209, 39, 30, 18},    "全选", hand | returnClicks, 35, 32, "全选文件类型"},
    {Control::标签2,    "标签2",    Kind::link,        Control::分组框4, {248, 39, 30, 18},    "反选", hand | returnClicks, 36, 33, "反选文件类型"},
    // clang-format on
}};

inline constexpr const ControlPlan& planOf(Control control) {
    return windowPlan[std::size_t(control)];
}

// The sizes the window takes, outer frame included: as designed, around the import panel while
// it is open, and after the panel is closed by Cancel (six pixels short of the designed height,
// as it always was).
inline constexpr int designedWidth = windowPlan[0].place.width;
inline constexpr int designedHeight = windowPlan[0].place.height;
inline constexpr int panelWidth = 317;
inline constexpr int panelHeight = 198;
inline constexpr int cancelledHeight = 421;

// The control's name as the layout writes it (UTF-8); the empty text for a number outside the
// table.
inline const char* nameOf(Control control) {
    const int index = int(control);
    return index >= 0 && index < controlCount ? windowPlan[std::size_t(index)].name.data() : "";
}

// The control the keyboard starts in: the first stop of the Tab key.
constexpr Control firstFocus() {
    for (const ControlPlan& row : windowPlan)
        if (row.tabOrder == 1)
            return row.control;
    return Control::主窗口;
}

// Whether `control` lies inside `group`, at any depth.
constexpr bool isInside(Control control, Control group) {
    for (Control up = control; up != Control::主窗口;) {
        up = planOf(up).parent;
        if (up == group)
            return true;
    }
    return false;
}

// The control whose click a key is while `focused` has the focus: the focused control itself
// for Return when it takes Return as its click, otherwise the control whose key action names
// this key and a place the focus is in; 主窗口 for none. Whether that control can take a click
// now (shown and enabled) is for the window to check.
constexpr Control keyTarget(Key key, Control focused) {
    if (key == Key::none)
        return Control::主窗口;
    if (key == Key::enter && (planOf(focused).flags & returnClicks))
        return focused;
    for (const ControlPlan& row : windowPlan)
        if (row.keyAction.key == key &&
            (row.keyAction.from == focused || isInside(focused, row.keyAction.from)))
            return row.control;
    return Control::主窗口;
}

namespace detail {
constexpr int countSkinned() {
    int count = 0;
    for (const ControlPlan& row : windowPlan)
        count += row.skinOrder != 0;
    return count;
}
} // namespace detail

// The window and the controls the skin paints in its background colour, in the skin's order.
inline constexpr int skinTargetCount = detail::countSkinned();
constexpr std::array<const ControlPlan*, skinTargetCount> skinTargets() {
    std::array<const ControlPlan*, skinTargetCount> targets{};
    for (const ControlPlan& row : windowPlan)
        if (row.skinOrder != 0 && row.skinOrder <= skinTargetCount)
            targets[row.skinOrder - 1u] = &row;
    return targets;
}

namespace detail {
constexpr bool skinOrderWhole() {
    for (const ControlPlan* target : skinTargets())
        if (target == nullptr)
            return false;
    return true;
}
// The Tab key's stops are numbered 1, 2, ... without gaps or twice the same number, and the
// radio buttons of one group follow one another from the first, flagged one.
constexpr bool tabOrderWhole() {
    int stops = 0;
    for (const ControlPlan& row : windowPlan)
        stops = row.tabOrder > stops ? row.tabOrder : stops;
    for (int stop = 1; stop <= stops; ++stop) {
        int found = 0;
        for (const ControlPlan& row : windowPlan)
            found += row.tabOrder == stop;
        if (found != 1)
            return false;
    }
    for (const ControlPlan& row : windowPlan) {
        if (row.kind != Kind::radio || (row.flags & groupStart))
            continue;
        bool follows = false; // the radio button one stop before is of the same group
        for (const ControlPlan& before : windowPlan)
            follows = follows || (before.tabOrder + 1 == row.tabOrder &&
                                  before.kind == Kind::radio && before.parent == row.parent);
        if (!follows || row.tabOrder == 0)
            return false;
    }
    return true;
}
// Only groups hold the keyboard; a key action names a key and a place, and a control inside
// a group that holds the keyboard is clicked by keys from inside that group only.
constexpr bool keysWhole() {
    for (const ControlPlan& row : windowPlan) {
        if ((row.flags & holdsKeyboard) && row.kind != Kind::group)
            return false;
        if ((row.flags & returnClicks) && row.kind != Kind::button &&
            row.kind != Kind::startButton && row.kind != Kind::link)
            return false;
        const KeyAction& action = row.keyAction;
        if ((action.key == Key::none) != (action.from == Control::主窗口))
            return false;
        for (const ControlPlan& group : windowPlan)
            if ((group.flags & holdsKeyboard) && isInside(row.control, group.control) &&
                action.key != Key::none && action.from != group.control &&
                !isInside(action.from, group.control))
                return false;
    }
    return true;
}
// `text` holds `part` (UTF-8 bytes), spaces and line ends left out of both: the name of the
// credit column reads its lines as one.
constexpr bool holds(std::string_view text, std::string_view part) {
    const auto skip = [](std::string_view s, std::size_t i) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n'))
            ++i;
        return i;
    };
    for (std::size_t start = 0; start <= text.size(); ++start) {
        std::size_t t = skip(text, start);
        std::size_t p = skip(part, 0);
        while (p < part.size() && t < text.size() && text[t] == part[p]) {
            t = skip(text, t + 1);
            p = skip(part, p + 1);
        }
        if (p == part.size())
            return true;
    }
    return false;
}
// A control with a caption is called by a name that holds it; one without a caption (a list,
// an edit box) has a name of its own.
constexpr bool namesHoldCaptions() {
    for (const ControlPlan& row : windowPlan) {
        if (row.kind == Kind::dropTarget)
            continue;
        if (row.caption.empty()
                ? row.accessibleName.empty()
                : !row.accessibleName.empty() && !holds(row.accessibleName, row.caption))
            return false;
    }
    return true;
}
constexpr bool rowsInOrder() {
    for (int i = 0; i < controlCount; ++i) {
        const ControlPlan& row = windowPlan[std::size_t(i)];
        if (int(row.control) != i || (i > 0 && int(row.parent) >= i))
            return false;
    }
    return true;
}
} // namespace detail
static_assert(detail::rowsInOrder(), "each row at its control's number, after its parent");
static_assert(detail::tabOrderWhole(), "the Tab key's stops numbered 1, 2, ..., groups together");
static_assert(detail::namesHoldCaptions(), "accessible names hold the captions");
static_assert(detail::keysWhole(), "keys act within the group that holds the keyboard");
static_assert(detail::skinOrderWhole(), "the skin's order numbers the painted controls 1, 2, ...");

#endif // Q_MOC_RUN

} // namespace controls
