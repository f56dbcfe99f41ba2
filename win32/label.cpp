// Static texts: labels, the links of the import panel, and the status line.
#include "nativewindow.h"

#include "accessible.h"

#include <commctrl.h>

namespace win32 {

namespace {

// A text that names a file on one line: shown on the status line with its middle left out
// when it is too long, so that it still ends with the file name, as the list shows entries.
bool isPathLine(std::wstring_view text) {
    return text.find_first_of(L"\\/") != std::wstring_view::npos &&
           text.find_first_of(L"\r\n") == std::wstring_view::npos;
}

} // namespace

void NativeWindow::setText(controls::Control name, std::wstring_view text) {
    if (HWND hwnd = control(name)) {
        const Control* c = find(hwnd);
        if (c->place->flags & controls::status) {
            const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
            SetWindowLongW(hwnd, GWL_STYLE,
                           isPathLine(text) ? style | SS_PATHELLIPSIS : style & ~SS_PATHELLIPSIS);
        }
        SetWindowTextW(hwnd, std::wstring(text).c_str());
        // A static text over a painted background leaves traces of a longer text unless its
        // whole area is drawn again.
        InvalidateRect(hwnd, nullptr, TRUE);
        // Screen readers hear of the new name (the status line's news, the Start button's
        // new caption); the status line's text is also its value.
        if (nameFollowsText(*c->place))
            NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
        if (c->place->flags & controls::status)
            NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
    }
}

// A link is a label that acts on the left mouse button and shows the focus frame the buttons
// show while it has the keyboard.
std::optional<LRESULT> NativeWindow::linkMessage(Control& control, HWND hwnd, UINT message,
                                                 WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETFOCUS || message == WM_KILLFOCUS) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
    if (message == WM_PAINT && GetFocus() == hwnd) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        const LRESULT ui = SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0);
        if (!(ui & UISF_HIDEFOCUS)) {
            HDC dc = GetDC(hwnd);
            RECT r{};
            GetClientRect(hwnd, &r);
            DrawFocusRect(dc, &r);
            ReleaseDC(hwnd, dc);
        }
        return result;
    }
    if (message == WM_LBUTTONDOWN && events_.linkPressed) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        events_.linkPressed(control.place->control);
        return result;
    }
    if (message == WM_LBUTTONUP && events_.linkReleased) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        events_.linkReleased(control.place->control);
        return result;
    }
    return std::nullopt;
}

} // namespace win32
