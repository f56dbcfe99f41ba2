// The main window: its controls made from the plan, their places, fonts and colours, and the
// messages of the window itself. Each kind of control answers its own messages in a file of
// its own (button.cpp, edit.cpp, group.cpp, label.cpp, listbox.cpp); the keyboard's way
// through the window is in keyboard.cpp.
#include "nativewindow.h"

#include "accessible.h"
#include "openwith.h"
#include "resource.h"
#include "services.h"
#include "uirequests.h"

#include <commctrl.h>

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
// Identifies the subclass that createControls installs on every control with controlProc.
constexpr UINT_PTR subclassId = 1;

// Enumerates the families with this face at the default charset. The callback sets the flag on the
// first match and returns 0 to stop the enumeration there. When nothing matches, found stays
// false.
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
    // The fallback's metrics are taken as if at 96 dots per inch and scaled by hand: at 144 a
    // height of -12 becomes -18.
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, int(dpi), 96);
    }
    LOGFONTW font = metrics.lfMessageFont;
    // The first installed face in this order wins. When neither is found, the message font keeps
    // its own face.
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
    // A negative height asks for the character height, not the cell height. 19 pixels at 120 dots
    // per inch is -MulDiv(19, 120, 96), which is -24 after rounding.
    font.lfHeight = -MulDiv(pixelHeight, int(dpi), 96);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = GB2312_CHARSET;
    font.lfOutPrecision = OUT_STROKE_PRECIS;
    font.lfClipPrecision = CLIP_STROKE_PRECIS;
    font.lfQuality = DRAFT_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_DONTCARE;
    const wchar_t* face = L"宋体";
    // Noto Serif CJK SC replaces 宋体 only when neither 宋体 nor SimSun is installed and Noto is.
    // Otherwise the name 宋体 stays, even when it is missing, and font mapping picks a face.
    if (!fontInstalled(face) && !fontInstalled(L"SimSun") && fontInstalled(L"Noto Serif CJK SC"))
        face = L"Noto Serif CJK SC";
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

// A stop of the Tab key; of a group of radio buttons, only the first.
bool tabStop(const controls::ControlPlan& place) {
    // A tabOrder of 0 means no stop at all. For radio buttons, only the one flagged groupStart is
    // a stop.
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
        // Without SS_NOTIFY a static lets the mouse pass through, and linkMessage would never see
        // the button messages.
        return style | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | SS_NOTIFY;
    case Kind::check:
        return style | BS_AUTOCHECKBOX;
    case Kind::radio:
        // BS_RADIOBUTTON is not automatic: a click only notifies the parent, and the check mark
        // changes only when code sets it.
        return style | BS_RADIOBUTTON;
    case Kind::edit:
        return style | WS_BORDER | ES_AUTOHSCROLL | ((place.flags & readOnly) ? ES_READONLY : 0);
    case Kind::list:
        // The list is owner-drawn through WM_DRAWITEM and drawListEntry, but it keeps its strings
        // so LB_GETTEXT still works. LBS_NOINTEGRALHEIGHT keeps the planned height instead of
        // rounding it to whole entries.
        return style | WS_BORDER | LBS_NOTIFY | LBS_HASSTRINGS | LBS_OWNERDRAWFIXED |
               LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
    // These two kinds never get a window, because createControls skips them.
    case Kind::window:
    case Kind::dropTarget:
        break;
    }
    return style;
}

// Group boxes, push buttons, the start button, check boxes and radio buttons are all of the button
// class.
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

} // namespace

NativeWindow::NativeWindow(HINSTANCE instance, WindowEvents events)
    : instance_(instance), events_(std::move(events)) {
    // The id is 0 if registration fails; handle checks for that case.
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
    // A system colour index plus one stands for that colour's brush in a window class.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = windowClassName.data();
    RegisterClassExW(&windowClass);

    // A fixed frame: every control has a fixed place, so there is nothing to gain from
    // resizing or maximising.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const controls::ControlPlan& plan = controls::planOf(controls::Control::主窗口);
    // this travels as the creation parameter. windowProc stores it and sets window_ at
    // WM_NCCREATE, so window_ is already set when this call returns, which the check below relies
    // on.
    CreateWindowExW(WS_EX_CONTROLPARENT, windowClassName.data(),
                    platform::wide(plan.caption).c_str(), style, plan.place.left, plan.place.top,
                    plan.place.width, plan.place.height, nullptr, nullptr, instance, this);
    if (window_ == nullptr)
        return;
    // GetDpiForWindow gives 0 on failure, so the design value of 96 is used.
    dpi_ = GetDpiForWindow(window_);
    if (dpi_ == 0)
        dpi_ = 96;
    // Fonts are made before applyFonts needs them. Controls are created before they are placed.
    // The tooltip needs the list's handle to exist.
    makeFonts();
    createControls();
    placeControls();
    applyFonts();
    makeTooltip();
    // The plan's size went in unscaled; the window gets its final size, scaled from outerWidth_
    // and outerHeight_, here.
    SetWindowPos(window_, nullptr, 0, 0, scaled(outerWidth_), scaled(outerHeight_),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Each control's name atom is taken back from its property before the windows go. Fonts and the
// window brush are deleted only after DestroyWindow, when no control can still use them.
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

// MulDiv rounds: at 144 dots per inch, scaled(600) is 900 and scaled(3) is 5.
int NativeWindow::scaled(int pixels) const {
    return MulDiv(pixels, int(dpi_), 96);
}

void NativeWindow::createControls() {
    controls_.reserve(controls::windowPlan.size()); // the subclass data points into the vector
    for (const controls::ControlPlan& place : controls::windowPlan) {
        // find indexes controls_ by the control's number, so every plan entry gets a slot,
        // including the ones skipped below that have no window.
        Control& control = controls_.emplace_back();
        control.place = &place;
        if (place.kind == Kind::window || place.kind == Kind::dropTarget)
            continue;
        // A parent has to come earlier in the plan, or its slot's hwnd would still be null here.
        HWND parentWindow = place.parent == controls::Control::主窗口
                                ? window_
                                : controls_[size_t(place.parent)].hwnd;
        // WS_EX_CONTROLPARENT lets the dialog manager's Tab and arrow keys walk into a group's
        // children.
        DWORD exStyle = place.kind == Kind::group ? WS_EX_CONTROLPARENT : 0;

        // Static texts break lines at CR LF.
        std::wstring caption;
        // Only labels and links get CR before each LF: "a\nb" becomes "a\r\nb". Other kinds keep
        // the text unchanged.
        for (wchar_t c : platform::wide(place.caption)) {
            if (c == L'\n' && (place.kind == Kind::label || place.kind == Kind::link))
                caption += L'\r';
            caption += c;
        }
        // The id follows the control's number in the plan, so WM_COMMAND and GetDlgItem name it.
        control.hwnd = CreateWindowExW(
            exStyle, classOf(place.kind), caption.c_str(), styleOf(place), 0, 0, 0, 0, parentWindow,
            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId(place.control))), instance_,
            nullptr);
        const std::wstring name = platform::wide(place.name);
        // The atom is stored as the handle value of the property; the destructor removes it and
        // deletes the atom.
        SetPropW(control.hwnd, nameProperty,
                 reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GlobalAddAtomW(name.c_str()))));
        // Every message to the control goes first through controlProc, which finds the window
        // object through the data passed here.
        SetWindowSubclass(control.hwnd, &NativeWindow::controlProc, subclassId,
                          reinterpret_cast<DWORD_PTR>(this));
        // Check boxes and radio buttons flagged ticked start checked.
        if (place.flags & ticked)
            SendMessageW(control.hwnd, BM_SETCHECK, BST_CHECKED, 0);
    }
    // The main group lies beneath every other child of the window, the import panel above it.
    SetWindowPos(find(controls::Control::分组框1)->hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(find(controls::Control::分组框2)->hwnd, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // This runs after the two explicit moves, so only overlapping pairs change their order after
    // them.
    raiseOverlapping();
}

// Windows puts a child created later beneath the ones before it, so where two siblings
// overlap the earlier one would paint over the later one and take its clicks: the rectangle
// of "指定位置存放" reaches over the circle of "源位置存放". As in the Linux window, the later
// control of such a pair lies above the earlier one; siblings that do not overlap keep their
// order, and with it the order of the Tab key.
void NativeWindow::raiseOverlapping() {
    // Two rectangles must share a parent and intersect strictly; touching edges do not count. A
    // control at left 15 with width 120 and one at left 121 overlap, because 121 is less than 135.
    const auto overlap = [](const controls::ControlPlan& pa, const controls::ControlPlan& pb) {
        const controls::Rect &a = pa.place, &b = pb.place;
        return pa.parent == pb.parent && a.left < b.left + b.width && b.left < a.left + a.width &&
               a.top < b.top + b.height && b.top < a.top + a.height;
    };
    // Windows before lower in the z-order lie above it, so the walk goes back through GW_HWNDPREV
    // looking for upper.
    const auto above = [](HWND upper, HWND lower) {
        for (HWND w = GetWindow(lower, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
            if (w == upper)
                return true;
        return false;
    };
    // Every pair is checked with the later plan entry as the one to raise, so a control ends above
    // each earlier sibling it overlaps.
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
            // SetWindowPos puts top just below before, which is directly above beneath. When
            // beneath is already the topmost sibling, there is no before, and HWND_TOP is used.
            SetWindowPos(top.hwnd, before ? before : HWND_TOP, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
}

void NativeWindow::placeControls() {
    for (const Control& control : controls_) {
        if (!control.hwnd)
            continue;
        const controls::Rect& s = control.place->place;
        // The planned rectangle is in 96-dot pixels relative to the parent; it is scaled to the
        // window's current DPI.
        SetWindowPos(control.hwnd, nullptr, scaled(s.left), scaled(s.top), scaled(s.width),
                     scaled(s.height), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void NativeWindow::makeFonts() {
    // Called again on a DPI change, so the old fonts are freed first.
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
        // TRUE asks the control to redraw with the new font at once.
        SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        // An owner-drawn fixed list keeps its entry height when its font changes, so it gets the
        // font's height plus 2 scaled pixels: 19 becomes 21 at 96 dots per inch.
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

// A number beyond the vector gives null.
NativeWindow::Control* NativeWindow::find(controls::Control control) {
    const auto index = size_t(control);
    return index < controls_.size() ? &controls_[index] : nullptr;
}

const NativeWindow::Control* NativeWindow::find(controls::Control control) const {
    return const_cast<NativeWindow*>(this)->find(control);
}

// Linear search; any window that is not a control, such as the main window or the tooltip, gives
// null.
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
    // One extra place for the terminator. The result is cut to the count that GetWindowTextW
    // returns, which is 0 on failure.
    std::wstring text(size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(hwnd, text.data(), int(text.size()))));
    return text;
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
    // on to the next stop, and comes back when the control is switched on again while the
    // keyboard is still where it was sent (Import, off during an import it started).
    const bool active = GetActiveWindow() == window_;
    HWND focus = active ? GetFocus() : focus_;
    if (!on && focus == hwnd) {
        const std::vector<HWND> stops = tabStops();
        const auto at = std::find(stops.begin(), stops.end(), hwnd);
        // The next stop wraps around: with stops A, B, C, switching off C while it has the
        // keyboard sends it to A. A control that is not a stop, or the only one, moves nothing.
        if (at != stops.end() && stops.size() > 1) {
            HWND next = std::next(at) == stops.end() ? stops.front() : *std::next(at);
            if (active)
                SetFocus(next);
            else
                focus_ = next;
            // Only one displaced pair is remembered; a later move replaces it.
            displacedFrom_ = hwnd;
            displacedTo_ = next;
        }
    }
    EnableWindow(hwnd, on);
    // The keyboard goes back only if it still sits where it was sent and the control is visible.
    // Either way the pair is forgotten.
    if (on && hwnd == displacedFrom_) {
        if (focus == displacedTo_ && IsWindowVisible(hwnd)) {
            if (active)
                SetFocus(hwnd);
            else
                focus_ = hwnd;
        }
        displacedFrom_ = displacedTo_ = nullptr;
    }
}

bool NativeWindow::visible(controls::Control name) const {
    HWND hwnd = control(name);
    // Reads the control's own style bit, so a control inside a hidden group still reports true.
    return hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE);
}

void NativeWindow::setWindowBackground(COLORREF colour) {
    if (windowBrush_)
        DeleteObject(windowBrush_);
    windowBackground_ = colour;
    // WM_ERASEBKGND paints the window's client area with this brush.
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
    // colourControl hands this brush back for the control's WM_CTLCOLOR messages; the old one is
    // freed above.
    c->brush = CreateSolidBrush(colour);
    InvalidateRect(c->hwnd, nullptr, TRUE);
}

void NativeWindow::setLook(const SkinLook& look) {
    look_ = look;
    InvalidateRect(window_, nullptr, TRUE);
}

void NativeWindow::setOuterWidth(int width) {
    // Stored in design pixels so a DPI change can size the window again; the height stays as it is
    // now.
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

std::pair<int, int> NativeWindow::outerSize() const {
    RECT r{};
    GetWindowRect(window_, &r);
    // Converts back to design pixels: 658 screen pixels at 144 dots per inch is MulDiv(658, 96,
    // 144), 439 after rounding.
    return {MulDiv(r.right - r.left, 96, int(dpi_)), MulDiv(r.bottom - r.top, 96, int(dpi_))};
}

LRESULT NativeWindow::colourControl(HDC dc, HWND hwnd) {
    Control* c = find(hwnd);
    // Returning 0 leaves the control to the default colours; only controls with a skin background
    // are coloured.
    if (!c || !c->background)
        return 0;
    COLORREF text = look_.text;
    if (c->place->kind == Kind::link)
        text = look_.link;
    else if (c->place->flags & vertical)
        text = look_.muted;
    // A switched-off control takes the disabled colour over the link and muted colours.
    if (!IsWindowEnabled(hwnd))
        text = look_.disabled;
    SetTextColor(dc, text);
    SetBkColor(dc, *c->background);
    SetBkMode(dc, OPAQUE);
    return reinterpret_cast<LRESULT>(c->brush);
}

LRESULT CALLBACK NativeWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    NativeWindow* self = nullptr;
    // Messages that come before WM_NCCREATE find no pointer and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        self = static_cast<NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    // Only the window whose handle the object stored is passed on to handle.
    if (self && self->window_ == hwnd)
        return self->handle(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT NativeWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        // The dialog manager's Return and Escape come as IDOK and IDCANCEL; no control has
        // those numbers, and the keys that click have been handled before it (clickByKey).
        if ((LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) && HIWORD(wParam) == 0)
            return 0;
        Control* c = find(reinterpret_cast<HWND>(lParam));
        // The sender must be a known control whose id matches its plan number; anything else goes
        // to the default handling.
        if (!c || controlId(c->place->control) != LOWORD(wParam))
            break;
        if (c->place->kind == Kind::list)
            listCommand(*c, HIWORD(wParam));
        else
            buttonCommand(*c, HIWORD(wParam));
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        // A non-zero brush means colourControl set the colours; 0 falls through to the default
        // handling.
        if (LRESULT brush =
                colourControl(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
            return brush;
        break;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Only the start button is an owner-drawn button.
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
        // Without a skin brush, the class's button-face brush paints the background.
        if (windowBrush_) {
            RECT r{};
            GetClientRect(window_, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, windowBrush_);
            return 1;
        }
        break;
    case WM_SETCURSOR: {
        const Control* c = find(reinterpret_cast<HWND>(wParam));
        // Only the client area gets the hand; borders keep their normal pointers.
        if (c && (c->place->flags & hand) && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    case WM_NOTIFY:
        if (listTip(*reinterpret_cast<NMHDR*>(lParam)))
            return 0;
        break;
    case WM_GETOBJECT:
        // The window answers with the first plan entry, passed together with its own handle.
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
            // A remembered control that is gone or hidden is replaced by the plan's first focus.
            if (!focus_ || !IsWindowVisible(focus_))
                focus_ = control(controls::firstFocus());
            SetFocus(focus_);
        }
        return 0;
    case WM_TIMER:
        // Each tick draws the frequently changing list if anything changed since the last drawing.
        if (wParam == frequentTimer && frequentList_) {
            drawFrequentList();
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        // The new DPI is in the high word. The window moves to the suggested position, but its
        // size comes from the stored design size scaled to the new DPI, not from the suggested
        // rectangle.
        dpi_ = HIWORD(wParam);
        makeFonts();
        placeControls();
        applyFonts();
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, scaled(outerWidth_),
                     scaled(outerHeight_), SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_COPYDATA:
        // TRUE is returned only when handedFiles recognises the data; other data falls through.
        if (const std::optional<std::vector<std::wstring>> files =
                handedFiles(*reinterpret_cast<const COPYDATASTRUCT*>(lParam))) {
            if (events_.filesHanded)
                events_.filesHanded(*files);
            return TRUE;
        }
        break;
    case uiRequestMessage:
        // The request runs here on the window's thread.
        reinterpret_cast<UiRequest*>(lParam)->run();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        // The non-zero check keeps a failed registration, which gives id 0, from treating WM_NULL
        // as the task bar's message.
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
    // A handle that is not in controls_ gets the default subclass handling.
    if (Control* c = self->find(hwnd))
        return self->handleControl(*c, hwnd, message, wParam, lParam);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT NativeWindow::accessibleObject(const Control& control, HWND hwnd, WPARAM flags,
                                       LPARAM objectId) {
    EntryDescription describe;
    if (control.place->kind == Kind::list) {
        const controls::Control list = control.place->control;
        // For a list, each entry is described by its failure reason, if it has one.
        describe = [this, list](HWND, int index) { return failure(list, index); };
    }
    return answerAccessibleObject(hwnd, flags, objectId, *control.place, std::move(describe));
}

LRESULT NativeWindow::handleControl(Control& control, HWND hwnd, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
    // Assistive tools know each control by its name in the table.
    if (message == WM_GETOBJECT)
        if (const LRESULT answer = accessibleObject(control, hwnd, wParam, lParam))
            return answer;
    std::optional<LRESULT> answer;
    switch (control.place->kind) {
    case Kind::group:
        answer = groupMessage(control, hwnd, message, wParam, lParam);
        break;
    case Kind::link:
        answer = linkMessage(control, hwnd, message, wParam, lParam);
        break;
    case Kind::edit:
        answer = framedMessage(hwnd, message, wParam, lParam);
        break;
    case Kind::list:
        answer = listMessage(hwnd, message, wParam, lParam);
        break;
    case Kind::startButton:
        answer = startButtonMessage(hwnd, message, wParam, lParam);
        break;
    // Push buttons, check boxes, radio buttons and labels have no handler of their own, and all
    // their messages go to DefSubclassProc.
    default:
        break;
    }
    return answer ? *answer : DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace win32
