// How the logic takes paths apart and puts them together: the separator the system's own
// paths use, and where a path's file name begins. Paths are UTF-8 (Windows) or the file
// system's bytes (elsewhere); no encoding is assumed here.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

#ifdef _WIN32
// Windows gives and expects backslashes; a forward slash separates too.
inline constexpr char pathSeparator = '\\';
constexpr bool isPathSeparator(char c) {
    return c == '\\' || c == '/';
}
#else
inline constexpr char pathSeparator = '/';
constexpr bool isPathSeparator(char c) {
    return c == '/';
}
#endif

// The position of the last separator of `path`, or npos when it has none.
constexpr std::size_t lastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (isPathSeparator(path[i - 1]))
            return i - 1;
    return std::string_view::npos;
}

} // namespace platform
