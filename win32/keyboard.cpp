// The keyboard's way through the window: the stops of the Tab key in the plan's order, the
// arrow keys in a group of radio buttons, Space on a link, and Return and Escape as the dialog
// manager reports them.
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
// one they reach on, and Space or Return on a link, which presses and releases it as the mouse
// button does (Return as on a push button).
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
    if (focused && focused->place->kind == Kind::link && (key == VK_SPACE || key == VK_RETURN) &&
        !modified) {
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

} // namespace win32
