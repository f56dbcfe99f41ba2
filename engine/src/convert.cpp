// The conversion of one file, and what protects the user's pictures while it runs:
//
// 1. Success only when the complete output is at the output path. The picture is written into
//    a temporary file in the output's folder (an unnamed O_TMPFILE where the file system has
//    it, so even a killed process leaves nothing behind; a hidden named file otherwise), synced
//    to disk, then given its name, and the folder is synced. On any failure nothing is left at
//    the output path or beside it.
// 2. An existing file at the output path that is not the source is never replaced: the
//    conversion fails with "目标文件已存在". Linking the finished file into place fails rather
//    than overwrite, so a file that appears meanwhile is safe too.
// 3. When the output path is the source itself (same device and inode): if the content already
//    is of the target type the file is left untouched; otherwise the converted picture replaces
//    it with an atomic rename, so a failure leaves the source as it was.
// 4. A corrupt or truncated source fails (the readers decide what is damaged).
// 5. A source that is not a regular file fails at once: it is checked before it is opened, and
//    opened without blocking.
// 6. A picture whose declared size is beyond the decoders' limit fails before its pixels are
//    allocated; running out of memory anyway fails the conversion, not the program.
#include "convert.h"

#include "buffers.h"
#include "decode.h"
#include "ioerror.h"
#include "pixelops.h"
#include "source.h"
#include "target_limits.h"
#include "writers.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

constexpr const char* kSourceMissing = "源文件不存在";
constexpr const char* kSourceUnreadable = "无法读取源文件";
constexpr const char* kNotRegular = "源文件不是普通文件";
constexpr const char* kSourceEmpty = "源文件为空";
constexpr const char* kUnknownFormat = "无法识别的图像格式";
constexpr const char* kUnsupported = "不支持的图像格式";
constexpr const char* kCorrupt = "图像文件已损坏或不完整";
constexpr const char* kTooLarge = "图像尺寸过大";
constexpr const char* kTooManyScans = "渐进式JPEG的扫描次数过多（超过100次）";
constexpr const char* kNoMemory = "内存不足";
constexpr const char* kExists = "目标文件已存在";
constexpr const char* kNoFolder = "目标文件夹不存在";
constexpr const char* kNoPermission = "没有写入目标文件夹的权限";
constexpr const char* kBadOutputPath = "目标路径无效";
constexpr const char* kDiskFull = "磁盘空间不足";
constexpr const char* kFileSizeLimit = "文件大小超出限制";
constexpr const char* kWriteFailed = "写入目标文件失败";
constexpr const char* kEncodeFailed = "图像编码失败";

// Encoded files beyond this are refused before they are mapped.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(4) << 30;

Result fail(const char* reason) {
    return Result{false, reason};
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

const char* writeReason(int err) {
    switch (err) {
    case 0:
        return kEncodeFailed;
    case ENOSPC:
    case EDQUOT:
        return kDiskFull;
    case EFBIG:
        return kFileSizeLimit;
    case EACCES:
    case EPERM:
    case EROFS:
        return kNoPermission;
    case ENOMEM:
        return kNoMemory;
    default:
        return kWriteFailed;
    }
}

const char* decodeReason(DecodeStatus s) {
    switch (s) {
    case DecodeStatus::Unrecognised:
        return kUnknownFormat;
    case DecodeStatus::Unsupported:
        return kUnsupported;
    case DecodeStatus::TooLarge:
        return kTooLarge;
    case DecodeStatus::OutOfMemory:
        return kNoMemory;
    case DecodeStatus::TooManyScans:
        return kTooManyScans;
    default:
        return kCorrupt;
    }
}

bool formatIsTarget(Format f, Target t) {
    switch (t) {
    case Target::Jpeg:
        return f == Format::Jpeg;
    case Target::Tiff:
        return f == Format::Tiff;
    case Target::Pict:
        return f == Format::Pict;
    case Target::Bmp:
        return f == Format::Bmp;
    case Target::Png:
        return f == Format::Png;
    case Target::Sgi:
        return f == Format::Sgi;
    case Target::Pcx:
        return f == Format::Pcx;
    case Target::Pgm:
        return f == Format::Pgm;
    case Target::Pbm:
        return f == Format::Pbm;
    case Target::Ppm:
        return f == Format::Ppm;
    }
    return false;
}

// The output's folder, opened, and the output's name within it.
struct OutputPlace {
    Fd dir;
    std::string name;
};

Result openOutputPlace(const std::string& output, OutputPlace& place) {
    const std::size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : output.substr(0, slash);
    place.name = slash == std::string::npos ? output : output.substr(slash + 1);
    if (place.name.empty() || place.name == "." || place.name == ".." ||
        place.name.size() > NAME_MAX || output.find('\0') != std::string::npos)
        return fail(kBadOutputPath);
    place.dir.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (place.dir.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return fail(kNoFolder);
        if (errno == EACCES)
            return fail(kNoPermission);
        return fail(kBadOutputPath);
    }
    return Result{true, {}};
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

// The file the picture is written into before it gets its name.
class TemporaryFile {
public:
    explicit TemporaryFile(int dir) : dir_(dir) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        fd_.reset();
        if (!named_.empty())
            ::unlinkat(dir_, named_.c_str(), 0);
    }

    int fd() const { return fd_.get(); }

    // Returns 0 or an errno value.
    int create(const std::string& name) {
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_.reset(::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (fd_.get() >= 0)
                return 0;
            // Only a file system without O_TMPFILE falls back; a read-only or full one fails.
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

    // Gives the finished file its name: without replacing anything, or (for the source itself)
    // replacing it atomically. Returns 0 or an errno value.
    int publish(const std::string& name, bool replace) {
        if (named_.empty()) {
            char proc[64];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_.get());
            if (!replace) {
                return ::linkat(AT_FDCWD, proc, dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                            : errno;
            }
            // An unnamed file cannot be linked over an existing name: link it under a
            // temporary name first and rename that over the source.
            for (int attempt = 0;; ++attempt) {
                std::string candidate = temporaryName(name);
                if (::linkat(AT_FDCWD, proc, dir_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    named_ = std::move(candidate);
                    break;
                }
                if (errno != EEXIST || attempt == 100)
                    return errno;
            }
        }
        if (replace) {
            if (::renameat(dir_, named_.c_str(), dir_, name.c_str()) != 0)
                return errno;
            named_.clear();
            return 0;
        }
        if (::renameat2(dir_, named_.c_str(), dir_, name.c_str(), RENAME_NOREPLACE) == 0) {
            named_.clear();
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // No RENAME_NOREPLACE on this file system: a hard link fails on an existing name too.
        if (::linkat(dir_, named_.c_str(), dir_, name.c_str(), 0) != 0)
            return errno;
        ::unlinkat(dir_, named_.c_str(), 0);
        named_.clear();
        return 0;
    }

private:
    int dir_;
    Fd fd_;
    std::string named_; // set while a named temporary file exists
};

bool writeTarget(Target target, const Image& img, int fd, const WriteOptions& options) {
    if (target == Target::Tiff)
        return writeTiff(img, fd);
    Sink sink(fd);
    bool ok = false;
    switch (target) {
    case Target::Jpeg:
        ok = writeJpeg(img, sink, options.jpegQuality, options.jpegProgressive);
        break;
    case Target::Pict:
        ok = writePict(img, sink);
        break;
    case Target::Bmp:
        ok = writeBmp(img, sink);
        break;
    case Target::Png:
        ok = writePng(img, sink);
        break;
    case Target::Sgi:
        ok = writeSgi(img, sink);
        break;
    case Target::Pcx:
        ok = writePcx(img, sink);
        break;
    case Target::Pgm:
        ok = writePgm(img, sink);
        break;
    case Target::Pbm:
        ok = writePbm(img, sink);
        break;
    case Target::Ppm:
        ok = writePpm(img, sink);
        break;
    case Target::Tiff:
        break;
    }
    const bool flushed = sink.flush();
    return ok && flushed;
}

Result convert(const std::string& source, const std::string& output, Target target,
               const WriteOptions& options) {
    // The source: a regular file, checked before opening so that opening a device or a FIFO
    // has no effect, then opened without blocking and checked again.
    struct stat st {};
    if (source.empty() || ::stat(source.c_str(), &st) != 0)
        return fail(errno == EACCES ? kSourceUnreadable : kSourceMissing);
    if (!S_ISREG(st.st_mode))
        return fail(kNotRegular);
    Fd src(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (src.get() < 0)
        return fail(errno == ENOENT ? kSourceMissing : kSourceUnreadable);
    if (::fstat(src.get(), &st) != 0)
        return fail(kSourceUnreadable);
    if (!S_ISREG(st.st_mode))
        return fail(kNotRegular);
    if (st.st_size == 0)
        return fail(kSourceEmpty);
    if (std::uint64_t(st.st_size) > kMaxFileBytes)
        return fail(kTooLarge);

    OutputPlace place;
    if (Result r = openOutputPlace(output, place); !r.ok)
        return r;
    bool sameFile = false;
    struct stat existing {};
    if (::fstatat(place.dir.get(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        sameFile = S_ISREG(existing.st_mode) && existing.st_dev == st.st_dev &&
                   existing.st_ino == st.st_ino;
        if (!sameFile)
            return fail(kExists);
    } else if (errno != ENOENT) {
        return fail(errno == EACCES ? kNoPermission : kBadOutputPath);
    }

    SourceMapping bytes;
    if (!bytes.map(src.get(), std::uint64_t(st.st_size)))
        return fail(kSourceUnreadable);
    src.reset();
    const Format format = sniffFormat(bytes.bytes());
    Image img;
    if (DecodeStatus s = decodeImage(bytes.bytes(), img); s != DecodeStatus::Ok)
        return fail(decodeReason(s));
    if (sameFile && formatIsTarget(format, target))
        return Result{true, {}};
    bytes.release();
    if (const char* reason = sizeLimitReason(target, img.width, img.height))
        return fail(reason);
    img = prepareFor(target, std::move(img));

    TemporaryFile temporary(place.dir.get());
    if (int e = temporary.create(place.name))
        return fail(writeReason(e));
    takeWriteError();
    const bool written = writeTarget(target, img, temporary.fd(), options);
    returnBuffer(std::move(img.pixels));
    img = Image{};
    if (!written)
        return fail(writeReason(takeWriteError()));
    if (::fsync(temporary.fd()) != 0)
        return fail(writeReason(errno));
    if (sameFile) {
        // The source must still be the file at the output path when it is replaced.
        if (::fstatat(place.dir.get(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
            existing.st_dev != st.st_dev || existing.st_ino != st.st_ino)
            return fail(kExists);
    }
    if (int e = temporary.publish(place.name, sameFile))
        return fail(e == EEXIST ? kExists : writeReason(e));
    if (::fsync(place.dir.get()) != 0 && errno != EINVAL) {
        const int e = errno;
        if (!sameFile)
            ::unlinkat(place.dir.get(), place.name.c_str(), 0);
        return fail(writeReason(e));
    }
    return Result{true, {}};
}

} // namespace

Image prepareFor(Target target, Image img) {
    // Each step replaces the picture; its old pixel buffer goes back to the pool.
    const auto replace = [&img](Image next) {
        returnBuffer(std::move(img.pixels));
        img = std::move(next);
    };
    const auto eightBit = [&] {
        if (img.bitDepth == 16)
            replace(to8Bit(img));
    };
    const auto flatten = [&] {
        if (img.hasAlpha())
            replace(flattenOverWhite(img));
    };
    switch (target) {
    case Target::Png:
    case Target::Tiff:
        break;
    case Target::Sgi:
        if (img.channels == 2)
            replace(toColour(img));
        break;
    case Target::Jpeg:
    case Target::Bmp:
    case Target::Pcx:
        eightBit();
        flatten();
        break;
    case Target::Pict:
        eightBit();
        flatten();
        if (img.isGray())
            replace(toColour(img));
        break;
    case Target::Ppm:
        flatten();
        if (img.isGray())
            replace(toColour(img));
        break;
    case Target::Pgm:
        flatten();
        if (!img.isGray())
            replace(toGray(img));
        break;
    case Target::Pbm:
        eightBit();
        flatten();
        if (!img.isGray())
            replace(toGray(img));
        break;
    }
    return img;
}

Result convertFile(const std::string& source, const std::string& output, Target target,
                   const WriteOptions& options) {
    try {
        return convert(source, output, target, options);
    } catch (const std::bad_alloc&) {
        return fail(kNoMemory);
    }
}

} // namespace engine
