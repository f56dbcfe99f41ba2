// File handling on POSIX systems: small sources are read, larger ones mapped (source.h);
// outputs are written through outputfile_posix.h.
#include "fileio.h"

#include "buffers.h"
#include "outputfile_posix.h"
#include "source.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// Converts a stat result to a FileStatus. A negative size reads as 0, and times become nanoseconds
// since the epoch: tv_sec 2 with tv_nsec 5 gives 2000000005.
FileStatus statusOf(const struct stat& st) {
    FileStatus s;
    s.regular = S_ISREG(st.st_mode);
    s.size = st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
    s.volume = std::uint64_t(st.st_dev);
    s.index = std::uint64_t(st.st_ino);
    s.mode = std::uint32_t(st.st_mode);
    s.owner = std::uint32_t(st.st_uid);
    s.group = std::uint32_t(st.st_gid);
    s.links = std::uint64_t(st.st_nlink);
    s.modified = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.changed = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return s;
}

// A pending output written through an OutputFile in the output's folder. create must succeed
// before fd, publish or replace are used. The shared folder descriptor keeps the folder open for
// as long as the output lives, even after its OutputFolder is gone.
class PosixOutput final : public PendingOutput {
public:
    PosixOutput(std::shared_ptr<Fd> dir, std::string name)
        : dir_(std::move(dir)), name_(std::move(name)), file_(dir_->get()) {}
    int create() { return file_.create(name_); }
    int fd() const override { return file_.fd(); }
    // Offset 0 with length 0 covers the whole file. SYNC_FILE_RANGE_WRITE only starts writeback
    // and does not wait for it.
    void startWriteBack() override { ::sync_file_range(file_.fd(), 0, 0, SYNC_FILE_RANGE_WRITE); }
    int publish() override { return file_.publish(name_); }
    // Only the original's mode, owner, group and link count reach OutputFile::replace; every other
    // stat field is zero.
    int replace(const FileStatus& original) override {
        struct stat st {};
        st.st_mode = mode_t(original.mode);
        st.st_uid = uid_t(original.owner);
        st.st_gid = gid_t(original.group);
        st.st_nlink = nlink_t(original.links);
        return file_.replace(name_, st);
    }

private:
    std::shared_ptr<Fd> dir_; // declared first: the file is removed before its folder closes
    std::string name_;
    OutputFile file_;
};

} // namespace

// A loaded source keeps its bytes in exactly one place: in read if it was no larger than
// kSourceReadLimit, otherwise in mapping.
struct SourceFile::Impl {
    Fd fd;
    FileStatus status;
    SourceMapping mapping;
    Bytes read;          // the bytes of a source that was read rather than mapped
    bool shrunk = false; // the read source ended before its size
};

namespace {

// The buffer sources are read into, kept for the next source read on the same thread. It is
// apart from the pool of picture buffers (buffers.h), whose best fit for a source would often
// be the previous picture's pixels, which the decoder then needs afresh.
thread_local Bytes spareSourceBuffer;

// Takes the thread's spare buffer and leaves the spare empty. A spare that is too small is dropped
// and a new one is allocated. A reused buffer may still hold an earlier source's bytes, which
// readWhole overwrites or zero-fills.
Bytes takeSourceBuffer(std::size_t size) {
    Bytes b = std::move(spareSourceBuffer);
    // A moved-from vector is not guaranteed empty, so the spare is reset explicitly.
    spareSourceBuffer = Bytes();
    if (b.capacity() < size)
        b = Bytes(); // grown below without keeping the old contents
    b.resize(size);
    return b;
}

// Keeps whichever buffer has the larger capacity and drops the other. b always ends empty, so the
// caller's member holds nothing afterwards.
void giveBackSourceBuffer(Bytes&& b) {
    if (b.capacity() > spareSourceBuffer.capacity())
        spareSourceBuffer = std::move(b);
    b = Bytes();
}

// Reads the first `size` bytes of `fd` into `out`. A file that ends before them is reported
// through `shrunk`, the rest reading as zeros, as a mapping would have it.
bool readWhole(int fd, std::uint64_t size, Bytes& out, bool& shrunk) {
    out = takeSourceBuffer(std::size_t(size));
    std::size_t done = 0;
    while (done < out.size()) {
        // pread takes an explicit offset, so the descriptor's file position is never used or
        // moved. A short read simply continues the loop from the new offset.
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(done));
        // A read interrupted by a signal is retried at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // For example, a size of 100 bytes on a file that now holds 60 leaves bytes 60 to 99
        // zeroed and shrunk set.
        if (n == 0) {
            std::fill(out.begin() + std::ptrdiff_t(done), out.end(), std::uint8_t(0));
            shrunk = true;
            break;
        }
        done += std::size_t(n);
    }
    return true;
}

} // namespace

SourceFile::SourceFile() : impl_(std::make_unique<Impl>()) {}
SourceFile::~SourceFile() {
    release();
}

// The path is checked with stat and then opened. The opened descriptor is checked again with
// fstat, and the recorded status comes from that second check, so a file swapped between the two
// calls is judged by what was actually opened.
SourceProblem SourceFile::open(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return errno == EACCES ? SourceProblem::Unreadable : SourceProblem::Missing;
    if (!S_ISREG(st.st_mode))
        return SourceProblem::NotRegular;
    // O_NONBLOCK keeps open from waiting on a FIFO. O_NOCTTY keeps a terminal from becoming the
    // controlling one, and O_CLOEXEC keeps the descriptor out of child processes.
    impl_->fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (impl_->fd.get() < 0)
        return errno == ENOENT ? SourceProblem::Missing : SourceProblem::Unreadable;
    if (::fstat(impl_->fd.get(), &st) != 0)
        return SourceProblem::Unreadable;
    if (!S_ISREG(st.st_mode))
        return SourceProblem::NotRegular;
    impl_->status = statusOf(st);
    return SourceProblem::None;
}

const FileStatus& SourceFile::status() const {
    return impl_->status;
}

// Requires a successful open. On success the descriptor is closed, because read bytes and an mmap
// mapping both outlive it. On failure it stays open until release or destruction.
bool SourceFile::load() {
    Impl& s = *impl_;
    const bool loaded = s.status.size <= kSourceReadLimit
                            ? readWhole(s.fd.get(), s.status.size, s.read, s.shrunk)
                            : s.mapping.map(s.fd.get(), s.status.size);
    if (!loaded)
        return false;
    s.fd.reset();
    return true;
}

// A read source with bytes takes precedence. A zero-size source has an empty read buffer and so
// falls through to the mapping's span.
std::span<const std::uint8_t> SourceFile::bytes() const {
    if (!impl_->read.empty())
        return {impl_->read.data(), impl_->read.size()};
    return impl_->mapping.bytes();
}

bool SourceFile::cutShort() const {
    return impl_->shrunk || impl_->mapping.cutShort();
}

// A read buffer goes back to the thread's spare for the next source. The capacity test skips
// sources that were mapped or never loaded.
void SourceFile::release() {
    if (impl_->read.capacity() > 0)
        giveBackSourceBuffer(std::move(impl_->read));
    impl_->mapping.release();
    impl_->fd.reset();
}

struct OutputFolder::Impl {
    // This folder descriptor is shared with every PosixOutput created from it.
    std::shared_ptr<Fd> dir = std::make_shared<Fd>();
    std::string name;
};

OutputFolder::OutputFolder() : impl_(std::make_unique<Impl>()) {}
OutputFolder::OutputFolder(OutputFolder&&) noexcept = default;
OutputFolder& OutputFolder::operator=(OutputFolder&&) noexcept = default;
OutputFolder::~OutputFolder() = default;

// The path splits at its last slash: "out/a.png" gives the folder "out", "/a.png" gives "/", and
// "a.png" gives ".". A trailing slash leaves an empty name, which is Invalid.
PathProblem OutputFolder::open(const std::string& output) {
    const std::size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : output.substr(0, slash);
    std::string& name = impl_->name;
    name = slash == std::string::npos ? output : output.substr(slash + 1);
    // An embedded NUL would silently cut the path at c_str, so such a path is refused.
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX ||
        output.find('\0') != std::string::npos)
        return PathProblem::Invalid;
    // Resetting the descriptor closes any folder opened before, while outputs that already share
    // the descriptor object see the new one.
    impl_->dir->reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (impl_->dir->get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return PathProblem::NoFolder;
        if (errno == EACCES)
            return PathProblem::NoPermission;
        return PathProblem::Invalid;
    }
    return PathProblem::None;
}

const std::string& OutputFolder::name() const {
    return impl_->name;
}

// Looks up the name relative to the folder descriptor without following a symlink, so a link at
// the name reports the link itself. Returns 0, or errno on failure.
int OutputFolder::statName(FileStatus& status) const {
    struct stat st {};
    if (::fstatat(impl_->dir->get(), impl_->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    status = statusOf(st);
    return 0;
}

// output is assigned only when creation succeeds; on error it is left untouched.
int OutputFolder::create(std::unique_ptr<PendingOutput>& output) const {
    auto file = std::make_unique<PosixOutput>(impl_->dir, impl_->name);
    if (int e = file->create())
        return e;
    output = std::move(file);
    return 0;
}

const char* replacementRefusal(int refusal) {
    return OutputFile::refusalReason(refusal);
}

long long positionalRead(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, buffer, size, off_t(offset));
}

long long positionalWrite(int fd, const void* buffer, std::size_t size, std::uint64_t offset) {
    return ::pwrite(fd, buffer, size, off_t(offset));
}

long long positionOf(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

// Returns -1 with errno set when fstat fails.
long long sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

} // namespace engine
