#include "scanner.h"

namespace folderimport {

void runImport(app::MainWindow&, const app::UiRequests&) {}

} // namespace folderimport
