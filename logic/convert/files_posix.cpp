// File identity, deletion and durability on POSIX systems.
#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace convert {

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    // Takes ownership of `fd`; a negative value from a failed open is kept but never closed.
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens read-only with the extra `flags` and fsyncs through durabilityCalls, retrying while
// interrupted by a signal; false when the open or the fsync fails.
bool flush(const std::string& path, int flags) {
    Descriptor fd(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    int result;
    do {
        result = durabilityCalls().fsync(fd.get());
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

// Examples: "a.png" gives ".", "/a.png" gives "/", "x/y/a.png" gives "x/y".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

bool FileState::operator==(const FileState& other) const {
    // The change time moves on any write or metadata change, so a rewrite keeping the same size
    // and modification time still compares unequal.
    return sameFile(other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

FileState fileState(const std::string& path) {
    struct stat st {};
    FileState state;
    // stat follows links; on failure the state is returned as constructed, marked nowhere as
    // existing.
    if (::stat(path.c_str(), &st) != 0)
        return state;
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.modified = st.st_mtim;
    state.changed = st.st_ctim;
    return state;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Two paths that cannot both be stat'ed never count as one file, even when both are missing.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool namesSameFile(const std::string& a, const std::string& b) {
    if (a == b || sameFile(a, b))
        return true;
    const std::size_t slashA = a.rfind('/'), slashB = b.rfind('/');
    const std::string nameA = slashA == std::string::npos ? a : a.substr(slashA + 1);
    const std::string nameB = slashB == std::string::npos ? b : b.substr(slashB + 1);
    // Catches an output not yet written: "x/a.png" and "./x/a.png" have equal names and folders
    // "x" and "./x" that are one folder.
    return nameA == nameB && sameFile(folderOf(a), folderOf(b));
}

bool makeDurable(const std::string& path) {
    // The folder is flushed too, so that the file's name survives a crash; it is skipped when the
    // file's flush fails.
    return flush(path, 0) && flush(folderOf(path), O_DIRECTORY);
}

DurabilityCalls& durabilityCalls() {
    static DurabilityCalls calls{::fsync, ::syncfs};
    return calls;
}

WrittenFileSystems::~WrittenFileSystems() {
    close();
}

void WrittenFileSystems::close() {
    for (const auto& [device, fd] : folders_)
        ::close(fd);
    folders_.clear();
}

void WrittenFileSystems::note(const std::string& output) {
    const std::string folder = folderOf(output);
    struct stat st {};
    // One descriptor per file system is enough, since syncfs writes back the whole file system.
    if (::stat(folder.c_str(), &st) != 0 || folders_.count(st.st_dev))
        return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The folder stays open, so that its file system is synced even when it is renamed or
    // removed before the end.
    if (::fstat(fd, &st) != 0 || !folders_.try_emplace(st.st_dev, fd).second)
        ::close(fd);
}

bool WrittenFileSystems::sync() {
    bool durable = true;
    for (const auto& [device, fd] : folders_)
        durable = durabilityCalls().syncfs(fd) == 0 && durable;
    close();
    return durable;
}

bool copyFileTimes(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0)
        return false;
    // The access time is the output's own.
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    // Flag 0 follows a link at `to`.
    return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

bool deleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

RunFolders::~RunFolders() = default;

// Nothing is held here: the folder is read on each call.
FileState RunFolders::state(const std::string& folder) {
    return fileState(folder);
}

} // namespace convert
