// The platform services the program's logic asks for, on Windows: the shell's folder picker,
// the task bar's progress and threads. The image engine is the Linux program's adapter.
#pragma once

#include "platform/folderbrowser.h"
#include "platform/launcherprogress.h"
#include "platform/threads.h"
#include "services.h"

#include <windows.h>

#include <string>

namespace win32 {

class ShellFolderBrowser : public platform::FolderBrowser {
public:
    explicit ShellFolderBrowser(HWND owner) : owner_(owner) {}
    std::string chooseFolder(const std::string& title) override;

private:
    HWND owner_;
};

class TaskbarLauncherProgress : public platform::LauncherProgress {
public:
    explicit TaskbarLauncherProgress(TaskbarProgress& taskbar) : taskbar_(taskbar) {}
    void showProgress(int done, int total) override { taskbar_.showProgress(done, total); }
    void clearProgress() override { taskbar_.clearProgress(); }

private:
    TaskbarProgress& taskbar_;
};

// Starts a routine on a thread of its own that nothing waits for.
platform::ThreadStarter threadStarter();

} // namespace win32
