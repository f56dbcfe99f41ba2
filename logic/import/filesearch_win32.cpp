// Folder reading on Windows, through the wide API.
#include "filesearch.h"

#include "platform/pathrules.h"
#include "platform/widepath.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace folderimport {

namespace {

struct FindCloser {
    void operator()(HANDLE find) const { ::FindClose(find); }
};
using Find = std::unique_ptr<std::remove_pointer_t<HANDLE>, FindCloser>;

// What `wide` names, after following links and junctions; none when nothing is there.
std::optional<BY_HANDLE_FILE_INFORMATION> informationOf(const std::wstring& wide) {
    // Folders open only with backup semantics; reading attributes needs no other right.
    const HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (!read)
        return std::nullopt;
    return info;
}

FolderIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (std::uint64_t(info.nFileIndexHigh) << 32) | std::uint64_t(info.nFileIndexLow)};
}

bool isFolder(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A drive's root ("C:\") or a network path ("\\server\share\...").
bool isAbsolute(std::string_view path) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return (path.size() >= 3 && letter(path[0]) && path[1] == ':' &&
            platform::isPathSeparator(path[2])) ||
           (path.size() >= 2 && platform::isPathSeparator(path[0]) &&
            platform::isPathSeparator(path[1]));
}

} // namespace

std::optional<FolderIdentity> folderIdentity(const std::string& path) {
    std::wstring wide;
    if (!platform::widePath(path, wide))
        return std::nullopt;
    const auto info = informationOf(wide);
    if (!info || !isFolder(*info))
        return std::nullopt;
    return identityOf(*info);
}

std::string topFolder(std::string typed) {
    if (typed.empty())
        return typed;
    if (!isAbsolute(typed)) {
        // "Photos", "\Photos" or "D:Photos": what the file system makes of it now.
        const std::optional<std::wstring> exact = platform::wideExact(typed);
        if (!exact || typed.find('\0') != std::string::npos)
            return {};
        const std::wstring& wide = *exact;
        DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        if (size == 0)
            return {};
        std::wstring full(size, L'\0');
        size = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
        if (size == 0 || size >= full.size())
            return {};
        full.resize(size);
        typed = platform::narrow(full);
        if (typed.empty())
            return {};
    }
    if (!platform::isPathSeparator(typed.back()))
        typed += platform::pathSeparator;
    return typed;
}

FolderListing listFolder(const std::string& folder) {
    FolderListing listing;
    std::wstring base;
    if (!platform::widePath(folder, base))
        return listing;
    if (base.back() != L'\\')
        base += L'\\';
    WIN32_FIND_DATAW data{};
    const Find find(::FindFirstFileExW((base + L'*').c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (find.get() == INVALID_HANDLE_VALUE)
        return listing;
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..")
            continue;
        const DWORD attributes = data.dwFileAttributes;
        // Plain files are taken as the search reports them; folders, links and junctions are
        // looked at: a folder's identity is needed to visit it only once, and a link counts
        // as what it leads to.
        if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            if (!(attributes & FILE_ATTRIBUTE_DEVICE))
                listing.files.push_back(platform::narrow(name));
            continue;
        }
        const auto info = informationOf(base + std::wstring(name));
        if (!info)
            continue;
        if (isFolder(*info))
            listing.folders.push_back({platform::narrow(name), identityOf(*info)});
        else
            listing.files.push_back(platform::narrow(name));
    } while (::FindNextFileW(find.get(), &data));
    sortListing(listing);
    return listing;
}

} // namespace folderimport
