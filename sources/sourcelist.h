// The source list 列表框1: drop intake and the user's editing commands. UI thread only.
#pragma once

#include <QByteArray>
#include <QList>

namespace app {
class MainWindow;
}

namespace sources {

void registerDropTarget(app::MainWindow& window);
// One dropped item per line: a local path's bytes, or an empty line for an item that is not
// a local file.
void dropFilter(app::MainWindow& window, const QList<QByteArray>& lines);
void removeSelectedSource(app::MainWindow& window);
void clearSources(app::MainWindow& window);
void showSelectedSource(app::MainWindow& window);

} // namespace sources
