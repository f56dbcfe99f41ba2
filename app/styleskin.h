// The skin engine: a skin file is a Qt style sheet that also states the background colour.
#pragma once

#include "platform/skinengine.h"

namespace app {

class StyleSheetSkinEngine : public platform::SkinEngine {
public:
    bool loadSkin(const QByteArray& path) override;
    QColor skinBackgroundColour() const override { return background_; }

private:
    QColor background_;
};

} // namespace app
