// The source list 列表框1: drop intake and the user's editing commands. UI thread only.
#pragma once

#include "controls/window.h"

#include <cstddef>
#include <vector>

namespace sources {

void registerDropTarget(controls::Window& window);
// One dropped item per line: a local path's bytes, or an empty line for an item that is not
// a local file. A line holding a NUL byte names no file and is refused.
void dropFilter(controls::Window& window, const std::vector<controls::Text>& lines);
// The files the user opened the program with, one line each as for dropFilter: they go through
// the same filter, and when it refuses any, the status line says how many, since the user
// asked for each of them by name. Drops say nothing about what they leave out.
void openedFilesFilter(controls::Window& window, const std::vector<controls::Text>& lines);
// The status line for `refused` opened files the filter did not take; empty for none.
controls::Text refusedFilesStatus(std::size_t refused);
void removeSelectedSource(controls::Window& window); // 按钮1
void clearSources(controls::Window& window);         // 按钮5
void showSelectedSource(controls::Window& window);   // 列表框1, entry selected by the user

} // namespace sources
