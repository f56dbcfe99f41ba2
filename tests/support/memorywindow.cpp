#include "memorywindow.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace testing_support {

using controls::Control;
using controls::Event;

namespace {

constexpr std::initializer_list<Control> modeGroup{Control::单选框11, Control::单选框12};
constexpr std::initializer_list<Control> typeGroup{
    Control::单选框1, Control::单选框2, Control::单选框3, Control::单选框4, Control::单选框5,
    Control::单选框6, Control::单选框7, Control::单选框8, Control::单选框9, Control::单选框10};

bool isIn(Control control, std::initializer_list<Control> group) {
    return std::find(group.begin(), group.end(), control) != group.end();
}

bool isRadio(Control control) {
    return isIn(control, modeGroup) || isIn(control, typeGroup);
}

bool isCheckBox(Control control) {
    return control == Control::选择框1 || control == Control::选择框12 ||
           (int(control) >= int(Control::选择框2) && int(control) <= int(Control::选择框5));
}

// The controls inside the import panel, shown only while it is.
bool inPanel(Control control) {
    return int(control) >= int(Control::编辑框2) && int(control) <= int(Control::标签2);
}

const char* onOff(bool on) {
    return on ? "on" : "off";
}

} // namespace

MemoryWindow::MemoryWindow() : uiThread_(std::this_thread::get_id()) {
    const std::pair<Control, const char*> captions[] = {
        {Control::分组框1, "源文件 (支持批量拖放)"},
        {Control::分组框2, "导入文件"},
        {Control::按钮2, "导入"},
        {Control::按钮1, "移除"},
        {Control::按钮5, "清空"},
        {Control::按钮3, "浏览"},
        {Control::按钮4, "开始转换"},
        {Control::单选框11, "指定位置存放"},
        {Control::单选框12, "源位置存放"},
        {Control::选择框1, "删除源文件"},
        {Control::分组框3, "转换为"},
        {Control::标签4, "若您有什么建议或发现了BUG,请一定告知我!"},
        {Control::单选框10, "JPEG"},
        {Control::单选框9, "TIFF"},
        {Control::单选框8, "PICS"},
        {Control::单选框7, "BMP"},
        {Control::单选框6, "PNG"},
        {Control::单选框1, "SGI"},
        {Control::单选框2, "PCX"},
        {Control::单选框4, "PGM"},
        {Control::单选框3, "PBM"},
        {Control::单选框5, "PPM"},
        {Control::分组框4, "要导入的文件类型"},
        {Control::选择框12, "包含所有子文件夹"},
        {Control::标签5, "导入"},
        {Control::标签6, "取消"},
        {Control::选择框2, "JPEG"},
        {Control::选择框11, "TIFF"},
        {Control::选择框10, "PICS"},
        {Control::选择框9, "BMP"},
        {Control::选择框8, "PNG"},
        {Control::选择框7, "SGI"},
        {Control::选择框4, "PCX"},
        {Control::选择框6, "PGM"},
        {Control::选择框3, "PBM"},
        {Control::选择框5, "PPM"},
        {Control::标签1, "全选"},
        {Control::标签2, "反选"},
    };
    for (const auto& [control, caption] : captions)
        state(control).text = caption;
    state(Control::单选框11).ticked = true;
    state(Control::单选框7).ticked = true;
    state(Control::选择框12).ticked = true;
    state(Control::分组框2).visible = false;
    state(Control::列表框2).visible = false;
    state(Control::拖放对象1).visible = false;
}

void MemoryWindow::note(std::string line) {
    log.push_back(std::move(line));
    if (changed)
        changed(log.back());
}

MemoryWindow::ListState& MemoryWindow::list(Control list) {
    if (list == Control::列表框1)
        return sources_;
    if (list == Control::列表框2)
        return queue_;
    throw std::invalid_argument("not a list box");
}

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
    if (ticked && isRadio(control)) {
        for (Control other : isIn(control, modeGroup) ? modeGroup : typeGroup)
            if (other != control && state(other).ticked) {
                state(other).ticked = false;
                note(std::string(controls::nameOf(other)) + " unticked");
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
    s.selection = position >= 0 && position < int(s.entries.size()) ? position : -1;
}

void MemoryWindow::markFailed(Control l, int position, const Text& reason) {
    ListState& s = list(l);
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
    list(l); // a list box, or it throws
    dropList_ = l;
}

void MemoryWindow::connect(Control control, Event event, std::function<void()> handler) {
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
        if (!queued_.wait_until(lock, until, [this] { return !queue_events_.empty(); }))
            return false;
        next = std::move(queue_events_.front());
        queue_events_.pop_front();
    }
    if (beforeServe)
        beforeServe();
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
    return dropTargetOn_ ? dropList_ : std::nullopt;
}

int MemoryWindow::handlers(Control control, Event event) const {
    return int(handlers_.count(std::pair(control, event)));
}

bool MemoryWindow::takesInput(Control control) const {
    return state(control).enabled && state(control).visible &&
           (!inPanel(control) || state(Control::分组框2).visible);
}

void MemoryWindow::fire(Control control, Event event) {
    const auto [first, last] = handlers_.equal_range(std::pair(control, event));
    std::vector<std::function<void()>> run;
    for (auto it = first; it != last; ++it)
        run.push_back(it->second);
    for (const auto& handler : run)
        handler();
}

bool MemoryWindow::click(Control control) {
    if (!takesInput(control))
        return false;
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
    list(l).selection = position;
    fire(l, Event::entrySelected);
    return true;
}

bool MemoryWindow::type(Control editBox, const Text& text) {
    if (!takesInput(editBox))
        return false;
    setText(editBox, text);
    return true;
}

bool MemoryWindow::drop(const std::vector<Text>& lines) {
    if (!dropTarget())
        return false;
    const auto handlers = dropHandlers_;
    for (const auto& handler : handlers)
        handler(lines);
    return true;
}

} // namespace testing_support
