// The folder scanner and the import worker. Runs on its own thread; every control and list
// operation goes through UiRequests.
#pragma once

#include "app/window/uirequests.h"

namespace app {
class MainWindow;
}

namespace folderimport {

void runImport(app::MainWindow& window, const app::UiRequests& ui);

} // namespace folderimport
