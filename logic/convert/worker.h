// The conversion worker. It runs on its own thread; every control and list operation is a
// request to the UI thread.
#pragma once

#include "controls/window.h"
#include "conversionrun.h"
#include "platform/imageengine.h"

#include <array>
#include <memory>

namespace convert {

// The controls a run takes from the user, in the order it disables them. It gives the first,
// Browse, back last, and only in specified-location mode.
inline constexpr std::array<controls::Control, 5> runLockedControls{
    controls::Control::按钮3, controls::Control::按钮5, controls::Control::按钮1,
    controls::Control::按钮2, controls::Control::选择框1};

void runConversion(std::shared_ptr<ConversionRun> run, controls::Window& window,
                   platform::ImageEngine& engine);

} // namespace convert
