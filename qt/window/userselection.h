// The user's own selections in a list view, told apart from the program's.
#pragma once

#include <functional>

class QAbstractItemView;

namespace ui {

// Runs `handler` each time the user selects an entry of `list`: a press of the left mouse
// button on an entry (also on the one already selected), or a key or mouse drag that moves
// the selection. Selections the program makes, and the moves Qt makes when entries are
// removed, do not run it.
void onUserSelection(QAbstractItemView* list, std::function<void()> handler);

} // namespace ui
