/*
 * Empty definitions of the destination, run-control and worker entry points, taking
 * app::MainWindow and app::UiRequests: each returns at once without touching the window.
 */
#include "destination.h"
#include "runcontrol.h"
#include "worker.h"

// Filled in with the conversion's behaviour.

namespace convert {

void useSpecifiedLocation(app::MainWindow&) {}
void useSourceLocation(app::MainWindow&) {}
void browseDestination(app::MainWindow&, platform::FolderBrowser&) {}
void startOrStopConversion(app::MainWindow&, std::shared_ptr<ConversionRun>&,
                           platform::ImageEngine&, const app::UiRequests&,
                           const platform::ThreadStarter&) {}
// A run started through these never sets workerFinished.
void runConversion(std::shared_ptr<ConversionRun>, app::MainWindow&, platform::ImageEngine&,
                   const app::UiRequests&) {}

} // namespace convert
