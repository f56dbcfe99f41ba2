// The folder scanner and the import worker. The worker runs on its own thread; every control
// and list operation goes through UiRequests.
#pragma once

#include "window/uirequests.h"

#include <QByteArray>

#include <vector>

namespace ui {
class MainWindow;
}

namespace folderimport {

// The first step of an import, on the UI thread as the worker starts: the importing message,
// then the Start button and the Import button disabled.
void beginImport(ui::MainWindow& window);

// The body of the import worker thread: lists the files of the chosen types found in the
// import folder, then shows the completion message and enables the two buttons again, the
// three in one step.
void runImport(ui::MainWindow& window, const ui::UiRequests& ui);

// The files an import lists, in list order, from one walk of the tree: for each pattern in
// turn, the matching files of the top folder, then (with `subfolders`) those of each folder
// below it, breadth-first, each folder visited once however many ways lead to it. `top` ends
// with "/"; each path is a folder's path followed by a file name.
std::vector<QByteArray> gatherFiles(const QByteArray& top, bool subfolders,
                                    const std::vector<QByteArray>& patterns);

} // namespace folderimport
