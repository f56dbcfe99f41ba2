#include "repaintthrottle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace ui {

namespace {

int frameOf(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    const double rate = screen ? screen->refreshRate() : 0.0;
    return rate >= 1.0 ? std::max(1, int(std::lround(1000.0 / rate))) : 16;
}

} // namespace

// The whole window is held back, not the list alone: a list that changes also moves its scroll
// bar and makes the window compose and flush its backing store, which costs as much as the
// list's own drawing.
RepaintThrottle::RepaintThrottle(QWidget* widget)
    : QObject(widget), window_(widget->window()), frameMs_(frameOf(widget)) {
    next_.setSingleShot(true);
    next_.setTimerType(Qt::PreciseTimer);
    connect(&next_, &QTimer::timeout, this, [this] { drawNow(); });
    window_->installEventFilter(this);
}

RepaintThrottle::~RepaintThrottle() {
    if (!window_)
        return;
    window_->removeEventFilter(this);
    // The final state is drawn whatever was held back.
    if (next_.isActive())
        drawNow();
}

void RepaintThrottle::drawNow() {
    if (!window_)
        return;
    allowNext_ = true;
    // The window's repaint manager sends no further update request until one has been handled:
    // this one stands for those held back.
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
}

bool RepaintThrottle::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest)
        return false;
    if (allowNext_ || !sinceLastPaint_.isValid() || sinceLastPaint_.elapsed() >= frameMs_) {
        allowNext_ = false;
        next_.stop();
        sinceLastPaint_.start();
        return false;
    }
    // Too early: held back until the next frame.
    if (!next_.isActive())
        next_.start(int(frameMs_ - sinceLastPaint_.elapsed()));
    return true;
}

} // namespace ui
