#pragma once

#include <QString>

namespace ui {

class MainWindow;

// Replaces the whole text of the status line 标签4. UI thread only; workers go through
// UiRequests.
void showStatus(MainWindow& window, const QString& text);

} // namespace ui
