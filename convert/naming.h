// How an output file is named. Paths are the file system's bytes, "/"-separated.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <string_view>

namespace convert {

// The file name up to its last "."; a name without any "." has an empty base name.
QByteArray baseName(QByteArrayView fileName);

// The output path for `source`. In specified-location mode: `folder`, unchanged, then one "/",
// the base name of the source's file name and `extension`. In source-location mode the
// output goes into the source's own folder under the same base name.
QByteArray outputPath(QByteArrayView source, bool specifiedLocation, QByteArrayView folder,
                      std::string_view extension);

} // namespace convert
