// The window and its controls in memory, for tests of the program's logic without a toolkit
// or a display. It starts in the layout's initial state, keeps radio groups exclusive, logs
// every change a test may want to see in order, and plays the user: clicks, presses, list
// selections and drops run the connected handlers on the calling thread, which counts as the
// UI thread (the thread that made the window). Requests of worker threads wait in one queue
// with the events a test posts, and run when the UI thread serves them.
#pragma once

#include "controls/window.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace testing_support {

class MemoryWindow : public controls::Window {
public:
    using Control = controls::Control;
    using Text = controls::Text;

    MemoryWindow();

    Text text(Control control) const override;
    void setText(Control control, const Text& text) override;
    bool isTicked(Control control) const override;
    void setTicked(Control control, bool ticked) override;
    bool isEnabled(Control control) const override;
    void setEnabled(Control control, bool enabled) override;
    bool isVisible(Control control) const override;
    void setVisible(Control control, bool visible) override;
    void setBackgroundColour(Control control, controls::Colour colour) override;
    void setWindowSize(int width, int height) override;
    std::pair<int, int> windowSize() const override { return size_; }

    int count(Control list) const override;
    Text entry(Control list, int position) const override;
    void append(Control list, const Text& entry) override;
    void appendAll(Control list, const std::vector<Text>& entries) override;
    void removeAt(Control list, int position) override;
    void removeFrom(Control list, int first) override;
    int selection(Control list) const override;
    void select(Control list, int position) override;
    void markFailed(Control list, int position, const Text& reason) override;
    void clearMarks(Control list) override;
    std::optional<Text> failure(Control list, int position) const override {
        return mark(list, position);
    }
    void setFrequentChanges(Control list, bool on) override;

    void registerDropTarget(Control list) override;
    void switchOnDropTarget() override { dropTargetOn_ = true; }
    void connect(Control control, controls::Event event, std::function<void()> handler) override;
    void connectDrop(std::function<void(const std::vector<Text>&)> handler) override;

    void request(const std::function<void()>& operation) const override;

    // --- What a test sees.
    std::vector<Text> entries(Control list) const;
    // The failure reason of an entry, or none when it is not marked.
    std::optional<Text> mark(Control list, int position) const;
    std::optional<controls::Colour> backgroundColour(Control control) const;
    bool frequentChanges(Control list) const;
    // The drop target's list while it is registered and switched on.
    std::optional<Control> dropTarget() const;
    // The number of handlers connected to an event of a control.
    int handlers(Control control, controls::Event event) const;
    // One line per change, in order: "按钮3 off", "按钮4 text 开始转换", "列表框1 count 3",
    // "size 439x427", ... Changes that leave a value as it was are not logged.
    std::vector<std::string> log;
    // Runs on the UI thread with each line as it is logged.
    std::function<void(const std::string&)> changed;
    // Runs on the UI thread before each queued request or posted event is served.
    std::function<void()> beforeServe;
    // The number of worker requests served so far.
    int requestsServed() const { return requestsServed_; }

    // --- What a test does as the user, on the UI thread. A control that is disabled or hidden
    // takes no input: the call does nothing and gives false.
    // A button is clicked; a check box flips and is clicked; a radio button is selected and
    // clicked.
    bool click(Control control);
    bool pressLeft(Control label);
    bool releaseLeft(Control label);
    // The user selects the entry at `position`.
    bool selectEntry(Control list, int position);
    // The user types into an edit box, replacing its text.
    bool type(Control editBox, const Text& text);
    // Files dropped; false when no drop target is on.
    bool drop(const std::vector<Text>& lines);

    // --- The UI thread's event loop.
    // Queues `event` to run on the UI thread in turn with the workers' requests.
    void post(std::function<void()> event) const;
    // Serves requests and posted events until `done` holds (looked at before and after each)
    // or `timeout` has passed; true when `done` holds.
    bool serveUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Serves what is queued now.
    void servePending();
    bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }

private:
    struct State {
        Text text;
        bool ticked = false, enabled = true, visible = true;
        std::optional<controls::Colour> colour;
    };
    struct ListState {
        std::vector<Text> entries;
        std::map<int, Text> marks;
        int selection = -1;
        bool frequent = false;
    };
    struct Queued {
        std::function<void()> run;
        std::promise<void>* done; // none for a posted event
    };
    State& state(Control control) { return states_[std::size_t(control)]; }
    const State& state(Control control) const { return states_[std::size_t(control)]; }
    ListState& list(Control list);
    const ListState& list(Control list) const;
    void logCount(Control list);
    void note(std::string line);
    void fire(Control control, controls::Event event);
    bool takesInput(Control control) const;
    bool serveOne(std::chrono::steady_clock::time_point until);

    std::thread::id uiThread_;
    std::array<State, controls::controlCount> states_;
    ListState sources_, queue_;
    std::pair<int, int> size_{controls::designedWidth, controls::designedHeight};
    std::optional<Control> dropList_;
    bool dropTargetOn_ = false;
    std::multimap<std::pair<Control, controls::Event>, std::function<void()>> handlers_;
    std::vector<std::function<void(const std::vector<Text>&)>> dropHandlers_;
    mutable std::mutex mutex_;
    mutable std::condition_variable queued_;
    mutable std::deque<Queued> queue_events_;
    int requestsServed_ = 0;
};

} // namespace testing_support
