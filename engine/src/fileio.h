// The engine's file handling, the one place that differs between POSIX systems and Windows
// (fileio_posix.cpp, fileio_win32.cpp): opening and reading a source, finding the output's
// folder, and writing an output under a temporary name until it is complete.
//
// Paths are the engine's byte strings: as the file system has them on POSIX systems, UTF-8 on
// Windows, where every call goes through the wide (UTF-16) API with long-path prefixes.
// Errors are errno values on every system (Windows' error codes are translated), so one table
// turns them into the user's reasons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace engine {

// What the engine needs to know of a file: its kind, size and identity, and what a
// replacement keeps.
struct FileStatus {
    bool regular = false;
    std::uint64_t size = 0;
    std::uint64_t volume = 0, index = 0; // device and inode; volume serial and file index
    std::uint32_t mode = 0;              // POSIX mode bits; Windows attributes
    std::uint32_t owner = 0, group = 0;  // POSIX only
    std::uint64_t links = 1;             // the number of names the file has
    // Last modification and status change in nanoseconds; on Windows the last write time in
    // 100-nanosecond units, and no change time.
    std::int64_t modified = 0, changed = 0;
    bool sameFileAs(const FileStatus& other) const {
        return regular && other.regular && volume == other.volume && index == other.index;
    }
    // The same file, and nothing written to it or changed about it since `before` was taken.
    bool unchangedSince(const FileStatus& before) const {
        return sameFileAs(before) && size == before.size && modified == before.modified &&
               changed == before.changed;
    }
};

enum class SourceProblem { None, Missing, Unreadable, NotRegular };

// An open source file and its bytes.
class SourceFile {
public:
    SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    // Opens `path` for reading. Anything but a regular file is refused before it is opened,
    // so that opening a device or a pipe has no effect; it is opened without blocking and
    // checked again.
    SourceProblem open(const std::string& path);
    const FileStatus& status() const;
    // Makes the first `status().size` bytes available; false with errno set when that fails
    // (ENOMEM when there is no room for them). The file itself may be closed afterwards.
    bool load();
    std::span<const std::uint8_t> bytes() const;
    // True when part of the file could not be read while it was decoded because another
    // program had cut it short.
    bool cutShort() const;
    // Gives back the bytes and closes the file.
    void release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Why an output path is refused before anything is written.
enum class PathProblem {
    None,
    Invalid,            // empty name, "." or "..", a name too long, a character the system forbids
    ReservedName,       // a device name (CON, NUL, COM1 ...) on Windows
    TrailingDotOrSpace, // a name Windows would silently shorten
    NoFolder,
    NoPermission,
};

// A complete output kept under a temporary name until it is named.
class PendingOutput {
public:
    virtual ~PendingOutput() = default; // removes the temporary file unless it was named
    // A descriptor for the writers; positional writes go through positionalWrite below.
    virtual int fd() const = 0;
    // Starts writing the data back to the disk without waiting, where the system can.
    virtual void startWriteBack() = 0;
    // Gives the output the name it was created for, which must not exist: 0, EEXIST when
    // something has the name, or another errno value.
    virtual int publish() = 0;
    // Replaces the file `original` describes, which has the output's name, keeping its
    // attributes, after the data is on the disk: 0, an errno value, or a negative refusal
    // made before anything is changed (replacementRefusal gives its reason).
    virtual int replace(const FileStatus& original) = 0;
};

// The reason for the user of a refusal of PendingOutput::replace.
const char* replacementRefusal(int refusal);

// The folder of an output path, open, and the output's name in it.
class OutputFolder {
public:
    OutputFolder();
    OutputFolder(OutputFolder&&) noexcept;
    OutputFolder& operator=(OutputFolder&&) noexcept;
    ~OutputFolder();

    PathProblem open(const std::string& output);
    const std::string& name() const;
    // The status of what has the output's name, links not followed: 0, ENOENT when nothing
    // has it, or another errno value.
    int statName(FileStatus& status) const;
    // Creates the temporary file for the output: 0 or an errno value.
    int create(std::unique_ptr<PendingOutput>& output) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Positional reads and writes on a writer's descriptor, which leave its position alone;
// -1 with errno set on failure.
long long positionalRead(int fd, void* buffer, std::size_t size, std::uint64_t offset);
long long positionalWrite(int fd, const void* buffer, std::size_t size, std::uint64_t offset);
// The descriptor's current position and the size of its file; -1 with errno set on failure.
long long positionOf(int fd);
long long sizeOf(int fd);

} // namespace engine
