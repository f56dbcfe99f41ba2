// The system services the window uses: the shell's folder picker, the message box, the task
// bar's progress, the skin file and the command line.
#pragma once

#include "nativewindow.h"
#include "platform/messagebox.h"
#include "platform/skinengine.h"
#include "platform/widepath.h"

#include <windows.h>

#include <shobjidl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// The shell's folder picker with a title. Returns the chosen folder's path (a drive root as
// "C:\", any other folder without a trailing backslash), or an empty text when the user
// cancels or picks something that is not a folder of the file system.
std::wstring chooseFolder(HWND owner, std::wstring_view title);

// A message box with the text and an OK button; returns when the user has dismissed it.
void showMessage(HWND owner, std::wstring_view text);

// The progress of a conversion run on the program's task bar button. The button must exist
// first: buttonCreated() is called when the shell announces it.
class TaskbarProgress {
public:
    explicit TaskbarProgress(HWND window) : window_(window) {}
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    void buttonCreated();
    // `done` of `total` files are converted; the next one is under way.
    void showProgress(int done, int total);
    // The run is over: the button shows no progress.
    void clearProgress();

private:
    HWND window_;
    ITaskbarList3* taskbar_ = nullptr;
    bool showing_ = false;  // the progress state is set for this run
    ULONGLONG shownAt_ = 0; // when the value was last handed to the taskbar (milliseconds)
};

// The colours a skin file names in its header comment, read as every program reads it
// (program/skinheader.h).
class SkinEngine : public platform::SkinEngine {
public:
    // Reads the skin file; false when it cannot be read or carries no valid header. The file
    // is no longer needed once this returns.
    bool loadSkin(const std::string& path) override;
    controls::Colour skinBackgroundColour() const override {
        return {GetRValue(background_), GetGValue(background_), GetBValue(background_)};
    }
    // The colours beyond the background that the window is drawn in under the skin.
    const SkinLook& look() const { return look_; }

private:
    COLORREF background_ = GetSysColor(COLOR_BTNFACE);
    SkinLook look_;
};

class SkinFolder;

// Writes the skin carried in the program, hidden, to a fresh folder under the user's temporary
// folder; remove() removes the file and the folder again.
class CarriedSkinFile : public platform::SkinFile {
public:
    CarriedSkinFile();
    ~CarriedSkinFile() override;
    std::optional<std::string> write() override;
    void remove() override;

private:
    std::unique_ptr<SkinFolder> folder_;
};

// The message box, owned by the main window.
class WindowMessageBox : public platform::MessageDialog {
public:
    explicit WindowMessageBox(HWND owner) : owner_(owner) {}
    void show(const std::string& text) override { showMessage(owner_, platform::wide(text)); }

private:
    HWND owner_;
};

// The files the program was started with, as full paths, in order.
std::vector<std::wstring> commandLineFiles();

} // namespace win32
