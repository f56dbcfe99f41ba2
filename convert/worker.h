// The conversion worker. Runs on its own thread; every control and list operation goes
// through UiRequests.
#pragma once

#include "conversionrun.h"
#include "platform/imageengine.h"
#include "window/uirequests.h"

#include <memory>

namespace ui {
class MainWindow;
}

namespace convert {

void runConversion(std::shared_ptr<ConversionRun> run, ui::MainWindow& window,
                   platform::ImageEngine& engine, const ui::UiRequests& ui);

} // namespace convert
