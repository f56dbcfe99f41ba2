#include "runcontrol.h"

#include "controls/status.h"

#include <exception>

namespace convert {

using controls::Control;

void startOrStopConversion(controls::Window& window, std::shared_ptr<ConversionRun>& currentRun,
                           const RunWorker& runWorker, const platform::ThreadStarter& startThread,
                           platform::LauncherProgress* launcher) {
    // The caption is the run state: exactly "开始转换" while no run is active.
    if (window.text(Control::按钮4) != "开始转换") {
        // Only the worker's endings give the controls back; a stop only asks for one.
        if (currentRun)
            currentRun->stopRequested = true;
        return;
    }
    if (window.count(Control::列表框1) == 0) {
        controls::showStatus(window, "未选择源文件！");
        return;
    }
    if (window.isTicked(Control::单选框11) && window.text(Control::编辑框1).empty()) {
        controls::showStatus(window, "未选择结果文件存放位置！");
        return;
    }
    auto run = std::make_shared<ConversionRun>();
    run->launcher = launcher;
    try {
        // The worker keeps its own reference, so the run outlives a newer current run.
        startThread([run, runWorker] { runWorker(run); });
    } catch (const std::exception&) {
        // No worker exists that would set the caption back: the state stays idle.
        return;
    }
    currentRun = run;
    // Requests of the worker are served only after this handler returns, so the caption is
    // in place before the worker changes any control.
    window.setText(Control::按钮4, "停止转换");
}

} // namespace convert
