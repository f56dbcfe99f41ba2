#include "logicservices.h"

#include <thread>
#include <utility>

namespace win32 {

std::string ShellFolderBrowser::chooseFolder(const std::string& title) {
    return toUtf8(win32::chooseFolder(owner_, fromUtf8(title)));
}

platform::ThreadStarter threadStarter() {
    return [](std::function<void()> routine) { std::thread(std::move(routine)).detach(); };
}

} // namespace win32
