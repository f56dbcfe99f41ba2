#include "styleskin.h"

#include <QApplication>
#include <QPalette>

// Filled in with the skin engine.

namespace app {

bool StyleSheetSkinEngine::loadSkin(const QByteArray&) {
    background_ = QApplication::palette().color(QPalette::Window);
    return false;
}

} // namespace app
