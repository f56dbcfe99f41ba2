#include "openedfiles.h"

#include "window/droptarget.h"

namespace app {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "file:" in any case, or a scheme ("http", "sftp", ...) directly followed by "://".
bool isUrl(const QByteArray& argument) {
    if (argument.left(5).toLower() == "file:")
        return true;
    if (argument.isEmpty() || !isAsciiLetter(argument.front()))
        return false;
    for (qsizetype i = 1; i < argument.size(); ++i) {
        const char c = argument[i];
        if (c == ':')
            return argument.mid(i, 3) == "://";
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

} // namespace

QList<QByteArray> openedFileLines(const QList<QByteArray>& arguments,
                                  const QByteArray& currentFolder) {
    QList<QByteArray> lines;
    for (const QByteArray& argument : arguments) {
        if (argument.isEmpty()) {
            lines.append(QByteArray());
        } else if (isUrl(argument)) {
            // The drop target's reading of a URL list, given a list of this one URL. A line
            // break would make it more than one: such an argument is no single URL.
            const QList<QByteArray> read = argument.contains('\n') || argument.contains('\r')
                                               ? QList<QByteArray>()
                                               : ui::DropTarget::pathsFromUriList(argument);
            lines.append(read.size() == 1 ? read.front() : QByteArray());
        } else if (argument.startsWith('/')) {
            lines.append(argument);
        } else {
            QByteArray path = currentFolder;
            if (!path.endsWith('/'))
                path += '/';
            lines.append(path + argument);
        }
    }
    return lines;
}

} // namespace app
