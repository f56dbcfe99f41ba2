// The native window as the program's logic sees every window: named controls, their events,
// and requests from worker threads. Texts cross here between the logic's UTF-8 and Windows'
// UTF-16.
#pragma once

#include "controls/window.h"
#include "nativewindow.h"
#include "uirequests.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace win32 {

// Implements controls::Window over a NativeWindow it owns. Controls are addressed by
// controls::Control name, and texts are the logic's controls::Text. 主窗口 means the top-level
// window.
class ControlsWindow : public controls::Window {
public:
    explicit ControlsWindow(HINSTANCE instance);

    // Gives direct access to the native layer; the reference lives as long as this object.
    NativeWindow& native() { return *native_; }

    controls::Text text(controls::Control control) const override;
    void setText(controls::Control control, const controls::Text& text) override;
    bool isTicked(controls::Control control) const override;
    void setTicked(controls::Control control, bool ticked) override;
    bool isEnabled(controls::Control control) const override;
    void setEnabled(controls::Control control, bool enabled) override;
    bool isVisible(controls::Control control) const override;
    void setVisible(controls::Control control, bool visible) override;
    void setBackgroundColour(controls::Control control, controls::Colour colour) override;
    void setWindowSize(int width, int height) override;
    std::pair<int, int> windowSize() const override;

    int count(controls::Control list) const override;
    controls::Text entry(controls::Control list, int position) const override;
    void append(controls::Control list, const controls::Text& entry) override;
    void appendAll(controls::Control list, const std::vector<controls::Text>& entries) override;
    void removeAt(controls::Control list, int position) override;
    void removeFrom(controls::Control list, int first) override;
    int selection(controls::Control list) const override;
    void select(controls::Control list, int position) override;
    void markFailed(controls::Control list, int position, const controls::Text& reason) override;
    void clearMarks(controls::Control list) override;
    // Gives nullopt for an entry that markFailed has not marked.
    std::optional<controls::Text> failure(controls::Control list, int position) const override;
    void setFrequentChanges(controls::Control list, bool on) override;

    // Must precede switchOnDropTarget; only the last list registered takes drops.
    void registerDropTarget(controls::Control list) override;
    void switchOnDropTarget() override;

    void connect(controls::Control control, controls::Event event,
                 std::function<void()> handler) override;
    void
    connectDrop(std::function<void(const std::vector<controls::Text>& lines)> handler) override;

    // The route by which worker threads get work done through the window's request channel.
    void request(const std::function<void()>& operation) const override;

private:
    void raise(controls::Control control, controls::Event event);
    void dropped(const std::vector<std::wstring>& paths);

    // Created in the constructor and owned here; its event callbacks point back at this object.
    std::unique_ptr<NativeWindow> native_;
    // Optional only so construction can wait until native_ has a window handle to bind to.
    std::optional<UiRequests> requests_;
    // One handler list per (control, event) pair; each list runs in connection order.
    std::map<std::pair<controls::Control, controls::Event>, std::vector<std::function<void()>>>
        handlers_;
    // Empty until connectDrop is called; drops arriving before then are ignored.
    std::function<void(const std::vector<controls::Text>&)> dropHandler_;
    // The list drops go to when registerDropTarget was never called.
    controls::Control dropList_ = controls::Control::列表框1;
};

} // namespace win32
