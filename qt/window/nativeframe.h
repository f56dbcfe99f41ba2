#pragma once

#include <QMargins>

#include <optional>

class QWindow;

namespace ui {

// The frame the window manager draws around `window`, in the screen's own pixels (which a
// scale factor does not change), or nothing when the platform does not say. Qt's own
// frameMargins() gives it in the window's scaled units, each side rounded on its own.
std::optional<QMargins> nativeFrameMargins(const QWindow& window);

} // namespace ui
