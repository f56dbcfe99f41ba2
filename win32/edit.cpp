// Edit boxes, and the frame they share with the list.
#include "nativewindow.h"

#include <commctrl.h>

namespace win32 {

// Edit boxes and lists have a one-pixel frame in the skin's line colour.
void NativeWindow::paintBorder(HWND hwnd) {
    HDC dc = GetWindowDC(hwnd);
    RECT r{};
    GetWindowRect(hwnd, &r);
    OffsetRect(&r, -r.left, -r.top);
    HBRUSH brush = CreateSolidBrush(GetFocus() == hwnd ? look_.accent : look_.lineStrong);
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
}

// Edit boxes and lists: their frame shows whether they have the keyboard.
std::optional<LRESULT> NativeWindow::framedMessage(HWND hwnd, UINT message, WPARAM wParam,
                                                   LPARAM lParam) {
    if (message == WM_SETFOCUS || message == WM_KILLFOCUS) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        return result;
    }
    if (message == WM_NCPAINT) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        paintBorder(hwnd);
        return result;
    }
    return std::nullopt;
}

} // namespace win32
