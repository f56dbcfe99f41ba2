// The status line shows a path too long for it with its middle left out, so that it still ends
// with the file name, as the source list shows its entries; the label's text stays whole (for
// reading it back and for assistive technology). Other texts wrap as the label does.
#pragma once

#include <QObject>

class QLabel;

namespace ui {

class PathEllipsis : public QObject {
public:
    // Draws `label` (which owns this) this way from now on.
    explicit PathEllipsis(QLabel* label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label_;
};

} // namespace ui
