// File operations of the conversion worker around a source's deletion.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <sys/types.h>

namespace convert {

// What a path names and how that file was last changed: enough to tell whether the path still
// names the file that was read, unchanged since.
struct FileState {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};

    // The same file (or nothing both times), whatever happened to its content.
    bool sameFile(const FileState& other) const {
        return exists == other.exists && device == other.device && inode == other.inode;
    }
    bool operator==(const FileState& other) const;
};

// The state of the file `path` names now, following symbolic links as a conversion does.
FileState fileState(const std::string& path);

// The folder part of `path`: "." for a bare name, "/" for a name in the root.
std::string folderOf(const std::string& path);

// True when both paths name the same existing file (same device and inode). An output that
// does not exist yet is never the source.
bool sameFile(const std::string& a, const std::string& b);

// True when both paths name the same file, existing or not: the same bytes, the same name in
// the same folder, or the same existing file.
bool namesSameFile(const std::string& a, const std::string& b);

// The system calls that bring written data to the disk. Tests replace them to fail as a
// failing disk does; each returns 0, or -1 with errno set.
struct DurabilityCalls {
    int (*fsync)(int fd);
    int (*syncfs)(int fd);
};
DurabilityCalls& durabilityCalls();

// Flushes the file at `path` and the folder that holds its name to the disk. False when
// either cannot be opened or flushed.
bool makeDurable(const std::string& path);

// Removes the name `path`; false when the file system refuses.
bool deleteFile(const std::string& path);

// The file systems a run has written outputs to, made durable together at the end: one syncfs
// each instead of a flush of every file and folder.
class WrittenFileSystems {
public:
    WrittenFileSystems() = default;
    WrittenFileSystems(const WrittenFileSystems&) = delete;
    WrittenFileSystems& operator=(const WrittenFileSystems&) = delete;
    ~WrittenFileSystems();

    void note(const std::string& output);
    // False when a file system reported an error while it wrote back: outputs written to it
    // may not be on the disk.
    bool sync();

private:
    void close();
    std::map<dev_t, int> folders_; // one open folder on each file system
};

} // namespace convert
