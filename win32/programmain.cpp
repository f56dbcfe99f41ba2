// The program on Windows: the shared logic on the native window, with Windows' services.
#include "controlswindow.h"
#include "logicservices.h"
#include "openwith.h"
#include "services.h"

#include "program/engineadapter.h"
#include "program/handlers.h"
#include "program/skin.h"
#include "sources/sourcelist.h"

#include <windows.h>

#include <objbase.h>

#include <string>
#include <vector>

namespace {

// Files the program was opened with or handed, one line each, as a drop gives them.
std::vector<controls::Text> lines(const std::vector<std::wstring>& files) {
    std::vector<controls::Text> lines;
    for (const std::wstring& file : files)
        lines.push_back(platform::narrow(file));
    return lines;
}

// How long a start with files waits for the first start's window to be made.
constexpr DWORD firstWindowWait = 10000; // milliseconds

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    // Opened with files while the program's first window is open: the files go there. Should
    // that window not take them, this start shows them in a window of its own.
    const std::vector<std::wstring> openedFiles = win32::commandLineFiles();
    const win32::FirstWindowClaim claim;
    if (!claim.held() && !openedFiles.empty() &&
        win32::handToFirstWindow(openedFiles, firstWindowWait))
        return 0;

    win32::ControlsWindow window(instance);
    HWND handle = window.native().handle();
    if (!handle)
        return 1;
    win32::ShellFolderBrowser folderBrowser(handle);
    app::EngineAdapter engine;
    win32::TaskbarProgress taskbar(handle);
    win32::TaskbarLauncherProgress progress(taskbar);
    window.native().onTaskbarButtonCreated([&taskbar] { taskbar.buttonCreated(); });

    app::Handlers handlers(window, {folderBrowser, engine, win32::threadStarter(), &progress});
    handlers.connect();
    // The window has been created with all its controls: the skin first, then the drop
    // target and the files the program was opened with.
    win32::SkinEngine skin;
    win32::CarriedSkinFile skinFile;
    win32::WindowMessageBox messages(handle);
    app::applySkin(window, skinFile, skin, messages,
                   [](int code) { ExitProcess(static_cast<UINT>(code)); });
    window.native().setLook(skin.look());
    handlers.windowCreated(lines(openedFiles));
    // Files handed over by later starts are taken as the files this one was opened with.
    window.native().onFilesHanded([&handlers](const std::vector<std::wstring>& files) {
        handlers.filesOpened(lines(files));
    });
    claim.receiveIn(handle);
    window.native().show(showCommand);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.native().keyboard(message) || IsDialogMessageW(handle, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Workers still running end with the process; the program-wide state is not freed under
    // them. The outputs they are writing go first, so that no temporary file stays behind.
    engine.removeTemporaryFiles();
    ExitProcess(0);
}
