// The source list 列表框1: drop intake and the user's editing commands. UI thread only.
#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

class QListWidget;

namespace ui {
class MainWindow;
}

namespace sources {

void registerDropTarget(ui::MainWindow& window);
// One dropped item per line: a local path's bytes, or an empty line for an item that is not
// a local file. A line holding a NUL byte names no file and is refused.
void dropFilter(ui::MainWindow& window, const QList<QByteArray>& lines);
void removeSelectedSource(ui::MainWindow& window);
void clearSources(ui::MainWindow& window);
void showSelectedSource(ui::MainWindow& window);

// Runs `handler` each time the user selects an entry of `list`: a press of the left mouse
// button on an entry (also on the one already selected), or a key or mouse drag that moves
// the selection. Selections the program makes, and the moves Qt makes when entries are
// removed, do not run it.
void onUserSelection(QListWidget* list, std::function<void()> handler);

} // namespace sources
