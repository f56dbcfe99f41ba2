// File identity, deletion and durability on Windows, through the wide API.
#include "files.h"

#include "platform/pathrules.h"
#include "platform/widepath.h"

#include <windows.h>

#include <optional>

namespace convert {

namespace {

// A handle closed when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid())
            ::CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what `path` names, following links; folders too.
HANDLE open(const std::string& path, DWORD access) {
    std::wstring wide;
    if (!platform::widePath(path, wide))
        return INVALID_HANDLE_VALUE;
    return ::CreateFileW(wide.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

timespec timeOf(LARGE_INTEGER ticks) { // 100 ns since 1601
    const auto t = static_cast<unsigned long long>(ticks.QuadPart);
    timespec result{};
    result.tv_sec = static_cast<decltype(result.tv_sec)>(t / 10'000'000);
    result.tv_nsec = static_cast<long>(t % 10'000'000) * 100;
    return result;
}

std::string nameOf(const std::string& path) {
    const std::size_t separator = platform::lastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Names compare as the file systems of Windows compare them: without regard to case.
bool sameName(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    const auto wa = platform::wideExact(a), wb = platform::wideExact(b);
    return wa && wb &&
           ::CompareStringOrdinal(wa->data(), int(wa->size()), wb->data(), int(wb->size()), TRUE) ==
               CSTR_EQUAL;
}

// Flushes the file `path` names. `missing` tells when nothing is there any more.
bool flush(const std::string& path, bool* missing = nullptr) {
    const Handle file(open(path, GENERIC_WRITE));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        if (missing)
            *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return false;
    }
    return durabilityCalls().flushFileBuffers(file.get()) != 0;
}

} // namespace

std::string folderOf(const std::string& path) {
    const std::size_t separator = platform::lastSeparator(path);
    if (separator == std::string::npos)
        return ".";
    // A root keeps its separator: "C:" alone is the current folder of drive C.
    if (separator == 0 || (separator == 2 && path[1] == ':'))
        return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

bool FileState::operator==(const FileState& other) const {
    return sameFile(other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

namespace {

// The state of the file open as `file`.
FileState stateOf(HANDLE file) {
    FileState state;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (file == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file, &info) ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times))
        return state;
    state.exists = true;
    state.device = info.dwVolumeSerialNumber;
    state.inode = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    state.size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    state.modified = timeOf(times.LastWriteTime);
    state.changed = timeOf(times.ChangeTime);
    return state;
}

} // namespace

FileState fileState(const std::string& path) {
    const Handle file(open(path, FILE_READ_ATTRIBUTES));
    return stateOf(file.get());
}

// At most this many folders are held at once; a run that meets more (outputs next to sources
// from many folders) reads the others each time.
constexpr std::size_t kHeldFolders = 64;

RunFolders::~RunFolders() {
    for (const auto& [folder, held] : held_)
        ::CloseHandle(held.handle);
}

FileState RunFolders::state(const std::string& folder) {
    const std::lock_guard lock(mutex_);
    if (const auto found = held_.find(folder); found != held_.end())
        return found->second.state;
    if (held_.size() >= kHeldFolders)
        return fileState(folder);
    std::wstring wide;
    if (!platform::widePath(folder, wide))
        return {};
    // Listing access takes part in sharing, so that renaming or removing the folder, which
    // needs deletion to be shared, is refused while this handle is open.
    HANDLE handle = ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fileState(folder); // missing, or held by another program without sharing
    const FileState state = stateOf(handle);
    if (!state.exists) {
        ::CloseHandle(handle);
        return fileState(folder);
    }
    held_.emplace(folder, Held{handle, state});
    return state;
}

bool sameFile(const std::string& a, const std::string& b) {
    // The second is most often an output not written yet: when it is missing, the first need
    // not be opened at all.
    const FileState sb = fileState(b);
    return sb.exists && sb.sameFile(fileState(a));
}

bool namesSameFile(const std::string& a, const std::string& b) {
    if (a == b || sameFile(a, b))
        return true;
    return sameName(nameOf(a), nameOf(b)) && sameFile(folderOf(a), folderOf(b));
}

bool makeDurable(const std::string& path) {
    return flush(path);
}

DurabilityCalls& durabilityCalls() {
    static DurabilityCalls calls{[](void* file) { return int(::FlushFileBuffers(file)); }};
    return calls;
}

WrittenFileSystems::~WrittenFileSystems() {
    close();
}

void WrittenFileSystems::close() {
    outputs_.clear();
}

void WrittenFileSystems::note(const std::string& output) {
    outputs_.push_back(output);
}

bool WrittenFileSystems::sync() {
    bool durable = true;
    for (const std::string& output : outputs_) {
        bool missing = false;
        // An output removed since has nothing left to bring to the disk.
        durable = (flush(output, &missing) || missing) && durable;
    }
    close();
    return durable;
}

bool copyFileTimes(const std::string& from, const std::string& to) {
    FILETIME created{}, written{};
    {
        const Handle source(open(from, FILE_READ_ATTRIBUTES));
        if (!source.valid() || !::GetFileTime(source.get(), &created, nullptr, &written))
            return false;
    }
    const Handle output(open(to, FILE_WRITE_ATTRIBUTES));
    // The access time is the output's own.
    return output.valid() && ::SetFileTime(output.get(), &created, nullptr, &written) != 0;
}

bool deleteFile(const std::string& path) {
    std::wstring wide;
    return platform::widePath(path, wide) && ::DeleteFileW(wide.c_str()) != 0;
}

} // namespace convert
