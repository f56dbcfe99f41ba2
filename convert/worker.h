// The conversion worker. Runs on its own thread; every control and list operation goes
// through UiRequests.
#pragma once

#include "app/window/uirequests.h"
#include "conversionrun.h"
#include "platform/imageengine.h"

#include <memory>

namespace app {
class MainWindow;
}

namespace convert {

void runConversion(std::shared_ptr<ConversionRun> run, app::MainWindow& window,
                   platform::ImageEngine& engine, const app::UiRequests& ui);

} // namespace convert
