// The status line 标签4: every write replaces its whole text.
#pragma once

#include "window.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace controls {

inline void showStatus(Window& window, const Text& text) {
    window.setText(Control::标签4, text);
}

// A status line that begins with a path (`pathLength` bytes of `line`, UTF-8), such as a
// selected entry's path followed by "：" and why it failed, made short enough that `fits`
// takes it. What the user needs to tell which file it is and what happened stays: the whole
// line when it fits; otherwise the folder part loses its middle, a '…' standing for what is
// left out, keeping the start of the folder, the folder the file is in, the file name and all
// that follows; when even the folder reduced to '…' is too long, what follows the path loses
// its end instead, keeping its start. Lines never break inside a UTF-8 character. A line with
// no path (pathLength 0) is given back whole.
Text fitPathLine(std::string_view line, std::size_t pathLength,
                 const std::function<bool(std::string_view)>& fits);

} // namespace controls
