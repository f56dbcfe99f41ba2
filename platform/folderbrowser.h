#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Asks the user for a folder. Returns its path as the file system's bytes (no trailing "/"
// except for the root "/"), or an empty array when the user cancels or picks something that
// is not a local folder.
class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    virtual QByteArray chooseFolder(const QString& title) = 0;
};

} // namespace platform
