// The status line 标签4: every write replaces its whole text.
#pragma once

#include "window.h"

namespace controls {

inline void showStatus(Window& window, const Text& text) {
    window.setText(Control::标签4, text);
}

} // namespace controls
