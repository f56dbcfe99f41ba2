// The skin set-up run when the main window has been created.
#pragma once

#include "platform/messagebox.h"
#include "platform/skinengine.h"

#include <functional>

namespace ui {
class MainWindow;
}

namespace app {

// Returns true when the skin is applied. When the skin file cannot be written it shows the
// message box, calls endProgram(0) and returns false.
bool applySkin(ui::MainWindow& window, platform::SkinEngine& engine, platform::MessageBox& messages,
               const std::function<void(int)>& endProgram);

} // namespace app
