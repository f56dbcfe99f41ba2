// The Start/Stop button 按钮4.
#pragma once

#include "conversionrun.h"
#include "platform/imageengine.h"
#include "platform/launcherprogress.h"
#include "platform/threads.h"
#include "window/uirequests.h"

#include <memory>

namespace ui {
class MainWindow;
}

namespace convert {

// `currentRun` is the program-wide reference to the run started last; a run started here shows
// its progress on `launcher`, if given.
void startOrStopConversion(ui::MainWindow& window, std::shared_ptr<ConversionRun>& currentRun,
                           platform::ImageEngine& engine, const ui::UiRequests& ui,
                           const platform::ThreadStarter& startThread,
                           platform::LauncherProgress* launcher = nullptr);

} // namespace convert
