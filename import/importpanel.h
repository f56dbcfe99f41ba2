// The import panel 分组框2: choosing the folder, the types and starting an import.
// UI thread only.
#pragma once

#include "platform/folderbrowser.h"
#include "platform/threads.h"
#include "window/uirequests.h"

namespace ui {
class MainWindow;
}

namespace folderimport {

void openImportPanel(ui::MainWindow& window, platform::FolderBrowser& browser); // 按钮2
void selectAllImportTypes(ui::MainWindow& window);                              // 标签1
void invertImportTypes(ui::MainWindow& window);                                 // 标签2
void cancelImportPanel(ui::MainWindow& window);                                 // 标签6
void startImport(ui::MainWindow& window, const ui::UiRequests& ui,
                 const platform::ThreadStarter& startThread); // 标签5

} // namespace folderimport
