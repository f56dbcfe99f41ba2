/*
 * Keeps every control's state in an array indexed by the control, plus one list state for each of
 * the two list boxes. Each setter compares the new value, stores it and logs a line through note,
 * which also passes the line to `changed`. The user actions first check takesInput and then run
 * the handlers connected to that control and event. A worker's request waits in the queue with a
 * promise and blocks until the UI thread serves it through serveOne, serveUntil or servePending.
 * Posted events share that queue but carry no promise.
 */
#include "memorywindow.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace testing_support {

using controls::Control;
using controls::Event;

namespace {

using controls::Kind;
using controls::planOf;

// Radio buttons of one parent are one group.
bool isRadio(Control control) {
    return planOf(control).kind == Kind::radio;
}

bool isCheckBox(Control control) {
    return planOf(control).kind == Kind::check;
}

// The controls inside the import panel, shown only while it is.
bool inPanel(Control control) {
    // Walks up the parent chain until it reaches 主窗口, so every control's chain in the plan must
    // end there. Only ancestors count: 分组框2 itself is not "in" the panel.
    for (Control up = control; up != Control::主窗口;) {
        up = planOf(up).parent;
        if (up == Control::分组框2)
            return true;
    }
    return false;
}

const char* onOff(bool on) {
    return on ? "on" : "off";
}

} // namespace

// The constructing thread becomes the UI thread for onUiThread and request. Edit and list rows
// never take their caption as text, so they start empty.
MemoryWindow::MemoryWindow() : uiThread_(std::this_thread::get_id()) {
    // The window's plan: captions and start states.
    for (const controls::ControlPlan& row : controls::windowPlan) {
        State& s = state(row.control);
        if (row.kind != Kind::edit && row.kind != Kind::list)
            s.text = row.caption;
        s.ticked = row.flags & controls::ticked;
        s.visible = !(row.flags & controls::hidden);
    }
}

// `changed` receives the stored copy, since `line` has already been moved into the log.
void MemoryWindow::note(std::string line) {
    log.push_back(std::move(line));
    if (changed)
        changed(log.back());
}

// Only 列表框1 and 列表框2 have list state. Every list operation on any other control throws
// invalid_argument.
MemoryWindow::ListState& MemoryWindow::list(Control list) {
    if (list == Control::列表框1)
        return sources_;
    if (list == Control::列表框2)
        return queue_;
    throw std::invalid_argument("not a list box");
}

// Shares the mapping of the non-const overload, so the same controls throw.
const MemoryWindow::ListState& MemoryWindow::list(Control list) const {
    return const_cast<MemoryWindow*>(this)->list(list);
}

controls::Text MemoryWindow::text(Control control) const {
    return state(control).text;
}

void MemoryWindow::setText(Control control, const Text& text) {
    if (state(control).text == text)
        return;
    state(control).text = text;
    note(std::string(controls::nameOf(control)) + " text " + text);
}

bool MemoryWindow::isTicked(Control control) const {
    return state(control).ticked;
}

void MemoryWindow::setTicked(Control control, bool ticked) {
    // A radio is ticked only after every other ticked radio with the same parent has been unticked
    // and logged. For example, a group whose first button is ticked logs "<first> unticked" and
    // then "<second> ticked". Unticking a radio leaves the rest of its group alone.
    if (ticked && isRadio(control)) {
        for (const controls::ControlPlan& row : controls::windowPlan) {
            const Control other = row.control;
            if (row.kind == Kind::radio && row.parent == planOf(control).parent &&
                other != control && state(other).ticked) {
                state(other).ticked = false;
                note(std::string(controls::nameOf(other)) + " unticked");
            }
        }
    }
    if (state(control).ticked == ticked)
        return;
    state(control).ticked = ticked;
    note(std::string(controls::nameOf(control)) + (ticked ? " ticked" : " unticked"));
}

bool MemoryWindow::isEnabled(Control control) const {
    return state(control).enabled;
}

void MemoryWindow::setEnabled(Control control, bool enabled) {
    if (state(control).enabled == enabled)
        return;
    state(control).enabled = enabled;
    note(std::string(controls::nameOf(control)) + " " + onOff(enabled));
}

bool MemoryWindow::isVisible(Control control) const {
    return state(control).visible;
}

void MemoryWindow::setVisible(Control control, bool visible) {
    if (state(control).visible == visible)
        return;
    state(control).visible = visible;
    note(std::string(controls::nameOf(control)) + (visible ? " shown" : " hidden"));
}

// Colours are stored but never logged.
void MemoryWindow::setBackgroundColour(Control control, controls::Colour colour) {
    state(control).colour = colour;
}

void MemoryWindow::setWindowSize(int width, int height) {
    if (size_ == std::pair(width, height))
        return;
    size_ = {width, height};
    note("size " + std::to_string(width) + "x" + std::to_string(height));
}

int MemoryWindow::count(Control l) const {
    return int(list(l).entries.size());
}

// A position outside the list gives an empty Text rather than throwing.
controls::Text MemoryWindow::entry(Control l, int position) const {
    const ListState& s = list(l);
    return position >= 0 && position < int(s.entries.size()) ? s.entries[std::size_t(position)]
                                                             : Text();
}

void MemoryWindow::logCount(Control l) {
    note(std::string(controls::nameOf(l)) + " count " + std::to_string(count(l)));
}

void MemoryWindow::append(Control l, const Text& entry) {
    list(l).entries.push_back(entry);
    logCount(l);
}

void MemoryWindow::appendAll(Control l, const std::vector<Text>& entries) {
    // An empty batch logs nothing; any other batch logs a single count line for all its entries.
    if (entries.empty())
        return;
    std::vector<Text>& to = list(l).entries;
    to.insert(to.end(), entries.begin(), entries.end());
    logCount(l);
}

void MemoryWindow::removeAt(Control l, int position) {
    ListState& s = list(l);
    if (position < 0 || position >= int(s.entries.size()))
        return;
    s.entries.erase(s.entries.begin() + position);
    // Marks follow their entries. With marks {1:a, 3:b}, removing position 1 drops a and moves b
    // to 2, giving {2:b}.
    std::map<int, Text> marks;
    for (auto& [at, reason] : s.marks)
        if (at != position)
            marks.emplace(at > position ? at - 1 : at, std::move(reason));
    s.marks = std::move(marks);
    // The selection stays on the entry it was on; on the one removed it goes.
    if (s.selection == position)
        s.selection = -1;
    else if (s.selection > position)
        --s.selection;
    logCount(l);
}

void MemoryWindow::removeFrom(Control l, int first) {
    ListState& s = list(l);
    // A negative `first` clears the whole list. A `first` at or past the end changes and logs
    // nothing. For example, with 5 entries and first 3, three entries remain and the marks at 3
    // and 4 are erased.
    first = std::max(first, 0);
    if (first >= int(s.entries.size()))
        return;
    s.entries.resize(std::size_t(first));
    s.marks.erase(s.marks.lower_bound(first), s.marks.end());
    if (s.selection >= first)
        s.selection = -1;
    logCount(l);
}

int MemoryWindow::selection(Control l) const {
    return list(l).selection;
}

void MemoryWindow::select(Control l, int position) {
    ListState& s = list(l);
    // Unlike selectEntry, this fires no event and logs nothing, and an out-of-range position
    // clears the selection.
    s.selection = position >= 0 && position < int(s.entries.size()) ? position : -1;
}

void MemoryWindow::markFailed(Control l, int position, const Text& reason) {
    ListState& s = list(l);
    // Out-of-range positions are ignored, and a second mark on the same entry replaces the first
    // reason.
    if (position >= 0 && position < int(s.entries.size()))
        s.marks[position] = reason;
}

void MemoryWindow::clearMarks(Control l) {
    list(l).marks.clear();
}

void MemoryWindow::setFrequentChanges(Control l, bool on) {
    list(l).frequent = on;
}

void MemoryWindow::registerDropTarget(Control l) {
    // The throw comes before the assignment, so a rejected control leaves the earlier drop target
    // in place.
    list(l); // a list box, or it throws
    dropList_ = l;
}

void MemoryWindow::connect(Control control, Event event, std::function<void()> handler) {
    // The multimap keeps duplicates, so connecting the same event twice runs both handlers and
    // handlers() reports 2.
    handlers_.emplace(std::pair(control, event), std::move(handler));
}

void MemoryWindow::connectDrop(std::function<void(const std::vector<Text>&)> handler) {
    dropHandlers_.push_back(std::move(handler));
}

void MemoryWindow::request(const std::function<void()>& operation) const {
    if (onUiThread()) {
        operation();
        return;
    }
    // The promise lives on this worker's stack until answered.get() returns, which happens only
    // after the UI thread has set its value or exception. An exception thrown by `operation` is
    // rethrown here in the worker.
    std::promise<void> done;
    std::future<void> answered = done.get_future();
    {
        std::lock_guard lock(mutex_);
        queue_events_.push_back({operation, &done});
    }
    queued_.notify_all();
    answered.get();
}

void MemoryWindow::post(std::function<void()> event) const {
    {
        std::lock_guard lock(mutex_);
        queue_events_.push_back({std::move(event), nullptr});
    }
    queued_.notify_all();
}

bool MemoryWindow::serveOne(std::chrono::steady_clock::time_point until) {
    Queued next;
    {
        std::unique_lock lock(mutex_);
        // Gives false only when nothing arrives before `until`. The entry is taken under the lock
        // but run outside it, so a running operation can post again without deadlock.
        if (!queued_.wait_until(lock, until, [this] { return !queue_events_.empty(); }))
            return false;
        next = std::move(queue_events_.front());
        queue_events_.pop_front();
    }
    if (beforeServe)
        beforeServe();
    // A posted event's exception reaches the caller of serveOne. A request's exception goes to its
    // worker instead, and the request is counted either way.
    if (!next.done) {
        next.run();
        return true;
    }
    try {
        next.run();
        ++requestsServed_;
        next.done->set_value();
    } catch (...) {
        ++requestsServed_;
        next.done->set_exception(std::current_exception());
    }
    return true;
}

bool MemoryWindow::serveUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        // A short wait, so that `done` is looked at again even when nothing comes.
        serveOne(std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    }
    return true;
}

void MemoryWindow::servePending() {
    // A deadline of now still serves what is queued, because wait_until checks its predicate
    // first. Entries queued while serving are served too, until the queue is empty.
    while (serveOne(std::chrono::steady_clock::now())) {
    }
}

std::vector<controls::Text> MemoryWindow::entries(Control l) const {
    return list(l).entries;
}

std::optional<controls::Text> MemoryWindow::mark(Control l, int position) const {
    const ListState& s = list(l);
    const auto found = s.marks.find(position);
    return found == s.marks.end() ? std::nullopt : std::optional<Text>(found->second);
}

std::optional<controls::Colour> MemoryWindow::backgroundColour(Control control) const {
    return state(control).colour;
}

bool MemoryWindow::frequentChanges(Control l) const {
    return list(l).frequent;
}

std::optional<Control> MemoryWindow::dropTarget() const {
    // A target exists only when it has been both registered and switched on.
    return dropTargetOn_ ? dropList_ : std::nullopt;
}

int MemoryWindow::handlers(Control control, Event event) const {
    return int(handlers_.count(std::pair(control, event)));
}

bool MemoryWindow::takesInput(Control control) const {
    // Controls inside the panel also need 分组框2 to be visible. The panel's enabled state and other
    // ancestors are not checked.
    return state(control).enabled && state(control).visible &&
           (!inPanel(control) || state(Control::分组框2).visible);
}

void MemoryWindow::fire(Control control, Event event) {
    const auto [first, last] = handlers_.equal_range(std::pair(control, event));
    // The handlers are copied first, so one that connects new handlers during the call does not
    // disturb this loop. The new handlers run from the next fire on.
    std::vector<std::function<void()>> run;
    for (auto it = first; it != last; ++it)
        run.push_back(it->second);
    for (const auto& handler : run)
        handler();
}

bool MemoryWindow::click(Control control) {
    if (!takesInput(control))
        return false;
    // The tick changes before the handlers run, so they see the new state. Clicking a radio that
    // is already ticked logs nothing but still fires.
    if (isRadio(control))
        setTicked(control, true);
    else if (isCheckBox(control))
        setTicked(control, !isTicked(control));
    fire(control, Event::clicked);
    return true;
}

bool MemoryWindow::pressLeft(Control label) {
    if (!takesInput(label))
        return false;
    fire(label, Event::leftPressed);
    return true;
}

bool MemoryWindow::releaseLeft(Control label) {
    if (!takesInput(label))
        return false;
    fire(label, Event::leftReleased);
    return true;
}

bool MemoryWindow::selectEntry(Control l, int position) {
    if (!takesInput(l) || position < 0 || position >= count(l))
        return false;
    // The selection is set directly, without a log line, and then entrySelected fires.
    list(l).selection = position;
    fire(l, Event::entrySelected);
    return true;
}

bool MemoryWindow::type(Control editBox, const Text& text) {
    if (!takesInput(editBox))
        return false;
    // Typing goes through setText, so the same text logs nothing, and typing fires no event.
    setText(editBox, text);
    return true;
}

bool MemoryWindow::drop(const std::vector<Text>& lines) {
    if (!dropTarget())
        return false;
    // The copy plays the same role as in fire. Every drop handler receives the same lines, in the
    // order they were connected.
    const auto handlers = dropHandlers_;
    for (const auto& handler : handlers)
        handler(lines);
    return true;
}

} // namespace testing_support
