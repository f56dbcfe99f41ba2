// The window and its controls as the program's logic sees them: named controls whose captions,
// texts, states and list entries it reads and writes, the events it handles, and the requests
// by which a worker thread has the UI thread do that for it. Texts are byte strings: UTF-8 for
// the program's own texts, the file system's exact bytes for paths (which need not be valid in
// any encoding). A front end implements this for one window toolkit; the logic knows no other.
#pragma once

#include "layout.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace controls {

using Text = std::string;

// The events the program handles. A click is a button's, a radio button's or a check box's;
// an entry is selected in a list box by the user (never by the program); the left mouse button
// goes down or comes up on a label.
enum class Event { clicked, entrySelected, leftPressed, leftReleased };

struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Colour&) const = default;
};

// All operations run on the UI thread; a worker reaches them only through request().
class Window {
public:
    virtual ~Window() = default;

    // The caption of a button, check box, radio button, label or group box, or the text of an
    // edit box. An edit box gives back the exact bytes last written into it while it still
    // shows them; text the user typed comes as the file system would spell it.
    virtual Text text(Control control) const = 0;
    virtual void setText(Control control, const Text& text) = 0;
    // Ticked (check box) or selected (radio button). Selecting a radio button deselects the
    // others of its group.
    virtual bool isTicked(Control control) const = 0;
    virtual void setTicked(Control control, bool ticked) = 0;
    virtual bool isEnabled(Control control) const = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;
    virtual bool isVisible(Control control) const = 0;
    // Shows or hides a control and with a group box everything inside it; a control shown
    // lies above the controls it covers.
    virtual void setVisible(Control control, bool visible) = 0;
    virtual void setBackgroundColour(Control control, Colour colour) = 0;
    // The window's outer size, frame included; the width is set before the height.
    virtual void setWindowSize(int width, int height) = 0;
    virtual std::pair<int, int> windowSize() const = 0;

    // List boxes. Positions count from 0.
    virtual int count(Control list) const = 0;
    // The entry at `position`; the empty text for a position outside the list.
    virtual Text entry(Control list, int position) const = 0;
    virtual void append(Control list, const Text& entry) = 0;
    // Appends every entry of `entries`, in order, as one change of the list.
    virtual void appendAll(Control list, const std::vector<Text>& entries) = 0;
    // A position outside the list (-1 included) removes nothing.
    virtual void removeAt(Control list, int position) = 0;
    // Removes the entries from `first` to the end.
    virtual void removeFrom(Control list, int first) = 0;
    void removeAll(Control list) { removeFrom(list, 0); }
    // The selected position, -1 for none.
    virtual int selection(Control list) const = 0;
    // Selects the entry at `position` (-1: none). Raises no entry-selected event.
    virtual void select(Control list, int position) = 0;
    // Marks the entry at `position` as failed, with the reason the user can read, until
    // clearMarks.
    virtual void markFailed(Control list, int position, const Text& reason) = 0;
    virtual void clearMarks(Control list) = 0;
    // The reason the entry at `position` is marked with; nothing for an entry without a mark.
    virtual std::optional<Text> failure(Control list, int position) const = 0;
    // While on, the list is about to change many times a second: a front end may draw it
    // less often than it changes, as long as its last state is drawn.
    virtual void setFrequentChanges(Control list, bool on) = 0;

    // The drop target 拖放对象1, registered on a list box and switched on; from then on each
    // drop reaches the drop handler as its lines, one per dropped item: a local file's path,
    // or an empty line for an item that is not a local file.
    virtual void registerDropTarget(Control list) = 0;
    virtual void switchOnDropTarget() = 0;

    virtual void connect(Control control, Event event, std::function<void()> handler) = 0;
    virtual void connectDrop(std::function<void(const std::vector<Text>& lines)> handler) = 0;

    // Runs `operation` on the UI thread and returns once it has run. Requests of one worker
    // run in the order it makes them; one made while the UI thread is in a handler runs after
    // that handler has returned. Called on the UI thread, the operation simply runs.
    virtual void request(const std::function<void()>& operation) const = 0;

    // request() with a result.
    template <class F> std::invoke_result_t<F> call(F&& operation) const {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            request(std::function<void()>(std::forward<F>(operation)));
        } else {
            std::optional<R> result;
            request([&result, &operation] { result.emplace(operation()); });
            return std::move(*result);
        }
    }
};

} // namespace controls
