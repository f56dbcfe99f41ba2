/*
 * Wraps the POSIX calls the conversion worker makes around deleting a source: telling whether two
 * paths name one file, flushing an output and its folder to the disk, gathering written outputs by
 * file system for one syncfs each, and removing a name. Every descriptor opened here is held by a
 * Descriptor, so it is closed on each return path.
 */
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

// The extra flags are added to read-only (O_DIRECTORY for a folder) only to get a descriptor for
// fsync; an fsync interrupted by a signal is retried, and any other failure gives false.
bool flush(const std::string& path, int flags) {
    Descriptor fd(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    int result;
    do {
        result = ::fsync(fd.get());
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Example: "a/b/c.png" gives "a/b", "c.png" gives "." and "/c.png" gives "/".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

} // namespace

// stat follows symbolic links, so a link and its target count as one file; a path that cannot be
// stat'ed gives false.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool namesSameFile(const std::string& a, const std::string& b) {
    if (a == b || sameFile(a, b))
        return true;
    // For an output not yet created: the same final name in two folders that are one folder, as
    // "x/./p.png" and "x/p.png".
    const std::size_t slashA = a.rfind('/'), slashB = b.rfind('/');
    const std::string nameA = slashA == std::string::npos ? a : a.substr(slashA + 1);
    const std::string nameB = slashB == std::string::npos ? b : b.substr(slashB + 1);
    return nameA == nameB && sameFile(folderOf(a), folderOf(b));
}

bool makeDurable(const std::string& path) {
    // The folder is flushed only after the file's flush succeeded, so that the name of the flushed
    // file reaches the disk too.
    return flush(path, 0) && flush(folderOf(path), O_DIRECTORY);
}

void WrittenFileSystems::note(const std::string& output) {
    struct stat st {};
    const std::string folder = folderOf(output);
    if (::stat(folder.c_str(), &st) == 0)
        folders_.try_emplace(st.st_dev, folder);
}

void WrittenFileSystems::sync() {
    for (const auto& [device, folder] : folders_) {
        // One syncfs on any open folder writes back its whole file system; a folder that can no
        // longer be opened is skipped.
        Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.valid())
            ::syncfs(fd.get());
    }
    folders_.clear();
}

bool deleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

} // namespace convert
