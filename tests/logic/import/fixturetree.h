// Small folder trees for the scanner tests, built from a list of entries whose names are raw
// bytes: "a/b.jpg" is an empty file, "a/sub/" a folder, "a/up -> .." a symbolic link. On
// Windows names are UTF-8, "/" in entries stands for "\\" and there are no links.
#pragma once

#include "platform/pathrules.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <atomic>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fixture {

// `path` with the system's own separator: "/" in a path written for a test is "\\" on Windows.
inline std::string native(std::string path) {
    std::replace(path.begin(), path.end(), '/', platform::pathSeparator);
    return path;
}

// Prefixes each of `relative` with `folder`.
inline std::vector<std::string> under(const std::string& folder,
                                      const std::vector<std::string>& relative) {
    std::vector<std::string> paths;
    for (const std::string& path : relative)
        paths.push_back(folder + path);
    return paths;
}

#ifdef _WIN32

inline std::wstring wide(const std::string& utf8) {
    std::wstring text(utf8.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(),
                                        int(text.size()));
    text.resize(std::size_t(std::max(n, 0)));
    return text;
}

inline bool build(const std::string& root, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        const std::wstring path = wide(native(root + '/' + entry));
        if (entry.find(" -> ") != std::string::npos)
            return false;
        if (!entry.empty() && entry.back() == '/') {
            if (!::CreateDirectoryW(path.c_str(), nullptr))
                return false;
        } else {
            const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return false;
            ::CloseHandle(file);
        }
    }
    return true;
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        static std::atomic<int> counter{0};
        wchar_t temp[MAX_PATH + 1] = {};
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
        std::wstring path(temp, n);
        path += L"vellotan-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter);
        if (!::CreateDirectoryW(path.c_str(), nullptr))
            return;
        wide_ = path;
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), int(path.size()), nullptr,
                                               0, nullptr, nullptr);
        path_.resize(std::size_t(size));
        ::WideCharToMultiByte(CP_UTF8, 0, path.data(), int(path.size()), path_.data(), size,
                              nullptr, nullptr);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!wide_.empty())
            std::filesystem::remove_all(std::filesystem::path(wide_), ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    bool valid() const { return !path_.empty(); }
    // Without a trailing "\\".
    const std::string& path() const { return path_; }

private:
    std::wstring wide_;
    std::string path_;
};

#else

// Creates every entry below `root` (which must exist); false when one cannot be made.
inline bool build(const std::string& root, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (const std::size_t arrow = entry.find(" -> "); arrow != std::string::npos) {
            const std::string link = root + '/' + entry.substr(0, arrow);
            if (symlink(entry.substr(arrow + 4).c_str(), link.c_str()) != 0)
                return false;
        } else if (!entry.empty() && entry.back() == '/') {
            if (mkdir((root + '/' + entry).c_str(), 0755) != 0)
                return false;
        } else {
            const int fd = open((root + '/' + entry).c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0)
                return false;
            close(fd);
        }
    }
    return true;
}

// A fresh temporary folder, removed with everything in it when this goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = std::filesystem::temp_directory_path().native() + "/vellotan-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TemporaryFolder() {
        if (path_.empty())
            return;
        // Folders made unreadable by a test are opened up first.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                ::chmod(it->path().c_str(), 0755);
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    bool valid() const { return !path_.empty(); }
    // Without a trailing "/".
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif

} // namespace fixture
