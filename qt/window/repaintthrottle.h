// Holds back the repaints of a window to at most one per frame of its screen while a run
// changes one of its lists many times a second: nobody sees more than the display shows, and
// drawing the window for every entry costs the UI thread more than the changes themselves.
// What is held back is drawn at the next frame, and the last state is always drawn, at the
// latest when the throttle goes. UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace ui {

class RepaintThrottle : public QObject {
public:
    // Throttles the window that `widget` belongs to.
    explicit RepaintThrottle(QWidget* widget);
    ~RepaintThrottle() override;

    int frameMs() const { return frameMs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawNow();

    QPointer<QWidget> window_;
    int frameMs_;
    QElapsedTimer sinceLastPaint_;
    QTimer next_;
    bool allowNext_ = false;
};

} // namespace ui
