// The program: its services, the main window, the program-wide state and the wiring of each
// control event to its handler.
#pragma once

#include "convert/conversionrun.h"
#include "platform/folderbrowser.h"
#include "platform/imageengine.h"
#include "platform/launcherprogress.h"
#include "platform/messagebox.h"
#include "platform/skinengine.h"
#include "platform/threads.h"
#include "program/handlers.h"
#include "window/mainwindow.h"
#include "window/qtwindow.h"

#include <functional>
#include <memory>

namespace app {

struct Services {
    platform::FolderBrowser& folderBrowser;
    platform::MessageDialog& messageBox;
    platform::SkinEngine& skinEngine;
    platform::ImageEngine& imageEngine;
    platform::ThreadStarter startThread;
    // Ends the program with the given exit code; does not return in the real program.
    std::function<void(int)> endProgram;
    // Where a conversion run shows its progress outside the window; none: nowhere.
    platform::LauncherProgress* launcherProgress = nullptr;
};

class Application {
public:
    explicit Application(Services services);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Creates and shows the main window, then runs the window-created handling: the skin,
    // then the drop target, then the files the program was opened with (`openedFiles`, lines
    // as a drop gives them), which go through the drop filter.
    void load(const QList<QByteArray>& openedFiles = {});

    ui::MainWindow& window() { return *window_; }
    // The window's controls as the logic sees them; workers make their requests here.
    controls::Window& controls() { return *controls_; }
    std::shared_ptr<convert::ConversionRun>& currentRun() { return handlers_->currentRun(); }

    // Releases the program-wide state, and the temporary files of the conversions running
    // now. Workers hold their own reference to their run, so a worker still running is not
    // affected otherwise.
    void releaseState() {
        services_.imageEngine.removeTemporaryFiles();
        if (handlers_)
            handlers_->releaseState();
    }

private:
    void windowCreated(const QList<QByteArray>& openedFiles);

    Services services_;
    std::unique_ptr<ui::MainWindow> window_;
    std::unique_ptr<ui::QtWindow> controls_;
    std::unique_ptr<Handlers> handlers_;
};

// The thread starter of the real program: a detached std::thread.
platform::ThreadStarter detachedThreads();

// Ends the process at once with `code`, after flushing output. Worker threads end with it;
// nothing waits for them and no static destructor runs under their feet.
[[noreturn]] void endProcess(int code);

} // namespace app
