/*
 * Adapts the logic's controls::Window calls to a NativeWindow. Texts go through platform::wide on
 * the way in and platform::narrow on the way out; other calls pass straight to native_, except
 * those naming 主窗口, which act on the top-level window's handle. Native events come back through
 * the WindowEvents lambdas set in the constructor, which turn them into (control, event) pairs
 * looked up in handlers_, or hand dropped paths to dropHandler_. File drops take two calls in
 * order: registerDropTarget only records the list, and switchOnDropTarget turns drops on for it.
 */
#include "controlswindow.h"

#include "services.h"

namespace win32 {

namespace {

using controls::Control;

// The single name that stands for the top-level window itself rather than one of its child
// controls.
bool isWindow(Control control) {
    return control == Control::主窗口;
}

} // namespace

// The events are filled in before the NativeWindow exists because it takes them by move. Link
// presses become leftPressed and releases become leftReleased. Each lambda captures this, which is
// sound because native_ is owned here and dies with this object.
ControlsWindow::ControlsWindow(HINSTANCE instance) {
    WindowEvents events;
    events.clicked = [this](Control control) { raise(control, controls::Event::clicked); };
    events.entrySelected = [this](Control control) {
        raise(control, controls::Event::entrySelected);
    };
    events.linkPressed = [this](Control control) { raise(control, controls::Event::leftPressed); };
    events.linkReleased = [this](Control control) {
        raise(control, controls::Event::leftReleased);
    };
    events.filesDropped = [this](std::vector<std::wstring> paths) { dropped(paths); };
    native_ = std::make_unique<NativeWindow>(instance, std::move(events));
    // Emplaced only after native_, since it needs the window's handle; it is bound to the thread
    // running the constructor.
    requests_.emplace(native_->handle(), GetCurrentThreadId());
}

// An event nobody connected to is dropped silently.
void ControlsWindow::raise(Control control, controls::Event event) {
    const auto found = handlers_.find({control, event});
    if (found == handlers_.end())
        return;
    // A handler may connect others; the ones connected now are the ones that run.
    const std::vector<std::function<void()>> handlers = found->second;
    for (const auto& handler : handlers)
        handler();
}

// With no drop handler the paths are discarded. Otherwise each path becomes one line, in the order
// given.
void ControlsWindow::dropped(const std::vector<std::wstring>& paths) {
    if (!dropHandler_)
        return;
    std::vector<controls::Text> lines;
    for (const std::wstring& path : paths)
        lines.push_back(platform::narrow(path));
    dropHandler_(lines);
}

controls::Text ControlsWindow::text(Control control) const {
    // For 主窗口 the answer is the caption from its plan, not text read back from the native window.
    if (isWindow(control))
        return controls::Text(controls::planOf(control).caption);
    return platform::narrow(native_->text(control));
}

void ControlsWindow::setText(Control control, const controls::Text& text) {
    if (isWindow(control))
        SetWindowTextW(native_->handle(), platform::wide(text).c_str());
    else
        native_->setText(control, platform::wide(text));
}

bool ControlsWindow::isTicked(Control control) const {
    return native_->checked(control);
}

void ControlsWindow::setTicked(Control control, bool ticked) {
    native_->setChecked(control, ticked);
}

bool ControlsWindow::isEnabled(Control control) const {
    if (isWindow(control))
        return IsWindowEnabled(native_->handle());
    return native_->enabled(control);
}

void ControlsWindow::setEnabled(Control control, bool enabled) {
    if (isWindow(control))
        EnableWindow(native_->handle(), enabled);
    else
        native_->setEnabled(control, enabled);
}

bool ControlsWindow::isVisible(Control control) const {
    if (isWindow(control))
        return IsWindowVisible(native_->handle());
    if (control == Control::拖放对象1)
        return false; // no body on screen
    return native_->visible(control);
}

void ControlsWindow::setVisible(Control control, bool visible) {
    if (isWindow(control))
        ShowWindow(native_->handle(), visible ? SW_SHOW : SW_HIDE);
    else
        native_->setVisible(control, visible);
}

void ControlsWindow::setBackgroundColour(Control control, controls::Colour colour) {
    // RGB packs red into the low byte, so {255, 128, 0} becomes 0x000080FF.
    const COLORREF value = RGB(colour.red, colour.green, colour.blue);
    if (isWindow(control))
        native_->setWindowBackground(value);
    else
        native_->setBackground(control, value);
}

void ControlsWindow::setWindowSize(int width, int height) {
    native_->setOuterWidth(width);
    native_->setOuterHeight(height);
}

std::pair<int, int> ControlsWindow::windowSize() const {
    return native_->outerSize();
}

int ControlsWindow::count(Control list) const {
    return native_->count(list);
}

controls::Text ControlsWindow::entry(Control list, int position) const {
    return platform::narrow(native_->item(list, position));
}

void ControlsWindow::append(Control list, const controls::Text& entry) {
    native_->append(list, platform::wide(entry));
}

// All entries are converted first so the native side receives them in a single call.
void ControlsWindow::appendAll(Control list, const std::vector<controls::Text>& entries) {
    std::vector<std::wstring> wide;
    wide.reserve(entries.size());
    for (const controls::Text& entry : entries)
        wide.push_back(platform::wide(entry));
    native_->appendAll(list, wide);
}

void ControlsWindow::removeAt(Control list, int position) {
    native_->removeAt(list, position);
}

void ControlsWindow::removeFrom(Control list, int first) {
    native_->removeFrom(list, first);
}

int ControlsWindow::selection(Control list) const {
    return native_->selection(list);
}

void ControlsWindow::select(Control list, int position) {
    native_->select(list, position);
}

void ControlsWindow::markFailed(Control list, int position, const controls::Text& reason) {
    native_->markFailed(list, position, platform::wide(reason));
}

std::optional<controls::Text> ControlsWindow::failure(Control list, int position) const {
    const std::optional<std::wstring> reason = native_->failure(list, position);
    // An entry with no mark gives nullopt; a mark is narrowed like any other text.
    return reason ? std::optional<controls::Text>(platform::narrow(*reason)) : std::nullopt;
}

void ControlsWindow::clearMarks(Control list) {
    native_->clearMarks(list);
}

void ControlsWindow::setFrequentChanges(Control list, bool on) {
    native_->setFrequentChanges(list, on);
}

void ControlsWindow::registerDropTarget(Control list) {
    // Nothing accepts drops yet; switchOnDropTarget acts on whichever list was recorded last.
    dropList_ = list;
}

void ControlsWindow::switchOnDropTarget() {
    native_->acceptDrops(dropList_);
}

void ControlsWindow::connect(Control control, controls::Event event,
                             std::function<void()> handler) {
    // Handlers accumulate: connecting twice runs both, in the order they were connected.
    handlers_[{control, event}].push_back(std::move(handler));
}

void ControlsWindow::connectDrop(
    std::function<void(const std::vector<controls::Text>& lines)> handler) {
    // Replaces any earlier drop handler; only one is kept.
    dropHandler_ = std::move(handler);
}

void ControlsWindow::request(const std::function<void()>& operation) const {
    // The operation is passed on to the UiRequests bound in the constructor.
    requests_->call([&operation] { operation(); });
}

} // namespace win32
