// File operations of the conversion worker around a source's deletion.
#pragma once

#include <QByteArray>

namespace convert {

// True when both paths name the same existing file (same device and inode). An output that
// does not exist yet is never the source.
bool sameFile(const QByteArray& a, const QByteArray& b);

// Flushes the file at `path` and the folder that holds its name to the disk. False when
// either cannot be opened or flushed.
bool makeDurable(const QByteArray& path);

// Removes the name `path`; false when the file system refuses.
bool deleteFile(const QByteArray& path);

} // namespace convert
