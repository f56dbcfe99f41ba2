/*
 * Builds an output path by replacing the source file name's last extension with the target's, in
 * the chosen folder or in the source's own.
 */
#include "naming.h"

namespace convert {

QByteArray baseName(QByteArrayView fileName) {
    const qsizetype dot = fileName.lastIndexOf('.');
    return dot < 0 ? QByteArray() : fileName.first(dot).toByteArray();
}

QByteArray outputPath(QByteArrayView source, bool specifiedLocation, QByteArrayView folder,
                      std::string_view extension) {
    // Without a "/" the slash is -1, so the whole source is the file name; for example,
    // "a/pic.tif" with ".png" in source-location mode gives "a/pic.png".
    const qsizetype slash = source.lastIndexOf('/');
    const QByteArrayView fileName = source.sliced(slash + 1);
    QByteArray path;
    if (specifiedLocation) {
        path.append(folder);
        path.append('/');
    } else {
        path.append(source.first(slash + 1)); // the source's folder with its "/"
    }
    path.append(baseName(fileName));
    path.append(QByteArrayView(extension.data(), qsizetype(extension.size())));
    return path;
}

} // namespace convert
