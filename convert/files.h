// File operations of the conversion worker around a source's deletion.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>

namespace convert {

// True when both paths name the same existing file (same device and inode). An output that
// does not exist yet is never the source.
bool sameFile(const std::string& a, const std::string& b);

// True when both paths name the same file, existing or not: the same bytes, the same name in
// the same folder, or the same existing file.
bool namesSameFile(const std::string& a, const std::string& b);

// Flushes the file at `path` and the folder that holds its name to the disk. False when
// either cannot be opened or flushed.
bool makeDurable(const std::string& path);

// Removes the name `path`; false when the file system refuses.
bool deleteFile(const std::string& path);

// The file systems a run has written outputs to, made durable together at the end: one syncfs
// each instead of a flush of every file and folder.
class WrittenFileSystems {
public:
    void note(const std::string& output);
    void sync();

private:
    std::map<dev_t, std::string> folders_; // one folder on each file system
};

} // namespace convert
