// One window for the files of many starts. Explorer starts the program once for each file
// chosen with "Open with"; a start with files hands them to the program's first window when
// one is running, and ends, so that fifty photos make one list in one window.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace win32 {

// The first window's claim, held for the life of the program that made it: the first of the
// program's starts to take it receives the files of the later ones.
class FirstWindowClaim {
public:
    FirstWindowClaim();
    ~FirstWindowClaim();
    FirstWindowClaim(const FirstWindowClaim&) = delete;
    FirstWindowClaim& operator=(const FirstWindowClaim&) = delete;

    // True when this start holds the claim; false when another running start does.
    bool held() const { return held_; }
    // Marks `window` as the one that receives the files of later starts.
    void receiveIn(HWND window) const;

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

// Hands `files` (full paths) to the first window, waiting up to `waitMs` for it to be made;
// true when it has taken them.
bool handToFirstWindow(const std::vector<std::wstring>& files, DWORD waitMs);

// The files a later start handed over with WM_COPYDATA; nothing for other data.
std::optional<std::vector<std::wstring>> handedFiles(const COPYDATASTRUCT& data);

} // namespace win32
