#include "openwith.h"

#include "nativewindow.h"

namespace win32 {

namespace {

constexpr wchar_t claimName[] = L"Local\\Vellotan.FirstWindow";
constexpr wchar_t receiverProperty[] = L"VellotanReceivesFiles";
// Marks the data of WM_COPYDATA as files: UTF-16 paths, each ended by a null character.
constexpr ULONG_PTR filesData = 0x564c4631; // "VLF1"
// Long enough for a window busy with a run to look at its messages.
constexpr UINT answerWithin = 30000; // milliseconds

HWND findReceiver() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            wchar_t className[64]{};
            GetClassNameW(hwnd, className, 64);
            if (windowClassName != className || !GetPropW(hwnd, receiverProperty))
                return TRUE;
            *reinterpret_cast<HWND*>(data) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

} // namespace

FirstWindowClaim::FirstWindowClaim() : mutex_(CreateMutexW(nullptr, FALSE, claimName)) {
    // A claim left by a program that ended without giving it back is taken over.
    if (mutex_) {
        const DWORD state = WaitForSingleObject(mutex_, 0);
        held_ = state == WAIT_OBJECT_0 || state == WAIT_ABANDONED;
    }
}

FirstWindowClaim::~FirstWindowClaim() {
    if (held_)
        ReleaseMutex(mutex_);
    if (mutex_)
        CloseHandle(mutex_);
}

void FirstWindowClaim::receiveIn(HWND window) const {
    if (held_)
        SetPropW(window, receiverProperty, reinterpret_cast<HANDLE>(1));
}

bool handToFirstWindow(const std::vector<std::wstring>& files, DWORD waitMs) {
    // The first start may still be making its window.
    HWND receiver = findReceiver();
    for (const ULONGLONG end = GetTickCount64() + waitMs; !receiver && GetTickCount64() < end;) {
        Sleep(50);
        receiver = findReceiver();
    }
    if (!receiver)
        return false;
    std::wstring joined;
    for (const std::wstring& file : files) {
        joined += file;
        joined += L'\0';
    }
    COPYDATASTRUCT data{};
    data.dwData = filesData;
    data.cbData = DWORD(joined.size() * sizeof(wchar_t));
    data.lpData = joined.data();
    DWORD_PTR taken = 0;
    if (!SendMessageTimeoutW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                             answerWithin, &taken) ||
        taken != TRUE)
        return false;
    // The files arrive where the user looks: the window comes to the front.
    if (IsIconic(receiver))
        ShowWindowAsync(receiver, SW_RESTORE);
    SetForegroundWindow(receiver);
    return true;
}

std::optional<std::vector<std::wstring>> handedFiles(const COPYDATASTRUCT& data) {
    if (data.dwData != filesData || data.cbData % sizeof(wchar_t) != 0 ||
        (data.cbData > 0 && !data.lpData))
        return std::nullopt;
    const std::wstring_view all(static_cast<const wchar_t*>(data.lpData),
                                data.cbData / sizeof(wchar_t));
    std::vector<std::wstring> files;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(L'\0', start);
        if (end == std::wstring_view::npos)
            end = all.size();
        if (end > start)
            files.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return files;
}

} // namespace win32
