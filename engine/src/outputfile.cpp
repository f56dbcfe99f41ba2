#include "outputfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace engine {

namespace {

int openUnnamed(int dir, int flags, mode_t mode) {
    return ::openat(dir, ".", O_TMPFILE | flags, mode);
}

int renameNoReplace(int dir, const char* from, const char* to) {
    return ::renameat2(dir, from, dir, to, RENAME_NOREPLACE);
}

// A name for a temporary file beside `name`: hidden, unpredictable and recognisable.
std::string temporaryName(const std::string& name) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = std::uint64_t(::getpid()) << 32 ^ std::uint64_t(::time(nullptr)) ^
                 reinterpret_cast<std::uintptr_t>(&random);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
    std::string result(1, '.');
    result.append(name, 0, 64);
    result.append(suffix);
    return result;
}

// Errors that mean "this file system cannot do that", as opposed to a refusal or a failure.
bool unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM || err == EMLINK;
}

// Copies the extended attributes (ACLs included) of `from` to `to`, as far as the file system
// and our privileges allow.
void copyExtendedAttributes(int from, int to) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(std::size_t(size) + 1, '\0');
    const ssize_t got = ::flistxattr(from, names.data(), names.size() - 1);
    if (got <= 0)
        return;
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + got;
         name += std::char_traits<char>::length(name) + 1) {
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            continue;
        value.resize(std::size_t(length));
        if (::fgetxattr(from, name, value.data(), value.size()) == length)
            ::fsetxattr(to, name, value.data(), value.size(), 0);
    }
}

int syncFile(int fd) {
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

} // namespace

FileSystemCalls& fileSystemCalls() {
    static FileSystemCalls calls{openUnnamed, ::linkat, renameNoReplace};
    return calls;
}

void Fd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

OutputFile::~OutputFile() {
    fd_.reset();
    if (!named_.empty())
        ::unlinkat(dir_, named_.c_str(), 0);
}

int OutputFile::create(const std::string& name) {
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_.reset(fileSystemCalls().openUnnamed(dir_, O_WRONLY | O_CLOEXEC, 0666));
        if (fd_.get() >= 0)
            return 0;
        // Only a file system without unnamed files falls back; a read-only or full one fails.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName(name);
        fd_.reset(::openat(dir_, candidate.c_str(),
                           O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd_.get() >= 0) {
            named_ = std::move(candidate);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int OutputFile::nameIt(const std::string& name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_.get());
    for (int attempt = 0;; ++attempt) {
        std::string candidate = temporaryName(name);
        if (fileSystemCalls().linkAt(AT_FDCWD, proc, dir_, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            named_ = std::move(candidate);
            return 0;
        }
        if (errno != EEXIST || attempt == 100)
            return errno;
    }
}

int OutputFile::publish(const std::string& name) {
    FileSystemCalls& calls = fileSystemCalls();
    if (named_.empty()) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_.get());
        return calls.linkAt(AT_FDCWD, proc, dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    if (calls.renameNoReplace(dir_, named_.c_str(), name.c_str()) == 0) {
        named_.clear();
        return 0;
    }
    if (!unsupported(errno))
        return errno;
    // No RENAME_NOREPLACE here: a hard link fails on an existing name too.
    if (calls.linkAt(dir_, named_.c_str(), dir_, name.c_str(), 0) == 0) {
        ::unlinkat(dir_, named_.c_str(), 0);
        named_.clear();
        return 0;
    }
    if (!unsupported(errno))
        return errno;
    // Neither (FAT and the like): reserve the name, which fails when anything has it, then
    // rename the finished file over our own empty reservation.
    Fd reservation(
        ::openat(dir_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (reservation.get() < 0)
        return errno;
    reservation.reset();
    if (::renameat(dir_, named_.c_str(), dir_, name.c_str()) != 0) {
        const int e = errno;
        ::unlinkat(dir_, name.c_str(), 0);
        return e;
    }
    named_.clear();
    return 0;
}

int OutputFile::replace(const std::string& name, const struct stat& original) {
    // Owner and group first (a change of owner clears set-id bits), then the extended
    // attributes, then the mode, which an access ACL copied with them would otherwise narrow.
    if (::fchown(fd_.get(), original.st_uid, original.st_gid) != 0)
        ::fchown(fd_.get(), uid_t(-1), original.st_gid);
    {
        Fd source(::openat(dir_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (source.get() >= 0)
            copyExtendedAttributes(source.get(), fd_.get());
    }
    // FAT and the like refuse modes other than their mount's: the file keeps that one.
    ::fchmod(fd_.get(), original.st_mode & 07777);
    // The source is gone once the rename is done: the new file must be on the disk before.
    if (int e = syncFile(fd_.get()))
        return e;
    if (named_.empty())
        if (int e = nameIt(name))
            return e;
    if (::renameat(dir_, named_.c_str(), dir_, name.c_str()) != 0)
        return errno;
    named_.clear();
    return 0;
}

} // namespace engine
