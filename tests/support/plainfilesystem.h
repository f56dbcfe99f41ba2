// A file system without unnamed temporary files, hard links or RENAME_NOREPLACE (FAT and exFAT,
// several network and FUSE file systems), as the engine meets it: for the engine's tests, the
// conversion runs' tests and the child processes they start. POSIX only.
#pragma once

#include "../../engine/src/outputfile_posix.h"

#include <cerrno>

namespace testing_support {

// Makes those calls of `calls` fail with the errors such file systems give.
inline void makePlain(engine::FileSystemCalls& calls) {
    calls.openUnnamed = [](int, int, mode_t) {
        errno = EOPNOTSUPP;
        return -1;
    };
    calls.linkAt = [](int, const char*, int, const char*, int) {
        errno = EPERM;
        return -1;
    };
    calls.renameNoReplace = [](int, const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
}

// While it lives, the engine writes as on such a file system.
class PlainFileSystem {
public:
    PlainFileSystem() { makePlain(engine::fileSystemCalls()); }
    ~PlainFileSystem() { engine::fileSystemCalls() = saved_; }
    PlainFileSystem(const PlainFileSystem&) = delete;
    PlainFileSystem& operator=(const PlainFileSystem&) = delete;

private:
    const engine::FileSystemCalls saved_ = engine::fileSystemCalls();
};

} // namespace testing_support
