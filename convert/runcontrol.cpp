#include "runcontrol.h"

#include "window/mainwindow.h"
#include "window/status.h"
#include "worker.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <exception>

namespace convert {

void startOrStopConversion(ui::MainWindow& window, std::shared_ptr<ConversionRun>& currentRun,
                           platform::ImageEngine& engine, const ui::UiRequests& ui,
                           const platform::ThreadStarter& startThread,
                           platform::LauncherProgress* launcher) {
    // The caption is the run state: exactly "开始转换" while no run is active.
    if (window.按钮4->text() != QStringLiteral("开始转换")) {
        // Only the worker's endings give the controls back; a stop only asks for one.
        if (currentRun)
            currentRun->stopRequested = true;
        return;
    }
    // The previous worker sets the caption back before it gives the other controls back: a
    // press in between starts nothing.
    if (currentRun && !currentRun->workerFinished)
        return;
    if (window.列表框1->count() == 0) {
        ui::showStatus(window, QStringLiteral("未选择源文件！"));
        return;
    }
    if (window.单选框11->isChecked() && window.编辑框1->text().isEmpty()) {
        ui::showStatus(window, QStringLiteral("未选择结果文件存放位置！"));
        return;
    }
    auto run = std::make_shared<ConversionRun>();
    run->launcher = launcher;
    try {
        // The worker keeps its own reference, so the run outlives a newer current run.
        startThread([run, &window, &engine, &ui] { runConversion(run, window, engine, ui); });
    } catch (const std::exception&) {
        // No worker exists that would set the caption back: the state stays idle.
        return;
    }
    currentRun = run;
    // Requests of the worker are served only after this handler returns, so the caption is
    // in place before the worker changes any control.
    window.按钮4->setText(QStringLiteral("停止转换"));
}

} // namespace convert
