// The status line shows a line that begins with a path too long for it with the middle of the
// path's folder left out, so that it still shows the file name and the start of what follows
// (a failed entry's reason), as the source list shows its entries; the label's text stays
// whole (for reading it back and for assistive technology). Other texts wrap as the label does.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLabel;

namespace ui {

class PathEllipsis : public QObject {
public:
    // Draws `label` (which owns this) this way from now on. `selectedPath` gives the path, as
    // shown, of the entry whose status the label may be showing (empty: none): a text that
    // begins with it is that path and what the entry's status adds. A text of one line with a
    // folder separator is a path as a whole.
    PathEllipsis(QLabel* label, std::function<QString()> selectedPath);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label_;
    std::function<QString()> selectedPath_;
};

} // namespace ui
