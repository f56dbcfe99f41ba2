// Texts and paths between the logic's UTF-8 and the wide Windows API: the one conversion of
// the logic and the Windows program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The wide form of the UTF-8 `path` for the file API: absolute, with the prefix that lifts
// the length limit. False for bytes that are not UTF-8, a NUL or a device path: such a text
// names no file.
bool widePath(std::string_view path, std::wstring& wide);

// UTF-16 to UTF-8 (names as the file system gives them).
std::string narrow(std::wstring_view text);

// UTF-8 to UTF-16, exactly: nothing for bytes that are not UTF-8.
std::optional<std::wstring> wideExact(std::string_view text);

// UTF-8 to UTF-16 for showing: bytes that are not UTF-8 become U+FFFD.
std::wstring wide(std::string_view text);

} // namespace platform
