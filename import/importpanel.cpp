#include "importpanel.h"

// Filled in with the import panel's behaviour.

namespace folderimport {

void openImportPanel(app::MainWindow&, platform::FolderBrowser&) {}
void selectAllImportTypes(app::MainWindow&) {}
void invertImportTypes(app::MainWindow&) {}
void cancelImportPanel(app::MainWindow&) {}
void startImport(app::MainWindow&, const app::UiRequests&, const platform::ThreadStarter&) {}

} // namespace folderimport
