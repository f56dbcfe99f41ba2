// File operations of the conversion worker around a source's deletion.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace convert {

// What a path names and how that file was last changed: enough to tell whether the path still
// names the file that was read, unchanged since. The file is its device and inode, or on
// Windows its volume's serial number and its file index; the times are the last write and
// the last change of its attributes.
struct FileState {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    timespec modified{}, changed{};

    // The same file (or nothing both times), whatever happened to its content.
    bool sameFile(const FileState& other) const {
        return exists == other.exists && device == other.device && inode == other.inode;
    }
    bool operator==(const FileState& other) const;
};

// The state of the file `path` names now, following symbolic links as a conversion does.
FileState fileState(const std::string& path);

// The output folders of one run, each read once: the run holds each folder it meets open
// without sharing its deletion (on Windows), so that it can be neither renamed nor removed
// while the run lasts and the state first read stays true; elsewhere, where an open folder
// can still be renamed, each question reads the folder again. Any thread.
class RunFolders {
public:
    RunFolders() = default;
    RunFolders(const RunFolders&) = delete;
    RunFolders& operator=(const RunFolders&) = delete;
    ~RunFolders();

    FileState state(const std::string& folder);

private:
#ifdef _WIN32
    struct Held {
        void* handle;
        FileState state;
    };
    std::mutex mutex_;
    std::map<std::string, Held> held_;
#endif
};

// The folder part of `path`: "." for a bare name, the root with its separator ("/", "C:\")
// for a name in a root.
std::string folderOf(const std::string& path);

// True when both paths name the same existing file (the same identity). An output that does
// not exist yet is never the source.
bool sameFile(const std::string& a, const std::string& b);

// True when both paths name the same file, existing or not: the same bytes, the same name in
// the same folder, or the same existing file. Windows compares names without regard to case,
// as its file systems do.
bool namesSameFile(const std::string& a, const std::string& b);

// The system calls that bring written data to the disk. Tests replace them to fail as a
// failing disk does; each returns 0, or -1 with errno set (on Windows: nonzero on success,
// as FlushFileBuffers, which takes a HANDLE).
#ifdef _WIN32
struct DurabilityCalls {
    int (*flushFileBuffers)(void* file);
};
#else
struct DurabilityCalls {
    int (*fsync)(int fd);
    int (*syncfs)(int fd);
};
#endif
DurabilityCalls& durabilityCalls();

// Flushes the file at `path` and the folder that holds its name to the disk (on Windows the
// file, whose name the file system's journal keeps). False when either cannot be opened or
// flushed.
bool makeDurable(const std::string& path);

// Gives the file `to` the modification time of the file `from` (on Windows also its creation
// time), as an output does that takes the place of its deleted source. False when either
// cannot be reached or the file system refuses.
bool copyFileTimes(const std::string& from, const std::string& to);

// Removes the name `path`; false when the file system refuses.
bool deleteFile(const std::string& path);

// The file systems a run has written outputs to, made durable together at the end: one syncfs
// each instead of a flush of every file and folder. Windows lets only administrators flush a
// whole volume, so there each output noted is flushed at the end.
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
#ifdef _WIN32
    std::vector<std::string> outputs_;
#else
    std::map<std::uint64_t, int> folders_; // one open folder on each file system
#endif
};

} // namespace convert
