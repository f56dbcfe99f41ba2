// File operations of the conversion worker around a source's deletion.
#pragma once

#include <QByteArray>

#include <map>
#include <sys/types.h>

namespace convert {

// True when both paths name the same existing file (same device and inode). An output that
// does not exist yet is never the source.
bool sameFile(const QByteArray& a, const QByteArray& b);

// True when both paths name the same file, existing or not: the same bytes, the same name in
// the same folder, or the same existing file.
bool namesSameFile(const QByteArray& a, const QByteArray& b);

// Flushes the file at `path` and the folder that holds its name to the disk. False when
// either cannot be opened or flushed.
bool makeDurable(const QByteArray& path);

// Removes the name `path`; false when the file system refuses.
bool deleteFile(const QByteArray& path);

// The file systems a run has written outputs to, made durable together at the end: one syncfs
// each instead of a flush of every file and folder.
class WrittenFileSystems {
public:
    void note(const QByteArray& output);
    void sync();

private:
    std::map<dev_t, QByteArray> folders_; // one folder on each file system
};

} // namespace convert
