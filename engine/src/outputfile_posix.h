// Writing an output file safely: the picture goes into a temporary file in the output's folder
// and gets its name only once it is complete.
//
// - A new output never replaces anything: it is linked into place where the file system can
//   (O_TMPFILE and a hard link, or RENAME_NOREPLACE), and elsewhere (FAT, exFAT, several
//   network and FUSE file systems) its name is first reserved with O_CREAT|O_EXCL and the
//   finished file renamed over that reservation.
// - An output that replaces its own source keeps the source's mode, owner, group and extended
//   attributes where the file system allows, is flushed to disk and then renamed over it.
// - On any failure the temporary file is gone. An unnamed (O_TMPFILE) file goes even when the
//   process is killed; a named one, used only where the file system has no unnamed files, is
//   removed by the destructor, by removeTemporaryFiles() when the program ends at once, and,
//   when the process was killed, by removeLeftovers() in a later run into the same folder.
//   A named temporary file carries a check of its own name and a lock while its process
//   lives; that is how a leftover is told from a user's file and from a running conversion's.
#pragma once

#include "engine/tempfiles.h"

#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

namespace engine {

// The system calls that file systems without unnamed files, hard links or RENAME_NOREPLACE
// refuse. Tests replace them to fail as those file systems do; each returns -1 with errno set
// on failure.
struct FileSystemCalls {
    int (*openUnnamed)(int dir, int flags, mode_t mode); // openat(dir, ".", O_TMPFILE | flags)
    int (*linkAt)(int fromDir, const char* from, int toDir, const char* to, int flags);
    int (*renameNoReplace)(int dir, const char* from, const char* to);
    // The plain rename of a finished file over its own reservation of the final name.
    int (*renameOverReservation)(int dir, const char* from, const char* to);
};
FileSystemCalls& fileSystemCalls();

// Removes from the folder `dir` what conversions of processes that ended without cleaning up
// left there: their named temporary files, and an empty reservation of a final name that one
// of them had made. Files of users and of conversions still running stay.
void removeLeftovers(int dir);

// A descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

class OutputFile {
public:
    // `dir` is the output's folder, which must stay open as long as this object lives.
    explicit OutputFile(int dir) : dir_(dir) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the temporary file for the output `name`. Returns 0 or an errno value.
    int create(const std::string& name);
    int fd() const { return fd_.get(); }

    // Gives the complete file the name `name`, which must not exist. Returns 0, EEXIST when
    // something has the name, or another errno value.
    int publish(const std::string& name);

    // Replaces `name`, the source `original` describes, by the complete file: attributes
    // first, then the data flushed to disk, then an atomic rename. Returns 0, an errno value,
    // or one of the refusals below, made before anything is changed.
    int replace(const std::string& name, const struct stat& original);

    // Why replace() leaves a source as it is: it has other names (a replacement would leave
    // them with the old picture), nobody may write it, or it is immutable or append-only.
    static constexpr int kHasLinks = -1, kReadOnly = -2, kLocked = -3;
    // The reason for the user of one of those refusals.
    static const char* refusalReason(int refusal);

private:
    // Links the unnamed file under a fresh temporary name (for a rename).
    int nameIt(const std::string& name);
    // The temporary file no longer has its name: renamed, or removed when `remove`.
    void forgetName(bool remove);

    int dir_;
    Fd fd_;
    std::string named_;   // set while a named temporary file exists
    int registered_ = -1; // its entry among the named temporary files of the process
};

} // namespace engine
