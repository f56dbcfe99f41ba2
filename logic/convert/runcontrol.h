// The Start/Stop button 按钮4.
#pragma once

#include "controls/window.h"
#include "conversionrun.h"
#include "platform/launcherprogress.h"
#include "platform/threads.h"

#include <functional>
#include <memory>

namespace convert {

// The body of a conversion worker thread, given the run it carries out.
using RunWorker = std::function<void(std::shared_ptr<ConversionRun>)>;

// `currentRun` is the program-wide reference to the run started last. A run started here
// runs `runWorker` on a thread of `startThread` and shows its progress on `launcher`, if given.
void startOrStopConversion(controls::Window& window, std::shared_ptr<ConversionRun>& currentRun,
                           const RunWorker& runWorker, const platform::ThreadStarter& startThread,
                           platform::LauncherProgress* launcher = nullptr);

} // namespace convert
