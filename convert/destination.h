// Where converted files go: the destination mode radio buttons and the Browse button.
// UI thread only.
#pragma once

#include "platform/folderbrowser.h"

namespace app {
class MainWindow;
}

namespace convert {

void useSpecifiedLocation(app::MainWindow& window);                                // 单选框11
void useSourceLocation(app::MainWindow& window);                                   // 单选框12
void browseDestination(app::MainWindow& window, platform::FolderBrowser& browser); // 按钮3

} // namespace convert
