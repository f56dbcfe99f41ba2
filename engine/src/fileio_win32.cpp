// File handling on Windows. Every path goes through the wide API as an absolute path with the
// \\?\ prefix, so names outside the ANSI code page and paths longer than MAX_PATH work. Because
// such paths are taken literally, an output name that the ordinary API would treat specially (a
// device name such as CON or NUL, a name ending in a dot or a space) is refused rather than
// created where no other program can open it.
//
// Outputs are written to a hidden file in the output's folder, flushed to the disk and moved
// to their name without replacing anything (MoveFileExW without MOVEFILE_REPLACE_EXISTING),
// which works alike on NTFS, FAT32, exFAT and network folders; an output converted onto its own
// source replaces it with ReplaceFileW, which keeps the source's attributes and security.
//
// Sources are read into memory rather than mapped: a mapped page that cannot be read (a
// network file cut short, a removed stick) would raise an exception in the middle of a
// decoder, while a short read is simply noticed. A source's first bytes are read first: a file
// that is no picture, or declares one beyond the engine's limit, is refused from them without
// reading the rest.
#include "fileio.h"

#include "buffers.h"
#include "engine/tempfiles.h"
#include "format.h"
#include "picture_limits.h"
#include "source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace engine {

namespace {

int errnoFrom(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return EINVAL;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return EOPNOTSUPP;
    default:
        return EIO;
    }
}

int lastErrno() {
    return errnoFrom(::GetLastError());
}

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool widen(const std::string& text, std::wstring& wide) {
    wide.clear();
    if (text.empty())
        return true;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                        int(text.size()), nullptr, 0);
    if (n <= 0)
        return false;
    wide.resize(std::size_t(n));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                                 wide.data(), n) == n;
}

// The absolute form of `path` with the prefix that lifts the MAX_PATH limit.
bool longPath(const std::wstring& path, std::wstring& result) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos)
        return false;
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        result = path;
        return true;
    }
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return false;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size())
        return false;
    full.resize(n);
    if (full.rfind(L"\\\\.\\", 0) == 0) // a device path
        return false;
    if (full.rfind(L"\\\\", 0) == 0)
        result = L"\\\\?\\UNC\\" + full.substr(2);
    else
        result = L"\\\\?\\" + full;
    return true;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Names that the ordinary API turns into devices, whatever their extension.
bool reservedName(const std::wstring& name) {
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (wchar_t& c : stem)
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    static const wchar_t* const fixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* r : fixed)
        if (stem == r)
            return true;
    if (stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0)) {
        const wchar_t d = stem[3];
        return (d >= L'0' && d <= L'9') || d == L'\u00B9' || d == L'\u00B2' || d == L'\u00B3';
    }
    return false;
}

PathProblem checkName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L".." || name.size() > 255)
        return PathProblem::Invalid;
    for (wchar_t c : name)
        if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos)
            return PathProblem::Invalid;
    if (name.back() == L'.' || name.back() == L' ')
        return PathProblem::TrailingDotOrSpace;
    if (reservedName(name))
        return PathProblem::ReservedName;
    return PathProblem::None;
}

FileStatus statusOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileStatus s;
    s.regular = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                           FILE_ATTRIBUTE_DEVICE));
    s.size = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    s.volume = info.dwVolumeSerialNumber;
    s.index = std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    s.mode = info.dwFileAttributes;
    s.links = info.nNumberOfLinks;
    s.modified = std::int64_t(std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 |
                              info.ftLastWriteTime.dwLowDateTime);
    return s;
}

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h != INVALID_HANDLE_VALUE && h != nullptr)
            ::CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle openHandle(const std::wstring& path, DWORD access, DWORD flags) {
    HANDLE h =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, flags, nullptr);
    return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// A temporary file's name: hidden (a leading dot, and the hidden attribute), unpredictable,
// and carrying a check of itself so that a leftover is told from a user's file:
// ".<name>.<8 hex random><8 hex check>.tmp".
std::uint32_t nameCheck(std::wstring_view text) {
    std::uint32_t h = 2166136261u;
    for (wchar_t c : text)
        h = (h ^ std::uint32_t(c)) * 16777619u;
    return h;
}

std::wstring temporaryName(const std::wstring& name) {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::wstring result(1, L'.');
    result.append(name, 0, 64);
    wchar_t tail[24];
    std::swprintf(tail, 24, L".%08x", unsigned(random()));
    result.append(tail);
    std::swprintf(tail, 24, L"%08x.tmp", unsigned(nameCheck(result)));
    result.append(tail);
    return result;
}

bool isTemporaryName(std::wstring_view name) {
    constexpr std::size_t tail = 1 + 16 + 4; // ".<random><check>.tmp"
    if (name.size() < 1 + tail || name[0] != L'.' || !name.ends_with(L".tmp") ||
        name[name.size() - tail] != L'.')
        return false;
    const std::wstring_view checked = name.substr(0, name.size() - 12);
    wchar_t expected[16];
    std::swprintf(expected, 16, L"%08x", unsigned(nameCheck(checked)));
    return name.substr(name.size() - 12, 8) == expected;
}

// The temporary files of this process, for removeTemporaryFiles: each with its handle while
// it is open. The handle was opened with DELETE access and without sharing deletion (which is
// what keeps another running copy from removing it as a leftover), so while it is open the file
// can be removed only through it; once it is closed, by its path.
std::mutex temporariesMutex;
std::map<std::wstring, HANDLE> temporaries;
bool temporariesClosed = false; // the process is ending: no temporary file may stay

// Marks the file of `handle` for removal when its last handle closes, as the process's end
// closes them all.
void removeOnClose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

void registerTemporary(const std::wstring& path, HANDLE handle) {
    const std::lock_guard lock(temporariesMutex);
    temporaries[path] = handle;
    if (temporariesClosed)
        removeOnClose(handle);
}

// Closes the descriptor of the temporary file `path`; from now on the file goes by its path.
// Under the lock, so that removeTemporaryFiles finds it either open or closed.
int closeTemporary(const std::wstring& path, int fd) {
    const std::lock_guard lock(temporariesMutex);
    if (auto found = temporaries.find(path); found != temporaries.end())
        found->second = nullptr;
    return ::_close(fd);
}

void forgetTemporary(const std::wstring& path) {
    const std::lock_guard lock(temporariesMutex);
    temporaries.erase(path);
}

class WindowsOutput final : public PendingOutput {
public:
    WindowsOutput(std::wstring folder, std::wstring name)
        : folder_(std::move(folder)), name_(std::move(name)) {}
    ~WindowsOutput() override {
        close();
        if (!temporary_.empty()) {
            ::DeleteFileW(temporary_.c_str());
            forgetTemporary(temporary_);
        }
    }

    int create() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring candidate = folder_ + temporaryName(name_);
            HANDLE h =
                ::CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                if (::GetLastError() == ERROR_FILE_EXISTS)
                    continue;
                return lastErrno();
            }
            temporary_ = std::move(candidate);
            registerTemporary(temporary_, h);
            fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
            if (fd_ < 0) {
                ::CloseHandle(h);
                return EMFILE;
            }
            ::_setmode(fd_, _O_BINARY);
            return 0;
        }
        return EEXIST;
    }

    int fd() const override { return fd_; }
    void startWriteBack() override {}

    int publish() override {
        // A new name replaces nothing: the output reaches the disk with the run's others at its
        // end, or before its source is deleted, as on other systems.
        if (int e = finish(FILE_ATTRIBUTE_NORMAL, false))
            return e;
        const std::wstring target = folder_ + name_;
        if (!::MoveFileExW(temporary_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
            return lastErrno();
        forgetTemporary(temporary_);
        temporary_.clear();
        return 0;
    }

    int replace(const FileStatus& original) override {
        if (original.links > 1)
            return kHasLinks;
        if (original.mode & FILE_ATTRIBUTE_READONLY)
            return kReadOnly;
        // ReplaceFileW keeps the replaced file's attributes; so does the file itself, where a
        // file system's ReplaceFileW only renames.
        // The replaced file is gone once the replacement is done: this one is on the disk first.
        if (int e = finish(original.mode & kKeptAttributes, true))
            return e;
        const std::wstring target = folder_ + name_;
        if (!::ReplaceFileW(target.c_str(), temporary_.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return lastErrno();
        forgetTemporary(temporary_);
        temporary_.clear();
        return 0;
    }

    static constexpr int kHasLinks = -1, kReadOnly = -2;

private:
    static constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                             FILE_ATTRIBUTE_ARCHIVE |
                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

    // The file is complete: it takes its final attributes (no longer hidden unless asked), its
    // data go to the disk when `flush`, and it is closed so that it can be moved on every file
    // system.
    int finish(DWORD attributes, bool flush) {
        const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
        if (flush && !::FlushFileBuffers(h))
            return lastErrno();
        if (close() != 0)
            return EIO;
        return 0;
    }

    int close() {
        if (fd_ < 0)
            return 0;
        const int r = temporary_.empty() ? ::_close(fd_) : closeTemporary(temporary_, fd_);
        fd_ = -1;
        return r;
    }

    std::wstring folder_; // ends in a backslash
    std::wstring name_;
    std::wstring temporary_; // the temporary file's path while it exists
    int fd_ = -1;
};

} // namespace

struct SourceFile::Impl {
    Handle file;
    FileStatus status;
    Bytes bytes;
    bool cutShort = false;
};

SourceFile::SourceFile() : impl_(std::make_unique<Impl>()) {}
SourceFile::~SourceFile() = default;

SourceProblem SourceFile::open(const std::string& path) {
    std::wstring wide, full;
    if (!widen(path, wide) || !longPath(wide, full))
        return SourceProblem::Missing;
    // Opened straight away: each look-up by path is a walk of the path under some systems, and
    // the attributes are asked for only to tell why the file could not be opened. A folder
    // cannot be opened for reading without backup semantics.
    impl_->file = openHandle(full, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!impl_->file) {
        const DWORD error = ::GetLastError();
        if (errnoFrom(error) == ENOENT)
            return SourceProblem::Missing;
        const DWORD attributes = ::GetFileAttributesW(full.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
            return SourceProblem::NotRegular;
        return SourceProblem::Unreadable;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(impl_->file.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(impl_->file.get(), &info))
        return SourceProblem::NotRegular;
    impl_->status = statusOf(info);
    impl_->status.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!impl_->status.regular)
        return SourceProblem::NotRegular;
    return SourceProblem::None;
}

const FileStatus& SourceFile::status() const {
    return impl_->status;
}

namespace {

// Enough for the header of every format the engine reads.
constexpr std::size_t kHeadBytes = std::size_t(64) << 10;

// Reads `out.size() - done` bytes from the file's position into `out` after its first `done`.
// A file that ends before is noticed through `cutShort`, the rest reading as zeros, as it would
// from a mapping.
bool readInto(HANDLE file, Bytes& out, std::size_t done, bool& cutShort) {
    while (done < out.size()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(out.size() - done, 64u << 20));
        DWORD got = 0;
        if (!::ReadFile(file, out.data() + done, chunk, &got, nullptr)) {
            errno = lastErrno();
            return false;
        }
        if (got == 0) {
            std::fill(out.begin() + std::ptrdiff_t(done), out.end(), std::uint8_t(0));
            cutShort = true;
            break;
        }
        done += got;
    }
    return true;
}

} // namespace

bool SourceFile::load() {
    Impl& s = *impl_;
    if (!s.file || s.status.size > SIZE_MAX) {
        errno = EIO;
        return false;
    }
    const std::size_t size = std::size_t(s.status.size);
    Bytes head(std::min(size, kHeadBytes));
    if (!readInto(s.file.get(), head, 0, s.cutShort))
        return false;
    const Format format = sniffFormat({head.data(), head.size()});
    const bool refused =
        format == Format::Unknown || declaredPictureBytes({head.data(), head.size()}, format) == 0;
    if (head.size() == size || s.cutShort || refused) {
        // Complete, or failing from these bytes as it would from the whole file.
        s.bytes = std::move(head);
    } else {
        s.bytes = takeBuffer(size);
        std::memcpy(s.bytes.data(), head.data(), head.size());
        if (!readInto(s.file.get(), s.bytes, head.size(), s.cutShort))
            return false;
    }
    s.file.reset();
    return true;
}

std::span<const std::uint8_t> SourceFile::bytes() const {
    return {impl_->bytes.data(), impl_->bytes.size()};
}

bool SourceFile::cutShort() const {
    return impl_->cutShort;
}

void SourceFile::release() {
    returnBuffer(std::move(impl_->bytes));
    impl_->bytes = Bytes();
    impl_->file.reset();
}

struct OutputFolder::Impl {
    std::wstring folder; // long form, ending in a backslash
    std::wstring wideName;
    std::string name;
};

OutputFolder::OutputFolder() : impl_(std::make_unique<Impl>()) {}
OutputFolder::OutputFolder(OutputFolder&&) noexcept = default;
OutputFolder& OutputFolder::operator=(OutputFolder&&) noexcept = default;
OutputFolder::~OutputFolder() = default;

PathProblem OutputFolder::open(const std::string& output) {
    Impl& s = *impl_;
    std::size_t cut = output.size();
    while (cut > 0 && !isSeparator(output[cut - 1]))
        --cut;
    // "C:name" names a file in the current folder of drive C.
    if (cut == 0 && output.size() > 2 && output[1] == ':')
        cut = 2;
    std::string folder = output.substr(0, cut);
    s.name = output.substr(cut);
    std::wstring wideFolder;
    if (!widen(s.name, s.wideName) || !widen(folder, wideFolder) ||
        output.find('\0') != std::string::npos)
        return PathProblem::Invalid;
    if (PathProblem p = checkName(s.wideName); p != PathProblem::None)
        return p;
    if (wideFolder.empty())
        wideFolder = L".";
    if (!longPath(wideFolder, s.folder))
        return PathProblem::Invalid;
    const DWORD attributes = ::GetFileAttributesW(s.folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int e = lastErrno();
        return e == ENOENT   ? PathProblem::NoFolder
               : e == EACCES ? PathProblem::NoPermission
                             : PathProblem::Invalid;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return PathProblem::NoFolder;
    if (s.folder.back() != L'\\')
        s.folder.push_back(L'\\');
    return PathProblem::None;
}

const std::string& OutputFolder::name() const {
    return impl_->name;
}

int OutputFolder::statName(FileStatus& status) const {
    const Handle h = openHandle(impl_->folder + impl_->wideName, FILE_READ_ATTRIBUTES,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (!h)
        return lastErrno();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info))
        return lastErrno();
    status = statusOf(info);
    return 0;
}

int OutputFolder::create(std::unique_ptr<PendingOutput>& output) const {
    auto file = std::make_unique<WindowsOutput>(impl_->folder, impl_->wideName);
    if (int e = file->create())
        return e;
    output = std::move(file);
    return 0;
}

namespace {

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// Reads or writes at `offset` and puts the file position back where it was.
long long transferAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, bool write) {
    const HANDLE h = handleOf(fd);
    LARGE_INTEGER position{};
    if (h == INVALID_HANDLE_VALUE ||
        !::SetFilePointerEx(h, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    const DWORD chunk = DWORD(std::min<std::size_t>(size, 1u << 30));
    DWORD done = 0;
    const BOOL ok = write ? ::WriteFile(h, buffer, chunk, &done, &at)
                          : ::ReadFile(h, buffer, chunk, &done, &at);
    const DWORD error = ok ? 0 : ::GetLastError();
    ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    if (!ok && !(error == ERROR_HANDLE_EOF && !write)) {
        errno = errnoFrom(error);
        return -1;
    }
    return done;
}

} // namespace

const char* replacementRefusal(int refusal) {
    return refusal == WindowsOutput::kHasLinks ? "源文件还有其他硬链接,无法替换"
                                               : "源文件为只读文件,无法替换";
}

// Sources are read, not mapped: there are no mapped pages to give back.
void releaseMappedPages(const std::uint8_t*, const std::uint8_t*) {}

void removeTemporaryFiles() {
    const std::lock_guard lock(temporariesMutex);
    temporariesClosed = true;
    for (const auto& [path, handle] : temporaries) {
        if (handle)
            removeOnClose(handle);
        else
            ::DeleteFileW(path.c_str());
    }
}

void removeLeftovers(const std::string& folder) {
    std::wstring wide, full;
    if (!widen(folder.empty() ? std::string(".") : folder, wide) || !longPath(wide, full))
        return;
    if (full.back() != L'\\')
        full.push_back(L'\\');
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((full + L".*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const std::lock_guard lock(temporariesMutex);
    do {
        // Another process's conversion still writing its file holds it open without sharing
        // deletion, and this process's own are known: only files of conversions that ended go.
        const std::wstring path = full + found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            isTemporaryName(found.cFileName) && !temporaries.contains(path))
            ::DeleteFileW(path.c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

long long positionalRead(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    return transferAt(fd, buffer, size, offset, false);
}

long long positionalWrite(int fd, const void* buffer, std::size_t size, std::uint64_t offset) {
    return transferAt(fd, const_cast<void*>(buffer), size, offset, true);
}

long long positionOf(int fd) {
    return ::_lseeki64(fd, 0, SEEK_CUR);
}

long long sizeOf(int fd) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(fd), &size)) {
        errno = EBADF;
        return -1;
    }
    return size.QuadPart;
}

} // namespace engine
