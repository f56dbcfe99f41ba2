// The folder scanner and the import worker. Runs on its own thread; every control and list
// operation goes through UiRequests.
#pragma once

#include "window/uirequests.h"

namespace ui {
class MainWindow;
}

namespace folderimport {

void runImport(ui::MainWindow& window, const ui::UiRequests& ui);

} // namespace folderimport
