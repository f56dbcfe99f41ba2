#include "skin.h"

namespace app {

bool applySkin(controls::Window& window, platform::SkinFile& file, platform::SkinEngine& engine,
               platform::MessageDialog& messages, const std::function<void(int)>& endProgram) {
    const std::optional<std::string> path = file.write();
    if (!path) {
        messages.show("写出皮肤文件 pf.skn 失败！请重新启动本程序！");
        endProgram(0);
        return false;
    }
    engine.loadSkin(*path);
    const controls::Colour colour = engine.skinBackgroundColour();
    // The import panel's controls are painted while the panel is still hidden, so they show
    // the colour from its first opening on.
    for (const controls::ControlPlan* target : controls::skinTargets())
        window.setBackgroundColour(target->control, colour);
    file.remove();
    return true;
}

} // namespace app
