// Where the Linux program writes its carried skin for the skin engine.
#pragma once

#include "platform/skinengine.h"

#include <memory>

namespace app {

class SkinFolder;

// Writes the carried skin to a file in a fresh private folder (below $XDG_RUNTIME_DIR when that
// is the user's private folder, otherwise below the temporary folder); remove() removes the
// file and the folder again. The current folder is never written.
class CarriedSkinFile : public platform::SkinFile {
public:
    CarriedSkinFile();
    ~CarriedSkinFile() override;
    std::optional<std::string> write() override;
    void remove() override;

private:
    std::unique_ptr<SkinFolder> folder_;
};

} // namespace app
