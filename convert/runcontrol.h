// The Start/Stop button 按钮4.
#pragma once

#include "app/window/uirequests.h"
#include "conversionrun.h"
#include "platform/imageengine.h"
#include "platform/threads.h"

#include <memory>

namespace app {
class MainWindow;
}

namespace convert {

// `currentRun` is the program-wide reference to the run started last.
void startOrStopConversion(app::MainWindow& window, std::shared_ptr<ConversionRun>& currentRun,
                           platform::ImageEngine& engine, const app::UiRequests& ui,
                           const platform::ThreadStarter& startThread);

} // namespace convert
