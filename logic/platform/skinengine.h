#pragma once

#include <QByteArray>
#include <QColor>

namespace platform {

// Draws the program in a skin loaded from a file. loadSkin has taken everything it needs from
// the file when it returns, so the file may be deleted right afterwards.
class SkinEngine {
public:
    virtual ~SkinEngine() = default;
    virtual bool loadSkin(const QByteArray& path) = 0;
    virtual QColor skinBackgroundColour() const = 0;
};

} // namespace platform
