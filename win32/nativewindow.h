// The main window as native Win32 controls, built from the window's plan (controls/layout.h);
// a control's id is controlId() of its number in the plan. Every operation runs on the UI
// thread; workers reach it through UiRequests.
#pragma once

#include "controls/layout.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win32 {

inline constexpr std::wstring_view windowClassName = L"VellotanMainWindow";

// The Win32 id of a control: its number in the plan from 1000 on, clear of the dialog
// manager's IDOK and IDCANCEL and of the system's own small numbers.
inline constexpr int firstControlId = 1000;
constexpr int controlId(controls::Control control) {
    return firstControlId + int(control);
}

// The colours the window is drawn in once a skin is loaded. Backgrounds are set control by
// control; these are the looks that go with them.
struct SkinLook {
    COLORREF text = RGB(0x1f, 0x2a, 0x37);
    COLORREF muted = RGB(0x6b, 0x77, 0x85);
    COLORREF link = RGB(0x1f, 0x66, 0xc1);
    COLORREF accent = RGB(0x2f, 0x6d, 0xb3);
    COLORREF accentHover = RGB(0x28, 0x5f, 0x9e);
    COLORREF accentPressed = RGB(0x21, 0x4f, 0x85);
    COLORREF disabled = RGB(0x9a, 0xa5, 0xb1);
    COLORREF selection = RGB(0xcd, 0xdf, 0xf3);
    COLORREF failed = RGB(0xd0, 0x1f, 0x1f);
    COLORREF line = RGB(0xd0, 0xd7, 0xe0);
    COLORREF lineStrong = RGB(0xb5, 0xc0, 0xcc);
};

struct WindowEvents {
    std::function<void(controls::Control)> clicked;       // buttons, radio buttons and check boxes
    std::function<void(controls::Control)> linkPressed;   // left button down on a link label
    std::function<void(controls::Control)> linkReleased;  // left button up on a link label
    std::function<void(controls::Control)> entrySelected; // the user selected a list entry
    std::function<void(std::vector<std::wstring>)> filesDropped; // the paths, in order
    std::function<void()> taskbarButtonCreated;
    // Files a later start of the program handed to this window, in order.
    std::function<void(std::vector<std::wstring>)> filesHanded;
};

class NativeWindow {
public:
    NativeWindow(HINSTANCE instance, WindowEvents events);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    HWND handle() const { return window_; }
    // The system window of a control, or null for one without a body.
    HWND control(controls::Control control) const;
    void show(int showCommand);

    std::wstring text(controls::Control name) const;
    void setText(controls::Control name, std::wstring_view text);
    bool checked(controls::Control name) const;
    void setChecked(controls::Control name, bool on);
    bool enabled(controls::Control name) const;
    void setEnabled(controls::Control name, bool on);
    bool visible(controls::Control name) const;
    void setVisible(controls::Control name, bool on);

    // Background colours: the window's own, or one control's.
    void setWindowBackground(COLORREF colour);
    void setBackground(controls::Control name, COLORREF colour);
    void setLook(const SkinLook& look);

    // The window's outer size, frame included, in pixels at 96 dots per inch; the width is
    // set before the height.
    void setOuterWidth(int width);
    void setOuterHeight(int height);

    // List box operations. An index outside the list reads as an empty text and removes
    // nothing; a selection of -1 is none.
    int count(controls::Control list) const;
    std::wstring item(controls::Control list, int index) const;
    void append(controls::Control list, std::wstring_view text);
    // Appends all entries, in order, as one change of the list.
    void appendAll(controls::Control list, const std::vector<std::wstring>& entries);
    void removeAt(controls::Control list, int index);
    // Removes the entries from `first` to the end.
    void removeFrom(controls::Control list, int first);
    void clear(controls::Control list);
    // Marks an entry as failed, drawn in red, with the reason the user can read, until
    // clearMarks. The mark stays with its entry when entries before it are removed.
    void markFailed(controls::Control list, int index, std::wstring_view reason);
    void clearMarks(controls::Control list);
    // The reason an entry is marked with; nothing for an entry without a mark.
    std::optional<std::wstring> failure(controls::Control list, int index) const;
    // While on, the list changes many times a second: its selection and failure marks are
    // drawn a few times a second, and once more, in their last state, when this is switched
    // off; while on, selection() gives the entry selected last.
    void setFrequentChanges(controls::Control list, bool on);

    // The window's outer size in pixels at 96 dots per inch.
    std::pair<int, int> outerSize() const;
    int selection(controls::Control list) const;
    void select(controls::Control list, int index);

    // Makes the list a target of files dropped from the shell.
    void acceptDrops(controls::Control list);

    unsigned dpi() const { return dpi_; }

    // Handles the keys that move through the window in its own order and act on links; true
    // when `message` was one of them. For the message loop, before the dialog manager.
    bool keyboard(const MSG& message);

    // The shell has made the window's task bar button.
    void onTaskbarButtonCreated(std::function<void()> handler) {
        events_.taskbarButtonCreated = std::move(handler);
    }
    void onFilesHanded(std::function<void(std::vector<std::wstring>)> handler) {
        events_.filesHanded = std::move(handler);
    }

private:
    // Selects the frequently changing list's pending entry and draws the list now.
    void drawFrequentList();
    struct Control {
        const controls::ControlPlan* place = nullptr;
        HWND hwnd = nullptr;
        std::optional<COLORREF> background;
        HBRUSH brush = nullptr;
    };

    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK controlProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleControl(Control& control, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Each kind of control answers its own messages, in the file of its kind; nothing: the
    // message goes on to the control's own handling.
    std::optional<LRESULT> groupMessage(Control& control, HWND hwnd, UINT message, WPARAM wParam,
                                        LPARAM lParam);
    std::optional<LRESULT> linkMessage(Control& control, HWND hwnd, UINT message, WPARAM wParam,
                                       LPARAM lParam);
    std::optional<LRESULT> framedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> listMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> startButtonMessage(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam);
    // The notifications controls send to their parent.
    void buttonCommand(Control& control, UINT code);
    void listCommand(Control& control, UINT code);
    bool listTip(NMHDR& header);

    void createControls();
    void raiseOverlapping();
    void placeControls();
    void makeFonts();
    void applyFonts();
    int scaled(int pixels) const;
    Control* find(controls::Control control);
    const Control* find(controls::Control control) const;
    Control* find(HWND hwnd);
    LRESULT colourControl(HDC dc, HWND hwnd);
    void drawStartButton(const DRAWITEMSTRUCT& item);
    void drawListEntry(const DRAWITEMSTRUCT& item);
    void paintGroup(const Control& control, HWND hwnd);
    void paintBorder(HWND hwnd);
    void makeTooltip();
    int entryUnderPointer(HWND list) const;
    void radioClicked(Control& control);
    std::vector<HWND> tabStops() const;
    std::vector<HWND> radioGroup(HWND button) const;
    void focusByKeyboard(HWND hwnd);
    bool clickByKey(const Control& focused, WPARAM key, bool repeated, bool down);
    // The shown group that holds the keyboard (the import panel), or null.
    HWND keyboardHolder() const;
    LRESULT accessibleObject(const Control& control, HWND hwnd, WPARAM flags, LPARAM objectId);
    void filesDropped(HDROP drop);

    static constexpr UINT_PTR frequentTimer = 7;
    static constexpr UINT frequentInterval =
        150; // milliseconds between two drawings of a busy list

    HINSTANCE instance_;
    WindowEvents events_;
    HWND window_ = nullptr;
    unsigned dpi_ = 96;
    std::vector<Control> controls_;
    std::optional<COLORREF> windowBackground_;
    HBRUSH windowBrush_ = nullptr;
    SkinLook look_;
    HFONT uiFont_ = nullptr;
    HFONT song19_ = nullptr;
    HFONT song20_ = nullptr;
    int outerWidth_ = controls::designedWidth;
    int outerHeight_ = controls::designedHeight;
    UINT taskbarButtonCreated_ = 0;
    // Failure reasons by the mark number each marked entry carries as its item data.
    std::vector<std::wstring> failureReasons_;
    HWND frequentList_ = nullptr;
    // While the list changes frequently: the entry to select at the next drawing, or -1.
    int frequentSelection_ = -1;
    bool frequentChanged_ = false; // since the list was last drawn
    // The tooltip of the source list: an entry's whole path, or why it failed.
    HWND tooltip_ = nullptr;
    int tipEntry_ = -1;
    bool startHot_ = false; // the pointer is over the Start button
    std::wstring tipText_;
    HWND focus_ = nullptr;            // the control with the keyboard while the window is inactive
    HWND focusBeforePanel_ = nullptr; // where the keyboard was when the import panel opened
    // A control switched off with the keyboard on it, and the stop the keyboard went to.
    HWND displacedFrom_ = nullptr;
    HWND displacedTo_ = nullptr;
    HWND keyOnLink_ = nullptr; // the link Space or Return went down on
};

} // namespace win32
