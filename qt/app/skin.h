// The skin set-up run when the main window has been created.
#pragma once

#include "platform/messagebox.h"
#include "platform/skinengine.h"

#include <functional>

namespace ui {
class MainWindow;
}

namespace app {

// Writes the carried skin to a file in a fresh private folder (below $XDG_RUNTIME_DIR when that
// is the user's private folder, otherwise below the temporary folder), loads it and removes the
// file and the folder again; the current folder is never written. Returns true when the skin is
// applied. When the skin file cannot be written it shows the message box, calls endProgram(0)
// and returns false.
bool applySkin(ui::MainWindow& window, platform::SkinEngine& engine, platform::MessageBox& messages,
               const std::function<void(int)>& endProgram);

} // namespace app
