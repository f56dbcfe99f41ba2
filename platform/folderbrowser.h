#pragma once

#include <QString>

namespace platform {

// Asks the user for a folder. Returns its path (no trailing "/" except for the root "/"),
// or an empty string when the user cancels.
class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    virtual QString chooseFolder(const QString& title) = 0;
};

} // namespace platform
