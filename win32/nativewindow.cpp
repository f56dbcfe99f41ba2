#include "nativewindow.h"

#include "accessible.h"
#include "resource.h"
#include "services.h"
#include "uirequests.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace win32 {

namespace {

using controls::Kind;
using namespace controls; // the plan's flags

// The property that carries a control's layout name as a global atom, so that a program of
// the tests' own can tell the controls apart from outside.
constexpr wchar_t nameProperty[] = L"VellotanName";
constexpr UINT_PTR subclassId = 1;

bool fontInstalled(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
            *reinterpret_cast<bool*>(data) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The face for the controls' own text: the system's Chinese interface face where it is
// installed, then a Chinese face found through the system's font configuration, else the
// message font the system gives.
LOGFONTW interfaceFont(unsigned dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, int(dpi), 96);
    }
    LOGFONTW font = metrics.lfMessageFont;
    for (const wchar_t* face : {L"Microsoft YaHei UI", L"Noto Sans CJK SC"}) {
        if (fontInstalled(face)) {
            lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
            break;
        }
    }
    return font;
}

// The stored Song font: face 宋体, normal weight, GB2312, the given character height.
HFONT songFont(int pixelHeight, unsigned dpi) {
    LOGFONTW font{};
    font.lfHeight = -MulDiv(pixelHeight, int(dpi), 96);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = GB2312_CHARSET;
    font.lfOutPrecision = OUT_STROKE_PRECIS;
    font.lfClipPrecision = CLIP_STROKE_PRECIS;
    font.lfQuality = DRAFT_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_DONTCARE;
    const wchar_t* face = L"宋体";
    if (!fontInstalled(face) && !fontInstalled(L"SimSun") && fontInstalled(L"Noto Serif CJK SC"))
        face = L"Noto Serif CJK SC";
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

// A stop of the Tab key; of a group of radio buttons, only the first.
bool tabStop(const controls::ControlPlan& place) {
    return place.tabOrder != 0 && (place.kind != Kind::radio || (place.flags & groupStart));
}

DWORD styleOf(const controls::ControlPlan& place) {
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    if (!(place.flags & hidden))
        style |= WS_VISIBLE;
    if (tabStop(place))
        style |= WS_TABSTOP;
    // Every control is a group of its own for the arrow keys, but for the radio buttons that
    // follow the first of their group.
    if (place.kind != Kind::radio || (place.flags & groupStart))
        style |= WS_GROUP;
    switch (place.kind) {
    case Kind::group:
        return style | BS_GROUPBOX | WS_CLIPCHILDREN;
    case Kind::button:
        return style | BS_PUSHBUTTON;
    case Kind::startButton:
        return style | BS_OWNERDRAW;
    case Kind::label:
        if (place.flags & vertical)
            return style | SS_CENTER | SS_NOPREFIX;
        if (place.flags & status)
            return style | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;
        return style | SS_LEFT | SS_NOPREFIX;
    case Kind::link:
        return style | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | SS_NOTIFY;
    case Kind::check:
        return style | BS_AUTOCHECKBOX;
    case Kind::radio:
        return style | BS_RADIOBUTTON;
    case Kind::edit:
        return style | WS_BORDER | ES_AUTOHSCROLL | ((place.flags & readOnly) ? ES_READONLY : 0);
    case Kind::list:
        return style | WS_BORDER | LBS_NOTIFY | LBS_HASSTRINGS | LBS_OWNERDRAWFIXED |
               LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
    case Kind::window:
    case Kind::dropTarget:
        break;
    }
    return style;
}

const wchar_t* classOf(Kind kind) {
    switch (kind) {
    case Kind::label:
    case Kind::link:
        return WC_STATICW;
    case Kind::edit:
        return WC_EDITW;
    case Kind::list:
        return WC_LISTBOXW;
    default:
        return WC_BUTTONW;
    }
}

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

NativeWindow::NativeWindow(HINSTANCE instance, WindowEvents events)
    : instance_(instance), events_(std::move(events)) {
    taskbarButtonCreated_ = RegisterWindowMessageW(L"TaskbarButtonCreated");

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &NativeWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_VELLOTAN), IMAGE_ICON,
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_VELLOTAN), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = windowClassName.data();
    RegisterClassExW(&windowClass);

    // A fixed frame: every control has a fixed place, so there is nothing to gain from
    // resizing or maximising.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const controls::ControlPlan& plan = controls::planOf(controls::Control::主窗口);
    CreateWindowExW(WS_EX_CONTROLPARENT, windowClassName.data(),
                    platform::wide(plan.caption).c_str(), style, plan.place.left, plan.place.top,
                    plan.place.width, plan.place.height, nullptr, nullptr, instance, this);
    if (window_ == nullptr)
        return;
    dpi_ = GetDpiForWindow(window_);
    if (dpi_ == 0)
        dpi_ = 96;
    makeFonts();
    createControls();
    placeControls();
    applyFonts();
    makeTooltip();
    SetWindowPos(window_, nullptr, 0, 0, scaled(outerWidth_), scaled(outerHeight_),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

NativeWindow::~NativeWindow() {
    for (Control& control : controls_) {
        if (control.hwnd) {
            if (auto atom = static_cast<ATOM>(
                    reinterpret_cast<ULONG_PTR>(RemovePropW(control.hwnd, nameProperty))))
                GlobalDeleteAtom(atom);
        }
        if (control.brush)
            DeleteObject(control.brush);
    }
    if (window_)
        DestroyWindow(window_);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(windowBrush_), static_cast<HGDIOBJ>(uiFont_),
                           static_cast<HGDIOBJ>(song19_), static_cast<HGDIOBJ>(song20_)})
        if (object)
            DeleteObject(object);
}

void NativeWindow::show(int showCommand) {
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    // The keyboard starts at the first stop of the Tab key.
    if (!focus_)
        focus_ = control(controls::firstFocus());
    SetFocus(focus_);
}

bool NativeWindow::inside(HWND hwnd, controls::Control group) const {
    HWND outer = control(group);
    return outer && IsChild(outer, hwnd);
}

// The stops of the Tab key that take the keyboard now, in order: shown and enabled, and while
// the import panel is open only the panel's own, which is all the user sees. Of a group of
// radio buttons the stop is the button that is on.
std::vector<HWND> NativeWindow::tabStops() const {
    std::vector<const Control*> rows;
    for (const Control& c : controls_)
        if (c.hwnd && c.place->tabOrder != 0)
            rows.push_back(&c);
    std::sort(rows.begin(), rows.end(), [](const Control* a, const Control* b) {
        return a->place->tabOrder < b->place->tabOrder;
    });
    const bool panelOpen = visible(controls::Control::分组框2);
    std::vector<HWND> stops;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Control& c = *rows[i];
        if (c.place->kind == Kind::radio && !(c.place->flags & groupStart))
            continue; // counted with the first of its group
        HWND stop = c.hwnd;
        if (c.place->kind == Kind::radio)
            for (const HWND button : radioGroup(c.hwnd))
                if (SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED)
                    stop = button;
        if (!IsWindowVisible(stop) || !IsWindowEnabled(stop) ||
            (panelOpen && !inside(stop, controls::Control::分组框2)))
            continue;
        stops.push_back(stop);
    }
    return stops;
}

// The radio buttons of the group `button` belongs to, in the order of the Tab key.
std::vector<HWND> NativeWindow::radioGroup(HWND button) const {
    const Control* c = const_cast<NativeWindow*>(this)->find(button);
    std::vector<const Control*> group;
    if (c && c->place->kind == Kind::radio)
        for (const Control& other : controls_)
            if (other.place->kind == Kind::radio && other.place->parent == c->place->parent)
                group.push_back(&other);
    std::sort(group.begin(), group.end(), [](const Control* a, const Control* b) {
        return a->place->tabOrder < b->place->tabOrder;
    });
    std::vector<HWND> buttons;
    for (const Control* member : group)
        buttons.push_back(member->hwnd);
    return buttons;
}

void NativeWindow::focusByKeyboard(HWND hwnd) {
    // From now on the window shows where the keyboard is.
    SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    SetFocus(hwnd);
    if (const Control* c = find(hwnd); c && c->place->kind == Kind::edit)
        SendMessageW(hwnd, EM_SETSEL, 0, -1);
}

// The keys that move through the window and act on its links, before the dialog manager
// sees them: Tab and Shift+Tab through the stops of the layout's order (which crosses between
// the window's own controls and those of its groups, where the system would go through one
// parent's controls at a time), the arrow keys within a group of radio buttons, turning the
// one they reach on, and Space on a link, which presses and releases it as the mouse button
// does.
bool NativeWindow::keyboard(const MSG& message) {
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd))
        return false;
    const bool down = message.message == WM_KEYDOWN;
    if (!down && message.message != WM_KEYUP)
        return false;
    const bool modified = GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0;
    HWND focus = GetFocus();
    const Control* focused = focus ? find(focus) : nullptr;
    const WPARAM key = message.wParam;
    if (key == VK_TAB && !modified) {
        if (!down)
            return true;
        const std::vector<HWND> stops = tabStops();
        if (stops.empty())
            return true;
        // A radio button stands for the stop of its group.
        HWND at = focus;
        for (const HWND button : radioGroup(focus))
            if (std::find(stops.begin(), stops.end(), button) != stops.end())
                at = button;
        const auto found = std::find(stops.begin(), stops.end(), at);
        const bool back = GetKeyState(VK_SHIFT) < 0;
        size_t next = 0;
        if (found == stops.end())
            next = back ? stops.size() - 1 : 0;
        else
            next = (size_t(found - stops.begin()) + (back ? stops.size() - 1 : 1)) % stops.size();
        focusByKeyboard(stops[next]);
        return true;
    }
    if (focused && focused->place->kind == Kind::radio && !modified &&
        (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN)) {
        if (!down)
            return true;
        const std::vector<HWND> group = radioGroup(focus);
        const auto found = std::find(group.begin(), group.end(), focus);
        const bool back = key == VK_LEFT || key == VK_UP;
        const size_t next =
            (size_t(found - group.begin()) + (back ? group.size() - 1 : 1)) % group.size();
        focusByKeyboard(group[next]);
        SendMessageW(group[next], BM_CLICK, 0, 0);
        return true;
    }
    if (focused && focused->place->kind == Kind::link && key == VK_SPACE && !modified) {
        const controls::Control name = focused->place->control;
        const bool repeated = down && (message.lParam & (1 << 30));
        if (down && !repeated && events_.linkPressed)
            events_.linkPressed(name);
        else if (!down && events_.linkReleased)
            events_.linkReleased(name);
        return true;
    }
    return false;
}

// Return and Escape as the dialog manager reports them: Escape cancels the import panel while
// it is open, Return in its folder box imports, and Return on a button presses it.
void NativeWindow::dialogKey(WORD id) {
    const auto pressLink = [this](controls::Control link) {
        if (!visible(link))
            return;
        if (events_.linkPressed)
            events_.linkPressed(link);
        if (events_.linkReleased)
            events_.linkReleased(link);
    };
    HWND focus = GetFocus();
    const Control* focused = focus ? find(focus) : nullptr;
    if (id == IDCANCEL && visible(controls::Control::分组框2)) {
        pressLink(controls::Control::标签6);
    } else if (id == IDOK && focused && focused->place->control == controls::Control::编辑框2) {
        pressLink(controls::Control::标签5);
    } else if (id == IDOK && focused &&
               (focused->place->kind == Kind::button ||
                focused->place->kind == Kind::startButton)) {
        SendMessageW(focus, BM_CLICK, 0, 0);
    }
}

int NativeWindow::scaled(int pixels) const {
    return MulDiv(pixels, int(dpi_), 96);
}

void NativeWindow::createControls() {
    controls_.reserve(controls::windowPlan.size()); // the subclass data points into the vector
    for (const controls::ControlPlan& place : controls::windowPlan) {
        Control& control = controls_.emplace_back();
        control.place = &place;
        if (place.kind == Kind::window || place.kind == Kind::dropTarget)
            continue;
        HWND parentWindow = place.parent == controls::Control::主窗口
                                ? window_
                                : controls_[size_t(place.parent)].hwnd;
        DWORD exStyle = place.kind == Kind::group ? WS_EX_CONTROLPARENT : 0;

        // Static texts break lines at CR LF.
        std::wstring caption;
        for (wchar_t c : platform::wide(place.caption)) {
            if (c == L'\n' && (place.kind == Kind::label || place.kind == Kind::link))
                caption += L'\r';
            caption += c;
        }
        // The id is the control's number in the plan, so WM_COMMAND and GetDlgItem name it.
        control.hwnd = CreateWindowExW(
            exStyle, classOf(place.kind), caption.c_str(), styleOf(place), 0, 0, 0, 0, parentWindow,
            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(place.control)), instance_, nullptr);
        const std::wstring name = platform::wide(place.name);
        SetPropW(control.hwnd, nameProperty,
                 reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GlobalAddAtomW(name.c_str()))));
        SetWindowSubclass(control.hwnd, &NativeWindow::controlProc, subclassId,
                          reinterpret_cast<DWORD_PTR>(this));
        if (place.flags & ticked)
            SendMessageW(control.hwnd, BM_SETCHECK, BST_CHECKED, 0);
    }
    // The main group lies beneath every other child of the window, the import panel above it.
    SetWindowPos(find(controls::Control::分组框1)->hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(find(controls::Control::分组框2)->hwnd, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    raiseOverlapping();
}

// Windows puts a child created later beneath the ones before it, so where two siblings
// overlap the earlier one would paint over the later one and take its clicks: the rectangle
// of "指定位置存放" reaches over the circle of "源位置存放". As in the Linux window, the later
// control of such a pair lies above the earlier one; siblings that do not overlap keep their
// order, and with it the order of the Tab key.
void NativeWindow::raiseOverlapping() {
    const auto overlap = [](const controls::ControlPlan& pa, const controls::ControlPlan& pb) {
        const controls::Rect &a = pa.place, &b = pb.place;
        return pa.parent == pb.parent && a.left < b.left + b.width && b.left < a.left + a.width &&
               a.top < b.top + b.height && b.top < a.top + a.height;
    };
    const auto above = [](HWND upper, HWND lower) {
        for (HWND w = GetWindow(lower, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
            if (w == upper)
                return true;
        return false;
    };
    for (size_t later = 0; later < controls_.size(); ++later) {
        const Control& top = controls_[later];
        if (!top.hwnd)
            continue;
        for (size_t earlier = 0; earlier < later; ++earlier) {
            const Control& beneath = controls_[earlier];
            if (!beneath.hwnd || !overlap(*top.place, *beneath.place) ||
                above(top.hwnd, beneath.hwnd))
                continue;
            // Just above the earlier control: behind the window that lies above it.
            HWND before = GetWindow(beneath.hwnd, GW_HWNDPREV);
            SetWindowPos(top.hwnd, before ? before : HWND_TOP, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
}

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

void NativeWindow::placeControls() {
    for (const Control& control : controls_) {
        if (!control.hwnd)
            continue;
        const controls::Rect& s = control.place->place;
        SetWindowPos(control.hwnd, nullptr, scaled(s.left), scaled(s.top), scaled(s.width),
                     scaled(s.height), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void NativeWindow::makeFonts() {
    for (HFONT* font : {&uiFont_, &song19_, &song20_}) {
        if (*font)
            DeleteObject(*font);
        *font = nullptr;
    }
    const LOGFONTW face = interfaceFont(dpi_);
    uiFont_ = CreateFontIndirectW(&face);
    song19_ = songFont(19, dpi_);
    song20_ = songFont(20, dpi_);
}

void NativeWindow::applyFonts() {
    for (const Control& control : controls_) {
        if (!control.hwnd)
            continue;
        HFONT font = uiFont_;
        if (control.place->flags & songFont19)
            font = song19_;
        else if (control.place->flags & songFont20)
            font = song20_;
        SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (control.place->kind == Kind::list) {
            HDC dc = GetDC(control.hwnd);
            HGDIOBJ old = SelectObject(dc, font);
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            SelectObject(dc, old);
            ReleaseDC(control.hwnd, dc);
            SendMessageW(control.hwnd, LB_SETITEMHEIGHT, 0, metrics.tmHeight + scaled(2));
        }
    }
}

NativeWindow::Control* NativeWindow::find(controls::Control control) {
    const auto index = size_t(control);
    return index < controls_.size() ? &controls_[index] : nullptr;
}

const NativeWindow::Control* NativeWindow::find(controls::Control control) const {
    return const_cast<NativeWindow*>(this)->find(control);
}

NativeWindow::Control* NativeWindow::find(HWND hwnd) {
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [&](const Control& c) { return c.hwnd == hwnd; });
    return it == controls_.end() ? nullptr : &*it;
}

HWND NativeWindow::control(controls::Control control) const {
    const Control* c = find(control);
    return c ? c->hwnd : nullptr;
}

std::wstring NativeWindow::text(controls::Control name) const {
    HWND hwnd = control(name);
    if (!hwnd)
        return {};
    std::wstring text(size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(hwnd, text.data(), int(text.size()))));
    return text;
}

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
        if (const Control* c = find(hwnd); c && (c->place->flags & status)) {
            const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
            SetWindowLongW(hwnd, GWL_STYLE,
                           isPathLine(text) ? style | SS_PATHELLIPSIS : style & ~SS_PATHELLIPSIS);
        }
        SetWindowTextW(hwnd, std::wstring(text).c_str());
        // A static text over a painted background leaves traces of a longer text unless its
        // whole area is drawn again.
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

bool NativeWindow::checked(controls::Control name) const {
    HWND hwnd = control(name);
    return hwnd && SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void NativeWindow::setChecked(controls::Control name, bool on) {
    if (HWND hwnd = control(name))
        SendMessageW(hwnd, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool NativeWindow::enabled(controls::Control name) const {
    HWND hwnd = control(name);
    return hwnd && IsWindowEnabled(hwnd);
}

void NativeWindow::setEnabled(controls::Control name, bool on) {
    HWND hwnd = control(name);
    if (!hwnd)
        return;
    // A control switched off with the keyboard on it would leave the keyboard nowhere: it moves
    // on to the next stop.
    if (!on && GetFocus() == hwnd) {
        const std::vector<HWND> stops = tabStops();
        const auto at = std::find(stops.begin(), stops.end(), hwnd);
        if (at != stops.end() && stops.size() > 1)
            SetFocus(std::next(at) == stops.end() ? stops.front() : *std::next(at));
    }
    EnableWindow(hwnd, on);
}

bool NativeWindow::visible(controls::Control name) const {
    HWND hwnd = control(name);
    return hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE);
}

void NativeWindow::setVisible(controls::Control name, bool on) {
    HWND hwnd = control(name);
    if (!hwnd)
        return;
    const bool panel = name == controls::Control::分组框2;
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

void NativeWindow::setWindowBackground(COLORREF colour) {
    if (windowBrush_)
        DeleteObject(windowBrush_);
    windowBackground_ = colour;
    windowBrush_ = CreateSolidBrush(colour);
    InvalidateRect(window_, nullptr, TRUE);
}

void NativeWindow::setBackground(controls::Control name, COLORREF colour) {
    Control* c = find(name);
    if (!c || !c->hwnd)
        return;
    if (c->brush)
        DeleteObject(c->brush);
    c->background = colour;
    c->brush = CreateSolidBrush(colour);
    InvalidateRect(c->hwnd, nullptr, TRUE);
}

void NativeWindow::setLook(const SkinLook& look) {
    look_ = look;
    InvalidateRect(window_, nullptr, TRUE);
}

void NativeWindow::setOuterWidth(int width) {
    outerWidth_ = width;
    RECT r{};
    GetWindowRect(window_, &r);
    SetWindowPos(window_, nullptr, 0, 0, scaled(width), r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeWindow::setOuterHeight(int height) {
    outerHeight_ = height;
    RECT r{};
    GetWindowRect(window_, &r);
    SetWindowPos(window_, nullptr, 0, 0, r.right - r.left, scaled(height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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

namespace {
constexpr UINT_PTR frequentTimer = 7;
constexpr UINT frequentInterval = 150; // milliseconds between two drawings of a busy list
} // namespace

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

std::pair<int, int> NativeWindow::outerSize() const {
    RECT r{};
    GetWindowRect(window_, &r);
    return {MulDiv(r.right - r.left, 96, int(dpi_)), MulDiv(r.bottom - r.top, 96, int(dpi_))};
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

void NativeWindow::radioClicked(Control& control) {
    // Exactly one button of a group is on: the group is the radio buttons of one parent.
    for (Control& other : controls_)
        if (other.place->kind == Kind::radio && other.place->parent == control.place->parent)
            SendMessageW(other.hwnd, BM_SETCHECK, &other == &control ? BST_CHECKED : BST_UNCHECKED,
                         0);
}

LRESULT NativeWindow::colourControl(HDC dc, HWND hwnd) {
    Control* c = find(hwnd);
    if (!c || !c->background)
        return 0;
    COLORREF text = look_.text;
    if (c->place->kind == Kind::link)
        text = look_.link;
    else if (c->place->flags & vertical)
        text = look_.muted;
    if (!IsWindowEnabled(hwnd))
        text = look_.disabled;
    SetTextColor(dc, text);
    SetBkColor(dc, *c->background);
    SetBkMode(dc, OPAQUE);
    return reinterpret_cast<LRESULT>(c->brush);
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

LRESULT CALLBACK NativeWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    NativeWindow* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (self && self->window_ == hwnd)
        return self->handle(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT NativeWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        // The dialog manager's Return and Escape come as IDOK and IDCANCEL, which are also the
        // numbers of the two top groups; a group box itself never sends a command.
        if ((LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) && HIWORD(wParam) == 0) {
            dialogKey(LOWORD(wParam));
            return 0;
        }
        // A control's id is its number in the plan.
        Control* c = find(controls::Control(LOWORD(wParam)));
        if (!c || !c->hwnd || c->hwnd != reinterpret_cast<HWND>(lParam))
            break;
        const UINT code = HIWORD(wParam);
        const Kind kind = c->place->kind;
        if (code == BN_CLICKED && kind == Kind::radio) {
            radioClicked(*c);
            if (events_.clicked)
                events_.clicked(c->place->control);
        } else if (code == BN_CLICKED &&
                   (kind == Kind::button || kind == Kind::startButton || kind == Kind::check)) {
            if (events_.clicked)
                events_.clicked(c->place->control);
        } else if (code == LBN_SELCHANGE && kind == Kind::list) {
            if (events_.entrySelected)
                events_.entrySelected(c->place->control);
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        if (LRESULT brush =
                colourControl(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
            return brush;
        break;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlType == ODT_BUTTON) {
            drawStartButton(*item);
            return TRUE;
        }
        if (item->CtlType == ODT_LISTBOX) {
            drawListEntry(*item);
            return TRUE;
        }
        break;
    }
    case WM_ERASEBKGND:
        if (windowBrush_) {
            RECT r{};
            GetClientRect(window_, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, windowBrush_);
            return 1;
        }
        break;
    case WM_SETCURSOR: {
        const Control* c = find(reinterpret_cast<HWND>(wParam));
        if (c && (c->place->flags & hand) && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->hwndFrom == tooltip_ && header->code == TTN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            const controls::Control list = controls::Control::列表框1;
            tipEntry_ = entryUnderPointer(control(list));
            const std::optional<std::wstring> reason = failure(list, tipEntry_);
            tipText_ = reason ? *reason : item(list, tipEntry_);
            info->lpszText = tipText_.data();
            return 0;
        }
        break;
    }
    case WM_GETOBJECT:
        if (!controls_.empty())
            if (const LRESULT answer = accessibleObject(controls_.front(), window_, wParam, lParam))
                return answer;
        break;
    case WM_ACTIVATE:
        // The keyboard stays where it was when the window is left and comes back.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(window_, focus))
                focus_ = focus;
        } else {
            if (!focus_ || !IsWindowVisible(focus_))
                focus_ = control(controls::firstFocus());
            SetFocus(focus_);
        }
        return 0;
    case WM_TIMER:
        if (wParam == frequentTimer && frequentList_) {
            drawFrequentList();
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        dpi_ = HIWORD(wParam);
        makeFonts();
        placeControls();
        applyFonts();
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, scaled(outerWidth_),
                     scaled(outerHeight_), SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case uiRequestMessage:
        reinterpret_cast<UiRequest*>(lParam)->run();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        if (message == taskbarButtonCreated_ && taskbarButtonCreated_ != 0) {
            if (events_.taskbarButtonCreated)
                events_.taskbarButtonCreated();
            return 0;
        }
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK NativeWindow::controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<NativeWindow*>(data);
    if (Control* c = self->find(hwnd))
        return self->handleControl(*c, hwnd, message, wParam, lParam);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT NativeWindow::accessibleObject(const Control& control, HWND hwnd, WPARAM flags,
                                       LPARAM objectId) {
    EntryDescription describe;
    if (control.place->kind == Kind::list) {
        const controls::Control list = control.place->control;
        describe = [this, list](HWND, int index) { return failure(list, index); };
    }
    return answerAccessibleObject(
        hwnd, flags, objectId, platform::wide(control.place->accessibleName), std::move(describe));
}

LRESULT NativeWindow::handleControl(Control& control, HWND hwnd, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
    const Kind kind = control.place->kind;
    // Assistive tools know each control by its name in the table.
    if (message == WM_GETOBJECT)
        if (const LRESULT answer = accessibleObject(control, hwnd, wParam, lParam))
            return answer;
    if (kind == Kind::group) {
        switch (message) {
        // The controls inside a group report to the window, which handles them all.
        case WM_COMMAND:
        case WM_DRAWITEM:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
            return handle(message, wParam, lParam);
        // A group is opaque: the import panel hides what lies beneath it and takes the mouse
        // there.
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
            break;
        }
    } else if (kind == Kind::link) {
        if (message == WM_SETFOCUS || message == WM_KILLFOCUS) {
            const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return result;
        }
        if (message == WM_PAINT && GetFocus() == hwnd) {
            // A link with the keyboard shows the focus frame the buttons show.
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
            const controls::Control name = control.place->control;
            LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            events_.linkPressed(name);
            return result;
        }
        if (message == WM_LBUTTONUP && events_.linkReleased) {
            const controls::Control name = control.place->control;
            LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            events_.linkReleased(name);
            return result;
        }
    } else if ((kind == Kind::edit || kind == Kind::list) &&
               (message == WM_SETFOCUS || message == WM_KILLFOCUS)) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        return result;
    } else if ((kind == Kind::edit || kind == Kind::list) && message == WM_NCPAINT) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        paintBorder(hwnd);
        return result;
    } else if (kind == Kind::startButton && (message == WM_MOUSEMOVE || message == WM_MOUSELEAVE)) {
        const bool hot = message == WM_MOUSEMOVE;
        if (hot != startHot_) {
            startHot_ = hot;
            if (hot) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
            }
            InvalidateRect(hwnd, nullptr, FALSE);
        }
    } else if (kind == Kind::list && message == WM_MOUSEMOVE && tooltip_) {
        // Another entry under the pointer: the tip goes and comes back with its text.
        if (entryUnderPointer(hwnd) != tipEntry_)
            SendMessageW(tooltip_, TTM_POP, 0, 0);
    } else if (kind == Kind::list && message == WM_DROPFILES) {
        filesDropped(reinterpret_cast<HDROP>(wParam));
        return 0;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace win32
