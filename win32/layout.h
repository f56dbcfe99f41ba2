// The main window's controls as one table: name, kind, parent, rectangle, caption and the
// state each starts in. Rectangles are in pixels at 96 dots per inch, measured from the
// parent's client area; the window scales them to the monitor it is shown on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace win32 {

enum class Kind : std::uint8_t {
    group,       // captioned frame; parent of the controls inside it
    button,      // push button in the system's look
    startButton, // the blue Start and Stop button, drawn by the window itself
    label,       // static text
    link,        // static text that acts on the mouse button, with the hand pointer
    check,       // check box
    radio,       // radio button; one group per parent
    edit,        // single-line edit box
    list,        // list box
    dropTarget,  // no window of its own: registered on the source list
};

// Start-up states and looks beyond the kind's defaults.
enum Flag : std::uint16_t {
    none = 0,
    hidden = 1 << 0,
    checked = 1 << 1,
    readOnly = 1 << 2,
    hand = 1 << 3,
    songFont20 = 1 << 4, // the stored Song font, 20 pixels
    songFont19 = 1 << 5, // the stored Song font, 19 pixels
    vertical = 1 << 6,   // the credit column: centred, one character a line
    status = 1 << 7,     // the status line: wraps long texts, anywhere
};

struct ControlLayout {
    std::wstring_view name;
    Kind kind;
    std::wstring_view parent; // empty: the main window
    int left, top, width, height;
    std::wstring_view caption;
    std::uint16_t flags;
};

inline constexpr int windowLeft = 50;
inline constexpr int windowTop = 50;
inline constexpr int designedWidth = 439;
inline constexpr int designedHeight = 427;
inline constexpr int panelWidth = 317;
inline constexpr int panelHeight = 198;
inline constexpr int cancelledHeight = 421;

inline constexpr std::wstring_view windowTitle = L"Vellotan图片格式批量转换工具 V1.1";
inline constexpr std::wstring_view windowClassName = L"VellotanMainWindow";
inline constexpr std::wstring_view startCaption = L"开始转换";
inline constexpr std::wstring_view creditText =
    L"维\r\n洛\r\n坦\r\n工\r\n作\r\n室\r\n\r\n欢\r\n迎\r\n使\r\n用";

// Parents come before their children; among the window's direct children the main group is
// first, so it lies beneath all the others.
extern const std::array<ControlLayout, 44> layout;

// The controls that take the skin's background colour, in the order they are painted.
extern const std::array<std::wstring_view, 37> skinTargets;

} // namespace win32
