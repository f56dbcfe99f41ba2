// Buttons: push buttons, check boxes, radio buttons (one on in each group) and the Start
// button, which the window draws itself.
#include "nativewindow.h"

namespace win32 {

using controls::Kind;

namespace {

void fillRounded(HDC dc, const RECT& r, COLORREF fill, COLORREF border, int radius) {
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, border);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    RoundRect(dc, r.left, r.top, r.right, r.bottom, radius, radius);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

} // namespace

void NativeWindow::radioClicked(Control& control) {
    // Exactly one button of a group is on: the group is the radio buttons of one parent.
    for (Control& other : controls_)
        if (other.place->kind == Kind::radio && other.place->parent == control.place->parent)
            SendMessageW(other.hwnd, BM_SETCHECK, &other == &control ? BST_CHECKED : BST_UNCHECKED,
                         0);
}

// A click of a push button, a check box or a radio button.
void NativeWindow::buttonCommand(Control& control, UINT code) {
    const Kind kind = control.place->kind;
    if (code != BN_CLICKED || (kind != Kind::radio && kind != Kind::button &&
                               kind != Kind::startButton && kind != Kind::check))
        return;
    if (kind == Kind::radio)
        radioClicked(control);
    if (events_.clicked)
        events_.clicked(control.place->control);
}

void NativeWindow::drawStartButton(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    COLORREF behind = GetSysColor(COLOR_BTNFACE);
    if (windowBackground_)
        behind = *windowBackground_;
    HBRUSH back = CreateSolidBrush(behind);
    FillRect(dc, &r, back);
    DeleteObject(back);

    const bool disabled = item.itemState & ODS_DISABLED;
    const bool pressed = item.itemState & ODS_SELECTED;
    const bool focused = item.itemState & ODS_FOCUS;
    COLORREF fill = pressed ? look_.accentPressed : startHot_ ? look_.accentHover : look_.accent;
    COLORREF border = focused ? look_.text : look_.accentPressed;
    COLORREF ink = RGB(0xff, 0xff, 0xff);
    if (disabled) {
        fill = behind;
        border = look_.disabled;
        ink = look_.disabled;
    }
    fillRounded(dc, r, fill, border, scaled(8));

    wchar_t caption[64]{};
    GetWindowTextW(item.hwndItem, caption, 64);
    HGDIOBJ old = SelectObject(dc, song19_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    DrawTextW(dc, caption, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

// The Start button is drawn lighter while the pointer is over it.
std::optional<LRESULT> NativeWindow::startButtonMessage(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message != WM_MOUSEMOVE && message != WM_MOUSELEAVE)
        return std::nullopt;
    const bool hot = message == WM_MOUSEMOVE;
    if (hot != startHot_) {
        startHot_ = hot;
        if (hot) {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&track);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    return std::nullopt;
}

} // namespace win32
