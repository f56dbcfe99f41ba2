#pragma once

#include <string>

namespace platform {

// Asks the user for a folder under `title` (UTF-8). Returns its path as the file system's
// bytes (no trailing "/" except for the root "/"), or an empty text when the user cancels or
// picks something that is not a local folder.
class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    virtual std::string chooseFolder(const std::string& title) = 0;
};

} // namespace platform
