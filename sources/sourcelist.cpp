#include "sourcelist.h"

// Filled in with the source list's behaviour.

namespace sources {

void registerDropTarget(app::MainWindow&) {}
void dropFilter(app::MainWindow&, const QList<QByteArray>&) {}
void removeSelectedSource(app::MainWindow&) {}
void clearSources(app::MainWindow&) {}
void showSelectedSource(app::MainWindow&) {}

} // namespace sources
