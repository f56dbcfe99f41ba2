// Paths between the logic's UTF-8 and the wide Windows API.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The wide form of the UTF-8 `path` for the file API: absolute, with the prefix that lifts
// the length limit. False for bytes that are not UTF-8, a NUL or a device path: such a text
// names no file.
bool widePath(std::string_view path, std::wstring& wide);

// UTF-16 to UTF-8 (names as the file system gives them).
std::string narrow(std::wstring_view text);

} // namespace platform
