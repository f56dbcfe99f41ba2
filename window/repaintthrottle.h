// Holds back the repaints of a widget to at most one per frame of its screen while a run
// changes it many times a second: nobody sees more than the display shows, and drawing the list
// for every entry costs the UI thread more than the changes themselves. A repaint held back is
// made at the next frame, and the last state is always drawn, at the latest when the throttle
// goes. UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QAbstractScrollArea;

namespace ui {

class RepaintThrottle : public QObject {
public:
    explicit RepaintThrottle(QAbstractScrollArea* area);
    ~RepaintThrottle() override;

    int frameMs() const { return frameMs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* viewport_;
    int frameMs_;
    QElapsedTimer sinceLastPaint_;
    QTimer next_;
    bool allowNext_ = false;
};

} // namespace ui
