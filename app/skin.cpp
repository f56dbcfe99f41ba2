#include "skin.h"

// Filled in with the skin set-up.

namespace app {

bool applySkin(MainWindow&, platform::SkinEngine&, platform::MessageBox&,
               const std::function<void(int)>&) {
    return true;
}

} // namespace app
