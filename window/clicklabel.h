#pragma once

#include <QLabel>

namespace ui {

// A label used as a link: reports the left mouse button going down on it, and coming up
// while the pointer is still over it.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void leftPressed();
    void leftReleased();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace ui
