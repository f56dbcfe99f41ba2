#include "droptarget.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>

namespace ui {

namespace {

const QString uriListType = QStringLiteral("text/uri-list");

bool carriesFiles(const QMimeData* mime) {
    return mime && mime->hasFormat(uriListType);
}

// The local path named by one file URL, or an empty array when the URL names no local file.
// Both forms of a local file URL are taken: "file:///path" (or "file://localhost/path"), as
// file managers write it, and "file:/path", with no authority at all.
QByteArray localPathOf(const QByteArray& uri) {
    static const QByteArray scheme = "file:";
    if (uri.size() < scheme.size() || uri.left(scheme.size()).toLower() != scheme)
        return {};
    QByteArray path = uri.mid(scheme.size());
    if (path.startsWith("//")) {
        const qsizetype slash = path.indexOf('/', 2);
        if (slash < 0)
            return {};
        const QByteArray host = path.mid(2, slash - 2).toLower();
        if (!host.isEmpty() && host != "localhost")
            return {};
        path.remove(0, slash);
    }
    if (!path.startsWith('/'))
        return {};
    // A query or a fragment is not part of a file name ("?" and "#" in names are
    // percent-encoded); the first of the two ends the path.
    const auto end =
        std::find_if(path.cbegin(), path.cend(), [](char c) { return c == '?' || c == '#'; });
    path.truncate(end - path.cbegin());
    return QByteArray::fromPercentEncoding(path);
}

} // namespace

QList<QByteArray> DropTarget::pathsFromUriList(const QByteArray& uriList) {
    QList<QByteArray> lines;
    for (QByteArray line : uriList.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue; // separators and comments of the uri-list format, not dropped items
        lines.append(localPathOf(line));
    }
    return lines;
}

void DropTarget::registerOn(QAbstractItemView* list) {
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->setDragDropMode(QAbstractItemView::DropOnly);
    viewport_ = list->viewport();
    viewport_->installEventFilter(this);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport_ || !on_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (carriesFiles(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!carriesFiles(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        emit filesDropped(pathsFromUriList(drop->mimeData()->data(uriListType)));
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace ui
