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

bool flush(const QByteArray& path, int flags) {
    Descriptor fd(::open(path.constData(), flags | O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    int result;
    do {
        result = ::fsync(fd.get());
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.first(slash);
}

} // namespace

bool sameFile(const QByteArray& a, const QByteArray& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.constData(), &sa) != 0 || ::stat(b.constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool namesSameFile(const QByteArray& a, const QByteArray& b) {
    if (a == b || sameFile(a, b))
        return true;
    const qsizetype slashA = a.lastIndexOf('/'), slashB = b.lastIndexOf('/');
    return a.mid(slashA + 1) == b.mid(slashB + 1) && sameFile(folderOf(a), folderOf(b));
}

bool makeDurable(const QByteArray& path) {
    return flush(path, 0) && flush(folderOf(path), O_DIRECTORY);
}

void WrittenFileSystems::note(const QByteArray& output) {
    struct stat st {};
    const QByteArray folder = folderOf(output);
    if (::stat(folder.constData(), &st) == 0)
        folders_.try_emplace(st.st_dev, folder);
}

void WrittenFileSystems::sync() {
    for (const auto& [device, folder] : folders_) {
        Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.valid())
            ::syncfs(fd.get());
    }
    folders_.clear();
}

bool deleteFile(const QByteArray& path) {
    return ::unlink(path.constData()) == 0;
}

} // namespace convert
