// The import panel 分组框2: choosing the folder, the types and starting an import.
// UI thread only.
#pragma once

#include "controls/window.h"
#include "platform/folderbrowser.h"
#include "platform/threads.h"

namespace folderimport {

void openImportPanel(controls::Window& window, platform::FolderBrowser& browser);       // 按钮2
void selectAllImportTypes(controls::Window& window);                                    // 标签1
void invertImportTypes(controls::Window& window);                                       // 标签2
void cancelImportPanel(controls::Window& window);                                       // 标签6
void startImport(controls::Window& window, const platform::ThreadStarter& startThread); // 标签5

} // namespace folderimport
