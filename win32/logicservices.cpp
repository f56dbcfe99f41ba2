/*
 * Adapts the shell's folder picker to the logic's narrow strings and starts its routines on
 * threads that are detached at once.
 */
#include "logicservices.h"

#include <thread>
#include <utility>

namespace win32 {

std::string ShellFolderBrowser::chooseFolder(const std::string& title) {
    return platform::narrow(win32::chooseFolder(owner_, platform::wide(title)));
}

platform::ThreadStarter threadStarter() {
    return [](std::function<void()> routine) { std::thread(std::move(routine)).detach(); };
}

} // namespace win32
