// The program on Windows: the native window, its skin and its services.
#include "nativewindow.h"
#include "services.h"
#include "uirequests.h"

#include <windows.h>

#include <objbase.h>

#include <memory>
#include <string>

namespace {

// Appends each dropped path to the source list.
void appendLines(win32::NativeWindow& window, const std::wstring& lines) {
    // Splits on CR LF pairs. For "a\r\nb" the first pass appends "a" and moves start to 3. The
    // second finds no pair, appends "b" and leaves start at 7, past the end, so the loop stops.
    size_t start = 0;
    while (start <= lines.size()) {
        size_t end = lines.find(L"\r\n", start);
        if (end == std::wstring::npos)
            end = lines.size();
        // Empty pieces, from two pairs in a row or a trailing pair, add no entry.
        if (end > start)
            window.append(L"列表框1", std::wstring_view(lines).substr(start, end - start));
        start = end + 2;
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    std::unique_ptr<win32::NativeWindow> window;
    std::unique_ptr<win32::TaskbarProgress> taskbar;
    win32::SkinEngine skin;

    win32::WindowEvents events;
    // The events are made before the window exists, so each handler captures the pointer by
    // reference and reads it only when it is called.
    events.filesDropped = [&](std::wstring paths) { appendLines(*window, paths); };
    events.entrySelected = [&](std::wstring_view) {
        // With nothing selected, selection gives -1 and item gives an empty text, so the status
        // line is cleared.
        window->setText(L"标签4", window->item(L"列表框1", window->selection(L"列表框1")));
    };
    events.clicked = [&](std::wstring_view name) {
        if (name == L"按钮3") {
            window->setText(L"编辑框1", win32::chooseFolder(window->handle(),
                                                            L"请选择一个待存放结果文件的文件夹"));
        } else if (name == L"按钮2") {
            const std::wstring folder = win32::chooseFolder(window->handle(), L"请选择...");
            if (folder.empty())
                return;
            window->setOuterWidth(win32::panelWidth);
            window->setOuterHeight(win32::panelHeight);
            window->setVisible(L"分组框2", true);
            // A three-character folder such as a drive root already ends in a backslash; any other
            // folder gets one added.
            window->setText(L"编辑框2", folder.size() == 3 ? folder : folder + L"\\");
        }
    };
    events.linkReleased = [&](std::wstring_view name) {
        if (name == L"标签6") {
            window->setOuterWidth(win32::designedWidth);
            window->setOuterHeight(win32::cancelledHeight);
            window->setVisible(L"分组框2", false);
        }
    };
    // The task bar's message can arrive before taskbar has been made, hence the null check.
    events.taskbarButtonCreated = [&] {
        if (taskbar)
            taskbar->buttonCreated();
    };

    window = std::make_unique<win32::NativeWindow>(instance, events);
    if (!window->handle())
        return 1;
    // The window has been created with all its controls: the skin first, then the drop target.
    win32::applySkin(*window, skin);
    window->acceptDrops(L"列表框1");
    taskbar = std::make_unique<win32::TaskbarProgress>(window->handle());
    window->show(showCommand);

    if (const std::wstring files = win32::commandLineFiles(); !files.empty())
        appendLines(*window, files);

    MSG message;
    // GetMessageW gives 0 on WM_QUIT and -1 on failure; either one ends the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Keys that the dialog manager handles for moving between controls end here and are not
        // dispatched a second time.
        if (IsDialogMessageW(window->handle(), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
