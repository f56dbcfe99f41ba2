// Group boxes: the main group and the import panel, drawn as a thin frame with the caption in
// its top line; a group that holds the keyboard (the panel) takes it while it is shown.
#include "nativewindow.h"

#include <algorithm>

namespace win32 {

HWND NativeWindow::keyboardHolder() const {
    for (const Control& c : controls_)
        if (c.hwnd && (c.place->flags & controls::holdsKeyboard) && IsWindowVisible(c.hwnd))
            return c.hwnd;
    return nullptr;
}

void NativeWindow::setVisible(controls::Control name, bool on) {
    HWND hwnd = control(name);
    if (!hwnd)
        return;
    const Control* c = find(name);
    const bool panel = c->place->flags & controls::holdsKeyboard;
    if (panel && on && !visible(name)) {
        HWND focus = GetFocus();
        if (focus && !IsChild(hwnd, focus))
            focusBeforePanel_ = focus;
    }
    ShowWindow(hwnd, on ? SW_SHOWNA : SW_HIDE);
    if (!panel)
        return;
    // The panel covers the window: while it is open the keyboard is in it, and afterwards
    // back where it was.
    HWND focus = GetFocus();
    if (on && (!focus || !IsChild(hwnd, focus))) {
        const std::vector<HWND> stops = tabStops();
        if (!stops.empty())
            SetFocus(stops.front());
    } else if (!on && (!focus || IsChild(hwnd, focus) || focus == window_)) {
        const std::vector<HWND> stops = tabStops();
        HWND back = focusBeforePanel_;
        if (std::find(stops.begin(), stops.end(), back) == stops.end())
            back = stops.empty() ? nullptr : stops.front();
        if (back)
            SetFocus(back);
    }
    if (!on)
        focusBeforePanel_ = nullptr;
}

// A group is drawn as a thin frame with its caption set into the top line, centred on it.
void NativeWindow::paintGroup(const Control& control, HWND hwnd) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH back = control.brush ? control.brush : GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &r, back);

    HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int lineY = scaled(6);
    RECT frame{r.left, r.top + lineY, r.right, r.bottom};
    HPEN pen = CreatePen(PS_SOLID, 1, look_.line);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, frame.left, frame.top, frame.right, frame.bottom, scaled(8), scaled(8));
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    const int length = GetWindowTextLengthW(hwnd);
    std::wstring caption(size_t(length) + 1, L'\0');
    caption.resize(size_t(GetWindowTextW(hwnd, caption.data(), length + 1)));
    if (!caption.empty()) {
        SIZE extent{};
        GetTextExtentPoint32W(dc, caption.c_str(), int(caption.size()), &extent);
        const int top = scaled(11) - metrics.tmAscent; // the baseline just above the contents
        RECT text{scaled(7), top, scaled(7) + extent.cx + scaled(6), top + metrics.tmHeight};
        FillRect(dc, &text, back);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, control.background ? look_.text : GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, caption.c_str(), int(caption.size()), &text,
                  DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// A group: the controls inside it report to the window, and it is opaque, so that the import
// panel hides what lies beneath it and takes the mouse there.
std::optional<LRESULT> NativeWindow::groupMessage(Control& control, HWND hwnd, UINT message,
                                                  WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return handle(message, wParam, lParam);
    case WM_ERASEBKGND: {
        RECT r{};
        GetClientRect(hwnd, &r);
        HBRUSH brush = control.brush ? control.brush : GetSysColorBrush(COLOR_BTNFACE);
        FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
        return 1;
    }
    case WM_PAINT:
        paintGroup(control, hwnd);
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    default:
        return std::nullopt;
    }
}

} // namespace win32
