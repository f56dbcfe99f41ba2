#include "repaintthrottle.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScreen>

#include <cmath>

namespace ui {

namespace {

int frameOf(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    const double rate = screen ? screen->refreshRate() : 0.0;
    return rate >= 1.0 ? std::max(1, int(std::lround(1000.0 / rate))) : 16;
}

} // namespace

RepaintThrottle::RepaintThrottle(QAbstractScrollArea* area)
    : QObject(area), viewport_(area->viewport()), frameMs_(frameOf(area)) {
    next_.setSingleShot(true);
    next_.setTimerType(Qt::PreciseTimer);
    connect(&next_, &QTimer::timeout, this, [this] {
        allowNext_ = true;
        viewport_->update();
    });
    viewport_->installEventFilter(this);
}

RepaintThrottle::~RepaintThrottle() {
    viewport_->removeEventFilter(this);
    // The final state is drawn whatever was held back.
    viewport_->update();
}

bool RepaintThrottle::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport_ || event->type() != QEvent::Paint)
        return false;
    if (allowNext_ || !sinceLastPaint_.isValid() || sinceLastPaint_.elapsed() >= frameMs_) {
        allowNext_ = false;
        sinceLastPaint_.start();
        return false;
    }
    // Too early: drop this one and draw the whole view at the next frame instead.
    if (!next_.isActive())
        next_.start(int(frameMs_ - sinceLastPaint_.elapsed()));
    return true;
}

} // namespace ui
