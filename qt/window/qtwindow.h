// The window and its controls, as the program's logic sees them, on the Qt widgets of the main
// window. Texts cross as UTF-8 for the program's own texts and as the file system's bytes for
// paths: list entries and the folder edit boxes keep the exact bytes and show a readable form.
#pragma once

#include "controls/window.h"
#include "uirequests.h"

#include <array>
#include <memory>

class QWidget;

namespace ui {

class MainWindow;
class RepaintThrottle;

class QtWindow : public controls::Window {
public:
    using Text = controls::Text;

    explicit QtWindow(MainWindow& window);
    ~QtWindow() override;

    Text text(controls::Control control) const override;
    void setText(controls::Control control, const Text& text) override;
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
    Text entry(controls::Control list, int position) const override;
    void append(controls::Control list, const Text& entry) override;
    void appendAll(controls::Control list, const std::vector<Text>& entries) override;
    void removeAt(controls::Control list, int position) override;
    void removeFrom(controls::Control list, int first) override;
    int selection(controls::Control list) const override;
    void select(controls::Control list, int position) override;
    void markFailed(controls::Control list, int position, const Text& reason) override;
    std::optional<Text> failure(controls::Control list, int position) const override;
    void clearMarks(controls::Control list) override;
    void setFrequentChanges(controls::Control list, bool on) override;

    void registerDropTarget(controls::Control list) override;
    void switchOnDropTarget() override;
    void connect(controls::Control control, controls::Event event,
                 std::function<void()> handler) override;
    void connectDrop(std::function<void(const std::vector<Text>&)> handler) override;

    void request(const std::function<void()>& operation) const override;

    MainWindow& widgets() { return window_; }
    // The widget behind a control; none for the drop target, which has no body.
    QWidget* widget(controls::Control control) const;

private:
    MainWindow& window_;
    UiRequests requests_;
    std::array<QWidget*, controls::controlCount> widgets_{};
    std::unique_ptr<RepaintThrottle> throttle_;
};

} // namespace ui
