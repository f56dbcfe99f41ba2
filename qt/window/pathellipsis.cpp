#include "pathellipsis.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

namespace ui {

namespace {

// One line naming a file, wider than `width`.
bool isLongPathLine(const QLabel& label, const QString& text, int width) {
    return (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'))) &&
           !text.contains(QLatin1Char('\n')) && label.fontMetrics().horizontalAdvance(text) > width;
}

} // namespace

PathEllipsis::PathEllipsis(QLabel* label) : QObject(label), label_(label) {
    label->installEventFilter(this);
}

bool PathEllipsis::eventFilter(QObject* watched, QEvent* event) {
    if (watched != label_ || event->type() != QEvent::Paint)
        return false;
    const QRect area = label_->contentsRect().adjusted(label_->margin(), label_->margin(),
                                                       -label_->margin(), -label_->margin());
    const QString text = label_->text();
    if (!isLongPathLine(*label_, text, area.width()))
        return false; // the label draws itself
    QPainter painter(label_);
    painter.setFont(label_->font());
    painter.setPen(label_->palette().color(
        label_->isEnabled() ? QPalette::Active : QPalette::Disabled, label_->foregroundRole()));
    painter.drawText(area, int(label_->alignment()) | Qt::TextSingleLine,
                     label_->fontMetrics().elidedText(text, Qt::ElideMiddle, area.width()));
    return true;
}

} // namespace ui
