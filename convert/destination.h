// Where converted files go: the destination mode radio buttons and the Browse button.
// UI thread only.
#pragma once

#include "platform/folderbrowser.h"

#include <QByteArray>

namespace ui {
class MainWindow;
}

namespace convert {

void useSpecifiedLocation(ui::MainWindow& window);                                // 单选框11
void useSourceLocation(ui::MainWindow& window);                                   // 单选框12
void browseDestination(ui::MainWindow& window, platform::FolderBrowser& browser); // 按钮3

// The destination folder 编辑框1 names, as the file system's bytes.
QByteArray destinationFolder(const ui::MainWindow& window);

} // namespace convert
