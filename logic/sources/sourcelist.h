// The source list 列表框1: drop intake and the user's editing commands. UI thread only.
#pragma once

#include "controls/window.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace sources {

void registerDropTarget(controls::Window& window);

// What the drop filter left out: lines that name no accepted file (an empty line, an item that
// is not a local file, counts here), and folders.
struct Refused {
    std::size_t files = 0;
    std::size_t folders = 0;
};
// The status line for what the filter left out; empty for nothing.
controls::Text refusedStatus(Refused refused);

// One dropped item per line: a local path's bytes, or an empty line for an item that is not
// a local file. A line holding a NUL byte names no file and is refused. The accepted lines are
// appended in order; when any line is left out, the status line says how many, and how many of
// them are folders (`isFolder` tells, asked only of lines left out), which the import takes.
void dropFilter(controls::Window& window, const std::vector<controls::Text>& lines,
                const std::function<bool(const controls::Text&)>& isFolder);
// The files the user opened the program with, one line each as for dropFilter: they go through
// the same filter and are reported the same way.
void openedFilesFilter(controls::Window& window, const std::vector<controls::Text>& lines,
                       const std::function<bool(const controls::Text&)>& isFolder);
void removeSelectedSource(controls::Window& window); // 按钮1
void clearSources(controls::Window& window);         // 按钮5
void showSelectedSource(controls::Window& window);   // 列表框1, entry selected by the user

} // namespace sources
