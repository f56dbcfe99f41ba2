/*
 * Carries out the window's system services through Windows and the shell. COM objects are held in
 * ComRef so that every early return releases them. The taskbar progress needs the button-created
 * announcement before it does anything, and then limits how often the value is sent. The skin
 * carried as RCDATA is written to a fresh temporary folder, which is deleted along with its file
 * when the CarriedSkinFile drops it. Command-line arguments after the program's own name come back
 * as full paths.
 */
#include "services.h"

#include "resource.h"

#include "program/skinheader.h"

#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace win32 {

namespace {

template <class T> struct Releaser {
    void operator()(T* object) const {
        if (object)
            object->Release();
    }
};
// Owns one COM reference and releases it when it goes, so a failure partway through a function
// leaves nothing held.
template <class T> using ComRef = std::unique_ptr<T, Releaser<T>>;

// CommandLineToArgvW's array is one LocalAlloc block, so LocalFree releases the whole array in one
// call.
struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

} // namespace

std::wstring chooseFolder(HWND owner, std::wstring_view title) {
    IFileOpenDialog* raw = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&raw))))
        return {};
    ComRef<IFileOpenDialog> dialog(raw);
    // The dialog's own options are read first so that the folder-picking flags are added to them
    // rather than replacing them.
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(std::wstring(title).c_str());
    if (FAILED(dialog->Show(owner)))
        return {}; // cancelled
    IShellItem* rawItem = nullptr;
    if (FAILED(dialog->GetResult(&rawItem)))
        return {};
    ComRef<IShellItem> item(rawItem);
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr)
        return {}; // an item with no path in the file system
    std::wstring chosen(path);
    // The shell allocated the path, so it is freed with CoTaskMemFree once it has been copied.
    CoTaskMemFree(path);
    // A drive root keeps its backslash; any other folder has none at its end.
    while (chosen.size() > 3 && chosen.back() == L'\\')
        chosen.pop_back();
    return chosen;
}

void showMessage(HWND owner, std::wstring_view text) {
    // The box's caption is the main window's caption.
    MessageBoxW(owner, std::wstring(text).c_str(),
                platform::wide(controls::planOf(controls::Control::主窗口).caption).c_str(),
                MB_OK | MB_ICONERROR);
}

TaskbarProgress::~TaskbarProgress() {
    if (taskbar_)
        taskbar_->Release();
}

// Running it again after a success does nothing. If HrInit fails, the object is released and
// taskbar_ stays null, so every progress call is ignored.
void TaskbarProgress::buttonCreated() {
    if (taskbar_)
        return;
    ITaskbarList3* raw = nullptr;
    if (FAILED(
            CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw))))
        return;
    if (FAILED(raw->HrInit())) {
        raw->Release();
        return;
    }
    taskbar_ = raw;
}

void TaskbarProgress::showProgress(int done, int total) {
    if (!taskbar_ || total <= 0)
        return;
    // The state once a run, the value at most once a frame: each call is a message to the
    // shell's taskbar, and a run of small files reports many values a frame.
    constexpr ULONGLONG frame = 150; // milliseconds, as the busy source list is drawn
    const ULONGLONG now = GetTickCount64();
    // The first call of a run always gets through and sets the state. Calls at 0, 100 and 200 ms
    // send values at 0 and 200, and the one at 100 is dropped.
    if (!showing_) {
        taskbar_->SetProgressState(window_, TBPF_NORMAL);
        showing_ = true;
    } else if (now - shownAt_ < frame) {
        return;
    }
    shownAt_ = now;
    taskbar_->SetProgressValue(window_, ULONGLONG(done), ULONGLONG(total));
}

void TaskbarProgress::clearProgress() {
    // Resetting showing_ makes the next run set the progress state again, and lets that run's
    // first value through at once.
    showing_ = false;
    if (taskbar_)
        taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
}

bool SkinEngine::loadSkin(const std::string& name) {
    const std::wstring path = platform::wide(name);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // The file is read in 4 KiB chunks until a read fails, ends, or the text reaches 1 MiB; the
    // last chunk can take it past that limit by less than 4 KiB.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0 &&
           text.size() < (1 << 20))
        text.append(buffer, got);
    CloseHandle(file);

    const std::optional<app::SkinHeader> header = app::parseSkinHeader(text);
    if (!header)
        return false;
    SkinLook look;
    const std::pair<std::string_view, COLORREF*> named[] = {{"text", &look.text},
                                                            {"muted", &look.muted},
                                                            {"link", &look.link},
                                                            {"accent", &look.accent},
                                                            {"accent-hover", &look.accentHover},
                                                            {"accent-pressed", &look.accentPressed},
                                                            {"disabled", &look.disabled},
                                                            {"selection", &look.selection},
                                                            {"line", &look.line},
                                                            {"line-strong", &look.lineStrong}};
    // Colours the header does not name keep SkinLook's defaults.
    for (const auto& [key, field] : named)
        if (const std::optional<controls::Colour> colour = header->colour(key))
            *field = RGB(colour->red, colour->green, colour->blue);
    // The background and look are only replaced after the header has parsed, so a failed load
    // keeps the earlier colours.
    background_ = RGB(header->background.red, header->background.green, header->background.blue);
    look_ = look;
    return true;
}

// A folder of its own under the user's temporary folder for one skin set-up; it and the skin
// file in it are removed when it goes. A fresh folder for each start keeps two programs
// started at the same moment from meeting over one file.
class SkinFolder {
public:
    SkinFolder() {
        wchar_t temp[MAX_PATH + 1]{};
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        // A zero return is a failure, and a length above MAX_PATH means the buffer was too small;
        // either way path_ stays empty and made() is false.
        if (length == 0 || length > MAX_PATH)
            return;
        // Only a name that already exists leads to another try, up to 16 tries with the tick count
        // moved on by one each time. Any other error gives up.
        for (unsigned attempt = 0; attempt < 16; ++attempt) {
            const std::wstring candidate = std::wstring(temp) + L"vellotan-" +
                                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(GetTickCount64() + attempt);
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                path_ = candidate;
                return;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS)
                return;
        }
    }
    ~SkinFolder() {
        if (made()) {
            // The file's attributes are set back to normal before it is deleted, and the folder is
            // removed only after its file, because RemoveDirectoryW needs an empty folder.
            SetFileAttributesW(filePath().c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(filePath().c_str());
            RemoveDirectoryW(path_.c_str());
        }
    }
    SkinFolder(const SkinFolder&) = delete;
    SkinFolder& operator=(const SkinFolder&) = delete;

    bool made() const { return !path_.empty(); }
    std::wstring filePath() const { return path_ + L"\\pf.skn"; }

private:
    std::wstring path_;
};

namespace {

// Creates `path` as a new file holding `size` bytes from `data`; a file left incomplete is
// removed again. True when every byte was written.
bool writeNewFile(const std::wstring& path, const void* data, DWORD size) {
    // CREATE_NEW never overwrites an existing file, and a sharing mode of 0 keeps other opens out
    // while the bytes are written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, data, size, &written, nullptr) && written == size;
    // The result of closing is checked as well, and a failed close counts the same as a failed
    // write.
    const bool closed = CloseHandle(file);
    if (!ok || !closed) {
        DeleteFileW(path.c_str());
        return false;
    }
    return true;
}

} // namespace

CarriedSkinFile::CarriedSkinFile() = default;
CarriedSkinFile::~CarriedSkinFile() = default;

std::optional<std::string> CarriedSkinFile::write() {
    const void* data = nullptr;
    DWORD size = 0;
    // The resource is looked up in the program's own module; the locked resource memory needs no
    // freeing.
    if (HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_SKIN), RT_RCDATA)) {
        if (HGLOBAL loaded = LoadResource(nullptr, found)) {
            data = LockResource(loaded);
            size = SizeofResource(nullptr, found);
        }
    }
    // Each call replaces the folder, so the folder from an earlier call is removed here.
    folder_ = std::make_unique<SkinFolder>();
    const std::wstring skinFile = folder_->filePath();
    // Once the folder is dropped, a failure leaves nothing behind in the temporary folder.
    if (data == nullptr || !folder_->made() || !writeNewFile(skinFile, data, size)) {
        folder_.reset();
        return std::nullopt;
    }
    SetFileAttributesW(skinFile.c_str(), FILE_ATTRIBUTE_HIDDEN);
    return platform::narrow(skinFile);
}

void CarriedSkinFile::remove() {
    folder_.reset(); // the skin file and its folder
}

std::vector<std::wstring> commandLineFiles() {
    int count = 0;
    std::unique_ptr<LPWSTR, LocalFreer> args(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::wstring> files;
    // Index 0 is the program itself, so it is skipped. If CommandLineToArgvW fails, the list is
    // empty.
    for (int i = 1; args && i < count; ++i) {
        const wchar_t* arg = args.get()[i];
        // Called with a size of 0, GetFullPathNameW reports the space needed, counting the
        // terminating null. For example, "a.png" in C:\Pics needs 14, and the second call returns
        // 13.
        const DWORD length = GetFullPathNameW(arg, 0, nullptr, nullptr);
        std::wstring full(length, L'\0');
        // If either call fails, or the needed size has grown since the first call, the argument is
        // kept exactly as given.
        if (length == 0 || GetFullPathNameW(arg, length, full.data(), nullptr) >= length)
            full = arg;
        else
            full.resize(length - 1);
        files.push_back(std::move(full));
    }
    return files;
}

} // namespace win32
