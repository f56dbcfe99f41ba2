// The source list 列表框1: drop intake and the user's editing commands. UI thread only.
#pragma once

#include "controls/window.h"

#include <vector>

namespace sources {

void registerDropTarget(controls::Window& window);
// One dropped item per line: a local path's bytes, or an empty line for an item that is not
// a local file. A line holding a NUL byte names no file and is refused.
void dropFilter(controls::Window& window, const std::vector<controls::Text>& lines);
void removeSelectedSource(controls::Window& window); // 按钮1
void clearSources(controls::Window& window);         // 按钮5
void showSelectedSource(controls::Window& window);   // 列表框1, entry selected by the user

} // namespace sources
