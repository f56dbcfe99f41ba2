#pragma once

#include "controls/window.h"

#include <optional>
#include <string>

namespace platform {

// Draws the program in a skin loaded from a file. loadSkin has taken everything it needs from
// the file when it returns, so the file may be deleted right afterwards.
class SkinEngine {
public:
    virtual ~SkinEngine() = default;
    // `path` as the file system's bytes (UTF-8 on Windows).
    virtual bool loadSkin(const std::string& path) = 0;
    // The colour to paint the window and its controls with under the loaded skin.
    virtual controls::Colour skinBackgroundColour() const = 0;
};

// Where the skin carried inside the program is written for the skin engine: each system has
// its own private place for it.
class SkinFile {
public:
    virtual ~SkinFile() = default;
    // Writes the carried skin to a new file and gives its path, or nothing when it cannot be
    // written; then nothing is left behind.
    virtual std::optional<std::string> write() = 0;
    // Removes the written file and whatever was made for it.
    virtual void remove() = 0;
};

} // namespace platform
