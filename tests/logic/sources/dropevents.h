// Drops files on the source list the way a file manager does: a text/uri-list of file URLs,
// delivered as real drag and drop events to the list's viewport.
#pragma once

#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QList>
#include <QMimeData>

namespace dropevents {

// A file URL as file managers write it: every byte outside the unreserved set percent-encoded.
inline QByteArray fileUrl(const QByteArray& path) {
    return "file://" + path.toPercentEncoding("/");
}

inline QByteArray uriList(const QList<QByteArray>& paths) {
    QByteArray text;
    for (const QByteArray& path : paths)
        text += fileUrl(path) + "\r\n";
    return text;
}

// Drags `uriList` over the source list and drops it; true when the list took the drop.
inline bool dropOn(ui::MainWindow& window, const QByteArray& uriList) {
    QWidget* viewport = window.列表框1->viewport();
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uriList);
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

} // namespace dropevents
