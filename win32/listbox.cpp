// The list of source files: its entries, the failure marks drawn in red with their reasons,
// the tooltip, the drawing of a list that changes many times a second, and dropped files.
#include "nativewindow.h"

#include <commctrl.h>
#include <shellapi.h>

namespace win32 {

void NativeWindow::makeTooltip() {
    HWND list = control(controls::Control::列表框1);
    tooltip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
    if (!tooltip_ || !list)
        return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(list);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scaled(600));
}

int NativeWindow::entryUnderPointer(HWND list) const {
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(list, &at);
    const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(at.x, at.y));
    return HIWORD(hit) == 0 ? int(LOWORD(hit)) : -1;
}

int NativeWindow::count(controls::Control list) const {
    HWND hwnd = control(list);
    return hwnd ? int(SendMessageW(hwnd, LB_GETCOUNT, 0, 0)) : 0;
}

std::wstring NativeWindow::item(controls::Control list, int index) const {
    HWND hwnd = control(list);
    if (!hwnd || index < 0 || index >= count(list))
        return {};
    const LRESULT length = SendMessageW(hwnd, LB_GETTEXTLEN, WPARAM(index), 0);
    if (length == LB_ERR)
        return {};
    std::wstring text(size_t(length) + 1, L'\0');
    const LRESULT got =
        SendMessageW(hwnd, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got == LB_ERR ? 0 : size_t(got));
    return text;
}

void NativeWindow::append(controls::Control list, std::wstring_view text) {
    if (HWND hwnd = control(list)) {
        const std::wstring entry(text);
        SendMessageW(hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
}

void NativeWindow::appendAll(controls::Control list, const std::vector<std::wstring>& entries) {
    HWND hwnd = control(list);
    if (!hwnd || entries.empty())
        return;
    if (hwnd != frequentList_)
        SendMessageW(hwnd, WM_SETREDRAW, FALSE, 0);
    SendMessageW(hwnd, LB_INITSTORAGE, entries.size(), 0);
    for (const std::wstring& entry : entries)
        SendMessageW(hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    if (hwnd != frequentList_) {
        SendMessageW(hwnd, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    }
}

void NativeWindow::removeFrom(controls::Control list, int first) {
    HWND hwnd = control(list);
    if (!hwnd || first < 0)
        return;
    if (hwnd != frequentList_)
        SendMessageW(hwnd, WM_SETREDRAW, FALSE, 0);
    for (int last = count(list) - 1; last >= first; --last)
        SendMessageW(hwnd, LB_DELETESTRING, WPARAM(last), 0);
    if (hwnd != frequentList_) {
        SendMessageW(hwnd, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    }
}

void NativeWindow::removeAt(controls::Control list, int index) {
    HWND hwnd = control(list);
    if (!hwnd || index < 0)
        return;
    SendMessageW(hwnd, LB_DELETESTRING, WPARAM(index), 0);
    // A list that changes frequently shows the entries gone at its next drawing, not with a
    // painting of its own for each (as a run that deletes its sources removes one an entry).
    if (hwnd == frequentList_) {
        ValidateRect(hwnd, nullptr);
        frequentChanged_ = true;
    }
}

void NativeWindow::clear(controls::Control list) {
    if (HWND hwnd = control(list))
        SendMessageW(hwnd, LB_RESETCONTENT, 0, 0);
}

void NativeWindow::markFailed(controls::Control list, int index, std::wstring_view reason) {
    HWND hwnd = control(list);
    if (!hwnd || index < 0 || index >= count(list))
        return;
    failureReasons_.emplace_back(reason);
    SendMessageW(hwnd, LB_SETITEMDATA, WPARAM(index), LPARAM(failureReasons_.size()));
    if (hwnd == frequentList_) {
        frequentChanged_ = true; // drawn with the list's next drawing
        return;
    }
    RECT r{};
    if (SendMessageW(hwnd, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
        InvalidateRect(hwnd, &r, TRUE);
}

void NativeWindow::clearMarks(controls::Control list) {
    HWND hwnd = control(list);
    if (!hwnd)
        return;
    for (int i = 0, n = count(list); i < n; ++i)
        SendMessageW(hwnd, LB_SETITEMDATA, WPARAM(i), 0);
    failureReasons_.clear();
    InvalidateRect(hwnd, nullptr, TRUE);
}

std::optional<std::wstring> NativeWindow::failure(controls::Control list, int index) const {
    HWND hwnd = control(list);
    if (!hwnd || index < 0 || index >= count(list))
        return std::nullopt;
    const LRESULT mark = SendMessageW(hwnd, LB_GETITEMDATA, WPARAM(index), 0);
    if (mark <= 0 || size_t(mark) > failureReasons_.size())
        return std::nullopt;
    return failureReasons_[size_t(mark) - 1];
}

void NativeWindow::setFrequentChanges(controls::Control list, bool on) {
    HWND hwnd = control(list);
    if (!hwnd)
        return;
    if (on && frequentList_ == nullptr) {
        frequentList_ = hwnd;
        SetTimer(window_, frequentTimer, frequentInterval, nullptr);
    } else if (!on && frequentList_ == hwnd) {
        KillTimer(window_, frequentTimer);
        frequentChanged_ = true; // its last state is drawn in any case
        drawFrequentList();
        frequentList_ = nullptr;
    }
}

int NativeWindow::selection(controls::Control list) const {
    HWND hwnd = control(list);
    if (!hwnd)
        return -1;
    if (hwnd == frequentList_ && frequentSelection_ >= 0)
        return frequentSelection_;
    const LRESULT selected = SendMessageW(hwnd, LB_GETCURSEL, 0, 0);
    return selected == LB_ERR ? -1 : int(selected);
}

void NativeWindow::select(controls::Control list, int index) {
    HWND hwnd = control(list);
    if (!hwnd)
        return;
    // A list that changes frequently takes its selection at its next drawing: selecting an
    // entry scrolls the list to it and has it painted, which once an entry is no use to anybody.
    if (hwnd == frequentList_) {
        frequentSelection_ = index;
        frequentChanged_ = true;
        return;
    }
    // A selection set by the program sends no notification.
    SendMessageW(hwnd, LB_SETCURSEL, WPARAM(index), 0);
}

// The list is not switched off for drawing in between (WM_SETREDRAW): under Wine that keeps
// the window busy with its update regions; what changes per entry (the selection, the marks)
// waits for this drawing instead.
void NativeWindow::drawFrequentList() {
    if (!frequentChanged_)
        return;
    frequentChanged_ = false;
    if (frequentSelection_ >= 0)
        SendMessageW(frequentList_, LB_SETCURSEL, WPARAM(frequentSelection_), 0);
    frequentSelection_ = -1;
    RedrawWindow(frequentList_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
}

void NativeWindow::acceptDrops(controls::Control list) {
    if (HWND hwnd = control(list))
        DragAcceptFiles(hwnd, TRUE);
}

void NativeWindow::filesDropped(HDROP drop) {
    std::vector<std::wstring> paths;
    const UINT files = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < files; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(size_t(length) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        paths.push_back(std::move(path));
    }
    DragFinish(drop);
    if (events_.filesDropped)
        events_.filesDropped(std::move(paths));
}

// An entry of a list: a long path keeps its start and its file name; a failed entry is red.
void NativeWindow::drawListEntry(const DRAWITEMSTRUCT& item) {
    if (item.itemID == UINT(-1))
        return;
    const Control* c = find(item.hwndItem);
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    const bool selected = item.itemState & ODS_SELECTED;
    COLORREF back = c && c->background ? *c->background : GetSysColor(COLOR_WINDOW);
    if (selected)
        back = look_.selection;
    HBRUSH brush = CreateSolidBrush(back);
    FillRect(dc, &r, brush);
    DeleteObject(brush);

    const LRESULT length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
    std::wstring text(length > 0 ? size_t(length) + 1 : 1, L'\0');
    const LRESULT got =
        SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? size_t(got) : 0);
    const bool failed = item.itemData > 0 && item.itemData <= failureReasons_.size();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, failed ? look_.failed
                            : (c && c->background ? look_.text : GetSysColor(COLOR_WINDOWTEXT)));
    RECT textRect{r.left + scaled(3), r.top, r.right - scaled(3), r.bottom};
    DrawTextW(dc, text.c_str(), int(text.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS);
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(dc, &r);
}

// The list: framed as the edit boxes are, its tooltip following the entry under the pointer,
// and the files dropped on it.
std::optional<LRESULT> NativeWindow::listMessage(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    if (const std::optional<LRESULT> framed = framedMessage(hwnd, message, wParam, lParam))
        return framed;
    if (message == WM_MOUSEMOVE && tooltip_) {
        // Another entry under the pointer: the tip goes and comes back with its text.
        if (entryUnderPointer(hwnd) != tipEntry_)
            SendMessageW(tooltip_, TTM_POP, 0, 0);
    } else if (message == WM_DROPFILES) {
        filesDropped(reinterpret_cast<HDROP>(wParam));
        return 0;
    }
    return std::nullopt;
}

void NativeWindow::listCommand(Control& control, UINT code) {
    if (code == LBN_SELCHANGE && events_.entrySelected)
        events_.entrySelected(control.place->control);
}

// The tooltip asks for its text: the whole path of the entry under the pointer, or why it
// failed. False for another notification.
bool NativeWindow::listTip(NMHDR& header) {
    if (header.hwndFrom != tooltip_ || header.code != TTN_GETDISPINFOW)
        return false;
    auto& info = reinterpret_cast<NMTTDISPINFOW&>(header);
    const controls::Control list = controls::Control::列表框1;
    tipEntry_ = entryUnderPointer(control(list));
    const std::optional<std::wstring> reason = failure(list, tipEntry_);
    tipText_ = reason ? *reason : item(list, tipEntry_);
    info.lpszText = tipText_.data();
    return true;
}

} // namespace win32
