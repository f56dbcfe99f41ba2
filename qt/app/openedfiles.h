// Files handed to the program on its command line, as a file manager's "Open With" passes
// them: paths, or file URLs.
#pragma once

#include <QByteArray>
#include <QList>

namespace app {

// One line per argument, in order, in the form a drop gives them to the drop filter: the exact
// bytes of a local file's path, or an empty line for an argument that names no local file.
// An argument that starts with "file:" or with a URL scheme and "://" is a URL and is read as
// a dropped URL is; any other is a path, taken byte for byte, and a relative one is made
// absolute by putting `currentFolder` in front of it.
QList<QByteArray> openedFileLines(const QList<QByteArray>& arguments,
                                  const QByteArray& currentFolder);

} // namespace app
