/*
 * Takes over a label's painting whenever its text begins with a path. The event filter counts how
 * many leading characters are a path, fits the line with controls::fitPathLine and draws the
 * result itself, leaving the label's text unchanged.
 */
#include "pathellipsis.h"

#include "controls/status.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

namespace ui {

PathEllipsis::PathEllipsis(QLabel* label, std::function<QString()> selectedPath)
    : QObject(label), label_(label), selectedPath_(std::move(selectedPath)) {
    label->installEventFilter(this);
}

bool PathEllipsis::eventFilter(QObject* watched, QEvent* event) {
    if (watched != label_ || event->type() != QEvent::Paint)
        return false;
    const QString text = label_->text();
    const QString selected = selectedPath_ ? selectedPath_() : QString();
    qsizetype path = 0; // characters of the text that are a path
    // The selected entry's path takes precedence. With the path "/a/b.txt" and the text "/a/b.txt:
    // bad", path is 8. Otherwise a single line that contains a slash or a backslash counts as a
    // path in full.
    if (!selected.isEmpty() && text.startsWith(selected))
        path = selected.size();
    else if ((text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'))) &&
             !text.contains(QLatin1Char('\n')))
        path = text.size();
    if (path == 0)
        return false; // the label draws itself

    // A path wraps anywhere, not only between words: it has none.
    const QRect area = label_->contentsRect().adjusted(label_->margin(), label_->margin(),
                                                       -label_->margin(), -label_->margin());
    const int flags = int(label_->alignment()) | Qt::TextWrapAnywhere;
    const QFontMetrics metrics = label_->fontMetrics();
    const QByteArray line = text.toUtf8();
    // fitPathLine measures in UTF-8 bytes, so the path's length is passed as the byte size of its
    // UTF-8 form, not as a count of QString characters.
    const controls::Text shown = controls::fitPathLine(
        std::string_view(line.constData(), std::size_t(line.size())),
        std::size_t(text.first(path).toUtf8().size()), [&](std::string_view candidate) {
            const QRect needed = metrics.boundingRect(
                area, flags, QString::fromUtf8(candidate.data(), qsizetype(candidate.size())));
            // A candidate fits only if the wrapped bounding box stays inside the area in both
            // height and width.
            return needed.height() <= area.height() && needed.width() <= area.width();
        });

    QPainter painter(label_);
    painter.setFont(label_->font());
    painter.setPen(label_->palette().color(
        label_->isEnabled() ? QPalette::Active : QPalette::Disabled, label_->foregroundRole()));
    painter.drawText(area, flags, QString::fromStdString(shown));
    // Returning true stops the label's own paint, so the text is not drawn twice.
    return true;
}

} // namespace ui
