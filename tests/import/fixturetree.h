// Small folder trees for the scanner tests, built from a list of entries whose names are raw
// bytes: "a/b.jpg" is an empty file, "a/sub/" a folder, "a/up -> .." a symbolic link.
#pragma once

#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixture {

// Creates every entry below `root` (which must exist); false when one cannot be made.
inline bool build(const QByteArray& root, const QList<QByteArray>& entries) {
    for (const QByteArray& entry : entries) {
        if (const qsizetype arrow = entry.indexOf(" -> "); arrow >= 0) {
            const QByteArray link = root + '/' + entry.left(arrow);
            if (symlink(entry.mid(arrow + 4).constData(), link.constData()) != 0)
                return false;
        } else if (entry.endsWith('/')) {
            if (mkdir((root + '/' + entry).constData(), 0755) != 0)
                return false;
        } else {
            const int fd = open((root + '/' + entry).constData(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0)
                return false;
            close(fd);
        }
    }
    return true;
}

// Prefixes each of `relative` with `folder`.
inline QList<QByteArray> under(const QByteArray& folder, const QList<QByteArray>& relative) {
    QList<QByteArray> paths;
    for (const QByteArray& path : relative)
        paths.append(folder + path);
    return paths;
}

} // namespace fixture
