// The import worker. It runs on its own thread; every control and list operation is a request
// to the UI thread.
#pragma once

#include "controls/window.h"

namespace folderimport {

// The first step of an import, on the UI thread as the worker starts: the importing message,
// then the Start button and the Import button disabled.
void beginImport(controls::Window& window);

// The body of the import worker thread: lists the files of the chosen types found in the
// import folder, then shows the completion message and enables the two buttons again, the
// three in one step. A folder typed as a relative path is taken from the program's current
// folder.
void runImport(controls::Window& window);

} // namespace folderimport
