// The skin set-up run when the main window has been created, the same for every window.
#pragma once

#include "controls/window.h"
#include "platform/messagebox.h"
#include "platform/skinengine.h"

#include <functional>

namespace app {

// Writes the carried skin where `file` puts it, loads it, paints the window and the controls
// the plan names in the skin's background colour, in the plan's order, and removes the file
// again. Returns true when the skin is applied. When the skin file cannot be written it shows
// the message box, calls endProgram(0) and returns false.
bool applySkin(controls::Window& window, platform::SkinFile& file, platform::SkinEngine& engine,
               platform::MessageDialog& messages, const std::function<void(int)>& endProgram);

} // namespace app
