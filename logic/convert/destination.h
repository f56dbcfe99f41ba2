// Where converted files go: the destination mode radio buttons and the Browse button.
// UI thread only.
#pragma once

#include "controls/window.h"
#include "platform/folderbrowser.h"

namespace convert {

void useSpecifiedLocation(controls::Window& window);                                // 单选框11
void useSourceLocation(controls::Window& window);                                   // 单选框12
void browseDestination(controls::Window& window, platform::FolderBrowser& browser); // 按钮3

// The destination folder 编辑框1 names, as the file system's bytes.
controls::Text destinationFolder(const controls::Window& window);

} // namespace convert
