// The system services the window uses: the shell's folder picker, the message box, the task
// bar's progress, the skin file and the command line.
#pragma once

#include "nativewindow.h"

#include <windows.h>

#include <shobjidl.h>

#include <optional>
#include <string>
#include <string_view>

namespace win32 {

std::string toUtf8(std::wstring_view text);
std::wstring fromUtf8(std::string_view text);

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
    bool showing_ = false; // the progress state is set for this run
};

// The colours a skin file names in its header comment ("/* vellotan skin", then lines of
// "name: #rrggbb", then "*/").
class SkinEngine {
public:
    // Reads the skin file; false when it cannot be read or carries no valid header. The file
    // is no longer needed once this returns.
    bool loadSkin(const std::wstring& path);
    COLORREF skinBackgroundColour() const { return background_; }
    const SkinLook& look() const { return look_; }

private:
    COLORREF background_ = GetSysColor(COLOR_BTNFACE);
    SkinLook look_;
};

// Writes the skin carried in the program to a fresh private folder under the user's temporary
// folder, loads it, paints the window and the skin's targets in its background colour and
// removes the file and the folder again. When the file cannot be written it shows the
// failure in a message box and ends the program with exit code 0.
void applySkin(NativeWindow& window, SkinEngine& engine);

// The files the program was started with, as full paths, one a line, CR LF between them;
// empty without arguments.
std::wstring commandLineFiles();

} // namespace win32
