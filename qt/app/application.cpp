/*
 * Creates the main window, then the control layer over it, then the handlers over that layer, in
 * that order since each refers to the one before. It applies the carried skin before the opened
 * files reach the handlers, and a failed skin stops there. It also gives the real program's
 * detached-thread starter and its immediate process end.
 */
#include "application.h"

#include "app/skin.h"
#include "program/skin.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace app {

Application::Application(Services services) : services_(std::move(services)) {}

void Application::load(const QList<QByteArray>& openedFiles) {
    window_ = std::make_unique<ui::MainWindow>();
    controls_ = std::make_unique<ui::QtWindow>(*window_);
    handlers_ = std::make_unique<Handlers>(
        *controls_, LogicServices{services_.folderBrowser, services_.imageEngine,
                                  services_.startThread, services_.launcherProgress});
    handlers_->connect();
    window_->show();
    windowCreated(openedFiles);
}

void Application::windowCreated(const QList<QByteArray>& openedFiles) {
    CarriedSkinFile skinFile;
    if (!applySkin(*controls_, skinFile, services_.skinEngine, services_.messageBox,
                   services_.endProgram))
        return;
    std::vector<controls::Text> lines;
    for (const QByteArray& line : openedFiles)
        lines.push_back(line.toStdString());
    handlers_->windowCreated(lines);
}

platform::ThreadStarter detachedThreads() {
    return [](std::function<void()> routine) { std::thread(std::move(routine)).detach(); };
}

void endProcess(int code) {
    // _exit runs no atexit handlers and flushes no stdio buffers, so buffered output is flushed
    // here or it is lost.
    std::fflush(nullptr);
    _exit(code);
}

} // namespace app
