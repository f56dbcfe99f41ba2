/*
 * Converts between the logic's UTF-8 and Windows UTF-16 in two passes each: one call measures the
 * result and a second fills a string of exactly that size. widePath builds on wideExact, so text
 * that is not exact UTF-8 never reaches the file API. It then makes the path absolute with
 * GetFullPathNameW and adds the long-path prefix. wide and narrow serve display and file-system
 * names, where a lossy result is acceptable.
 */
#include "widepath.h"

#include <windows.h>

namespace platform {

std::optional<std::wstring> wideExact(std::string_view text) {
    if (text.empty())
        return std::wstring();
    // With MB_ERR_INVALID_CHARS a count of zero means the bytes are not valid UTF-8 (or the call
    // failed), and that gives nothing rather than a lossy text.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                        int(text.size()), nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::wstring result(std::size_t(n), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                              result.data(), n) != n)
        return std::nullopt;
    return result;
}

std::wstring wide(std::string_view text) {
    if (text.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    // A failed measure leaves an empty string; without the flag invalid bytes are replaced, and n
    // already counts the replacement characters.
    std::wstring result(std::size_t(n > 0 ? n : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), n);
    return result;
}

bool widePath(std::string_view path, std::wstring& wide) {
    wide.clear();
    // An embedded NUL would cut the path short at the API, so it is refused before any conversion.
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return false;
    std::optional<std::wstring> exact = wideExact(path);
    if (!exact)
        return false;
    std::wstring text = std::move(*exact);
    // Text that already carries the long-path prefix is taken as it stands, without resolving.
    if (text.rfind(L"\\\\?\\", 0) == 0) {
        wide = std::move(text);
        return true;
    }
    DWORD size = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return false;
    std::wstring full(size, L'\0');
    size = ::GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
    // The first call gives the size including the terminating NUL, the second the length without
    // it, so a result not below the buffer size means it failed or the path changed between the
    // calls.
    if (size == 0 || size >= full.size())
        return false;
    full.resize(size);
    if (full.rfind(L"\\\\.\\", 0) == 0)
        return false;
    // A UNC path such as \\server\share\a loses its two leading backslashes and becomes
    // \\?\UNC\server\share\a; any other full path, such as C:\a, becomes \\?\C:\a.
    wide = full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
    return true;
}

std::string narrow(std::wstring_view text) {
    if (text.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    // A failed conversion gives an empty string, the same as empty input.
    if (n <= 0)
        return {};
    std::string result(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), n, nullptr,
                          nullptr);
    return result;
}

} // namespace platform
