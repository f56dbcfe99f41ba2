// The import panel 分组框2: choosing the folder, the types and starting an import.
// UI thread only.
#pragma once

#include "app/window/uirequests.h"
#include "platform/folderbrowser.h"
#include "platform/threads.h"

namespace app {
class MainWindow;
}

namespace folderimport {

void openImportPanel(app::MainWindow& window, platform::FolderBrowser& browser); // 按钮2
void selectAllImportTypes(app::MainWindow& window);                              // 标签1
void invertImportTypes(app::MainWindow& window);                                 // 标签2
void cancelImportPanel(app::MainWindow& window);                                 // 标签6
void startImport(app::MainWindow& window, const app::UiRequests& ui,
                 const platform::ThreadStarter& startThread); // 标签5

} // namespace folderimport
