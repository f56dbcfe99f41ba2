// The program's logic on a window: the program-wide state and the handler of each control
// event, connected to the window's controls. It knows the window only through the controls
// interface, so any front end, or a window in memory, can carry it.
#pragma once

#include "controls/window.h"
#include "convert/conversionrun.h"
#include "platform/folderbrowser.h"
#include "platform/imageengine.h"
#include "platform/launcherprogress.h"
#include "platform/threads.h"

#include <memory>
#include <vector>

namespace app {

struct LogicServices {
    platform::FolderBrowser& folderBrowser;
    platform::ImageEngine& imageEngine;
    platform::ThreadStarter startThread;
    // Where a conversion run shows its progress outside the window; none: nowhere.
    platform::LauncherProgress* launcherProgress = nullptr;
};

class Handlers {
public:
    Handlers(controls::Window& window, LogicServices services);
    Handlers(const Handlers&) = delete;
    Handlers& operator=(const Handlers&) = delete;

    // Connects every event of the layout's table to its handler.
    void connect();
    // The end of the window-created handling, after the skin: the drop target is registered
    // and switched on, then the files the program was opened with (lines as a drop gives
    // them) go through the drop filter; the status line counts those it refused, as it does
    // for a drop.
    void windowCreated(const std::vector<controls::Text>& openedFiles = {});
    // Files the program is opened with after its start (handed over by a later start of it):
    // the same filter and report as the files of its own start.
    void filesOpened(const std::vector<controls::Text>& files);

    std::shared_ptr<convert::ConversionRun>& currentRun() { return currentRun_; }
    // Releases the program-wide state. Workers hold their own reference to their run, so a
    // worker still running is not affected.
    void releaseState() { currentRun_.reset(); }

private:
    controls::Window& window_;
    LogicServices services_;
    std::shared_ptr<convert::ConversionRun> currentRun_;
};

} // namespace app
