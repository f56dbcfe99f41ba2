#include "outputfile_posix.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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

int renameOverReservation(int dir, const char* from, const char* to) {
    return ::renameat(dir, from, dir, to);
}

// Named temporary files are ".NAME.<random><check>.tmp": NAME cut to kNamePart bytes, a random
// number, and a check of both that a user's file is most unlikely to carry.
constexpr std::size_t kNamePart = 64;
constexpr std::size_t kTail = 1 + 16 + 8 + 4; // ".<random><check>.tmp"

std::uint64_t newRandom() {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = std::uint64_t(::getpid()) << 32 ^ std::uint64_t(::time(nullptr)) ^
                 reinterpret_cast<std::uintptr_t>(&random);
    return random;
}

std::uint32_t nameCheck(std::string_view part, std::uint64_t random) {
    std::uint32_t hash = 2166136261u; // FNV-1a
    const auto mix = [&hash](unsigned char c) { hash = (hash ^ c) * 16777619u; };
    for (char c : part)
        mix(static_cast<unsigned char>(c));
    for (int i = 0; i < 8; ++i)
        mix(static_cast<unsigned char>(random >> (8 * i)));
    return hash;
}

std::string temporaryName(const std::string& name, std::uint64_t random) {
    const std::string part = name.substr(0, kNamePart);
    char tail[kTail + 1];
    std::snprintf(tail, sizeof tail, ".%016llx%08x.tmp", static_cast<unsigned long long>(random),
                  static_cast<unsigned>(nameCheck(part, random)));
    return "." + part + tail;
}

// The NAME part and the random number of one of our temporary names, or false.
bool parseTemporaryName(std::string_view file, std::string& part, std::uint64_t& random) {
    if (file.size() < 1 + 1 + kTail || file.front() != '.' ||
        file.substr(file.size() - 4) != ".tmp")
        return false;
    const std::string_view digits = file.substr(file.size() - kTail + 1, 24);
    if (file[file.size() - kTail] != '.' ||
        digits.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    part.assign(file.substr(1, file.size() - 1 - kTail));
    random = std::strtoull(std::string(digits.substr(0, 16)).c_str(), nullptr, 16);
    const auto check =
        std::uint32_t(std::strtoul(std::string(digits.substr(16)).c_str(), nullptr, 16));
    return part.size() <= kNamePart && check == nameCheck(part, random);
}

// The modification time an empty reservation of a final name gets, from its temporary file's
// random number: a moment in 1981, whole even seconds as FAT keeps them.
timespec reservationMark(std::uint64_t random) {
    return timespec{time_t(347155200) + 2 * time_t(random >> 40), 0};
}

// Takes the lock that marks a temporary file as being written. False only when another open
// file holds it; a file system without locks cannot mark files, and then nothing is a leftover.
bool markInUse(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES);
}

// The named temporary files of this process, each with its own descriptor of its folder, so
// that removeTemporaryFiles() can remove them from any thread.
struct Registry {
    std::mutex mutex;
    bool closed = false; // no new temporary file may be made
    int next = 0;
    std::map<int, std::pair<int, std::string>> files; // entry -> folder, name
};

Registry& registry() {
    static Registry r;
    return r;
}

// With the registry's mutex held.
int enrol(Registry& r, int dir, const std::string& name) {
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return -1;
    r.files.emplace(r.next, std::make_pair(copy, name));
    return r.next++;
}

void release(Registry& r, int entry) {
    const auto it = r.files.find(entry);
    if (it == r.files.end())
        return;
    ::close(it->second.first);
    r.files.erase(it);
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
    static FileSystemCalls calls{openUnnamed, ::linkat, renameNoReplace, renameOverReservation};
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
        forgetName(true);
}

void OutputFile::forgetName(bool remove) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (remove)
        ::unlinkat(dir_, named_.c_str(), 0);
    release(r, registered_);
    registered_ = -1;
    named_.clear();
}

int OutputFile::create(const std::string& name) {
    // Open for reading too: libtiff reads back the directory before the one it writes when a
    // file holds several pages.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_.reset(fileSystemCalls().openUnnamed(dir_, O_RDWR | O_CLOEXEC, 0666));
        if (fd_.get() >= 0)
            return 0;
        // Only a file system without unnamed files falls back; a read-only or full one fails.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return errno;
    }
    Registry& r = registry();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName(name, newRandom());
        std::lock_guard lock(r.mutex);
        if (r.closed)
            return ECANCELED;
        fd_.reset(::openat(dir_, candidate.c_str(),
                           O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd_.get() < 0) {
            if (errno != EEXIST)
                return errno;
            continue;
        }
        // Another run cleaning the folder may have taken it between its creation and the lock
        // (it then removes it): we leave it to that run.
        struct stat st {};
        if (!markInUse(fd_.get()) || ::fstat(fd_.get(), &st) != 0 || st.st_nlink == 0) {
            fd_.reset();
            continue;
        }
        named_ = std::move(candidate);
        registered_ = enrol(r, dir_, named_);
        return 0;
    }
    return EEXIST;
}

int OutputFile::nameIt(const std::string& name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_.get());
    if (!markInUse(fd_.get()))
        return EAGAIN;
    Registry& r = registry();
    for (int attempt = 0;; ++attempt) {
        std::string candidate = temporaryName(name, newRandom());
        std::lock_guard lock(r.mutex);
        if (r.closed)
            return ECANCELED;
        if (fileSystemCalls().linkAt(AT_FDCWD, proc, dir_, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            named_ = std::move(candidate);
            registered_ = enrol(r, dir_, named_);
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
        forgetName(false);
        return 0;
    }
    if (!unsupported(errno))
        return errno;
    // No RENAME_NOREPLACE here: a hard link fails on an existing name too.
    if (calls.linkAt(dir_, named_.c_str(), dir_, name.c_str(), 0) == 0) {
        forgetName(true);
        return 0;
    }
    if (!unsupported(errno))
        return errno;
    // Neither (FAT and the like): reserve the name, which fails when anything has it, then
    // rename the finished file over our own empty reservation. The reservation carries a mark
    // that ties it to the temporary file, so that a later run can remove both if this process
    // is killed in between; nothing else of this process runs in between.
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.closed)
        return ECANCELED;
    std::string part;
    std::uint64_t random = 0;
    parseTemporaryName(named_, part, random);
    Fd reservation(
        ::openat(dir_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (reservation.get() < 0)
        return errno;
    const timespec times[2] = {{0, UTIME_OMIT}, reservationMark(random)};
    ::futimens(reservation.get(), times);
    reservation.reset();
    if (calls.renameOverReservation(dir_, named_.c_str(), name.c_str()) != 0) {
        const int e = errno;
        ::unlinkat(dir_, name.c_str(), 0);
        return e;
    }
    release(r, registered_);
    registered_ = -1;
    named_.clear();
    return 0;
}
const char* OutputFile::refusalReason(int refusal) {
    switch (refusal) {
    case kHasLinks:
        return "源文件还有其他硬链接,无法替换";
    case kReadOnly:
        return "源文件为只读文件,无法替换";
    default:
        return "源文件被设为不可修改或只能追加,无法替换";
    }
}

int OutputFile::replace(const std::string& name, const struct stat& original) {
    if (original.st_nlink > 1)
        return kHasLinks;
    {
        Fd source(::openat(dir_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        int flags = 0;
        if (source.get() >= 0 && ::ioctl(source.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
            (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
            return kLocked;
    }
    // Read-only to everyone, or to this user: a replacement is not the user's to make.
    if ((original.st_mode & 0222) == 0)
        return kReadOnly;
    if (::faccessat(dir_, name.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES || errno == EPERM ? kReadOnly : errno;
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
    forgetName(false);
    return 0;
}

void removeTemporaryFiles() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.closed = true;
    for (const auto& [entry, file] : r.files) {
        ::unlinkat(file.first, file.second.c_str(), 0);
        ::close(file.first);
    }
    r.files.clear();
}

void removeLeftovers(int dir) {
    const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return;
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        ::close(copy);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream))
        names.emplace_back(entry->d_name);
    ::closedir(stream);

    std::string part;
    std::uint64_t random = 0;
    for (const std::string& name : names) {
        if (!parseTemporaryName(name, part, random))
            continue;
        Fd file(
            ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {
        }, now{};
        if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A conversion that is running holds the lock; so does nobody where there are no locks.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(file.get(), F_OFD_SETLK, &lock) != 0)
            continue;
        if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != st.st_dev || now.st_ino != st.st_ino)
            continue;
        // Its process may have been killed between reserving the final name and the rename.
        const timespec mark = reservationMark(random);
        for (const std::string& other : names) {
            if (other.compare(0, part.size(), part) != 0 ||
                (part.size() < kNamePart && other.size() != part.size()))
                continue;
            struct stat reserved {};
            if (::fstatat(dir, other.c_str(), &reserved, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(reserved.st_mode) && reserved.st_size == 0 &&
                reserved.st_mtim.tv_sec == mark.tv_sec && reserved.st_mtim.tv_nsec == 0)
                ::unlinkat(dir, other.c_str(), 0);
        }
        ::unlinkat(dir, name.c_str(), 0);
    }
}

void removeLeftovers(const std::string& folder) {
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        removeLeftovers(dir.get());
}

} // namespace engine
