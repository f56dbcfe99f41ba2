#pragma once

#include <QLabel>

namespace ui {

// A label used as a link: reports the left mouse button going down on it, and coming up
// while the pointer is still over it. The Tab key reaches it, and Space on it does what a
// click does: going down reports the press, coming up the release.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

    // A whole click, as a key gives it: the press, then the release.
    void click();

signals:
    void leftPressed();
    void leftReleased();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool spaceDown_ = false;
};

} // namespace ui
