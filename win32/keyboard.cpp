// The keyboard's way through the window: the stops of the Tab key in the plan's order, the
// arrow keys in a group of radio buttons, Space on a link, and the keys the plan gives a
// click (Return, Escape, Delete).
#include "nativewindow.h"

#include <algorithm>

namespace win32 {

using controls::Kind;
using namespace controls; // the plan's flags

void NativeWindow::show(int showCommand) {
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    // The keyboard starts at the first stop of the Tab key.
    if (!focus_)
        focus_ = control(controls::firstFocus());
    SetFocus(focus_);
}

// The stops of the Tab key that take the keyboard now, in order: shown and enabled, and while
// a group that holds the keyboard is shown (the import panel) only its own, which is all the
// user sees. Of a group of radio buttons the stop is the button that is on.
std::vector<HWND> NativeWindow::tabStops() const {
    std::vector<const Control*> rows;
    for (const Control& c : controls_)
        if (c.hwnd && c.place->tabOrder != 0)
            rows.push_back(&c);
    std::sort(rows.begin(), rows.end(), [](const Control* a, const Control* b) {
        return a->place->tabOrder < b->place->tabOrder;
    });
    HWND holder = keyboardHolder();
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
        if (!IsWindowVisible(stop) || !IsWindowEnabled(stop) || (holder && !IsChild(holder, stop)))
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
    // The user has moved the keyboard: it stays where it is taken.
    displacedFrom_ = displacedTo_ = nullptr;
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
// one they reach on, Space on a link, which presses and releases it as the mouse button does,
// and the keys of the plan (clickByKey).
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
        // A key let go on a link it was not pressed on (it came there with the key down)
        // does nothing.
        const controls::Control name = focused->place->control;
        const bool repeated = down && (message.lParam & (1 << 30));
        if (down && !repeated) {
            keyOnLink_ = focus;
            if (events_.linkPressed)
                events_.linkPressed(name);
        } else if (!down && keyOnLink_ == focus) {
            keyOnLink_ = nullptr;
            if (events_.linkReleased)
                events_.linkReleased(name);
        }
        return true;
    }
    if (focused && !modified && (key == VK_RETURN || key == VK_ESCAPE || key == VK_DELETE))
        return clickByKey(*focused, key, down && (message.lParam & (1 << 30)), down);
    return false;
}

// Return, Escape and Delete click the control the plan names for the focused control
// (controls::keyTarget): Return a focused push button or link, Escape the panel's Cancel,
// Return in the panel's folder box its Import, Delete in the source list 移除. A control
// hidden or switched off takes no click; a key held down clicks once. True when the key was
// one of the plan's; the others go on to the control and the dialog manager, which clicks
// nothing with them (handle()).
bool NativeWindow::clickByKey(const Control& focused, WPARAM key, bool repeated, bool down) {
    const controls::Key pressed = key == VK_RETURN   ? controls::Key::enter
                                  : key == VK_ESCAPE ? controls::Key::escape
                                                     : controls::Key::del;
    const controls::Control target = controls::keyTarget(pressed, focused.place->control);
    Control* c = find(target);
    if (target == controls::Control::主窗口 || !c || !c->hwnd)
        return false;
    if (!down || repeated)
        return true;
    if (!IsWindowVisible(c->hwnd) || !IsWindowEnabled(c->hwnd))
        return true;
    // The click itself, as the mouse gives it; the keyboard stays where it is.
    if (c->place->kind == Kind::link) {
        if (events_.linkPressed)
            events_.linkPressed(target);
        if (events_.linkReleased)
            events_.linkReleased(target);
    } else {
        buttonCommand(*c, BN_CLICKED);
    }
    return true;
}

} // namespace win32
