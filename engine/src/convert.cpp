// The conversion of one file, and what protects the user's pictures while it runs:
//
// 1. Success only when the complete output is at the output path. The picture is written into
//    a temporary file in the output's folder and then given its name (outputfile_posix.h). On any
//    failure nothing is left at the output path or beside it. A new output is not flushed to
//    disk here: the source is still there, and the caller flushes what it needs (before it
//    deletes a source) or syncs the file system once for a whole batch.
// 2. An existing file at the output path that is not the source is never replaced: the
//    conversion fails with "目标文件已存在". Linking the finished file into place fails rather
//    than overwrite, so a file that appears meanwhile is safe too.
// 3. When the output path is the source itself (same device and inode): if the content already
//    is of the target type the file is left untouched; otherwise the converted picture, on the
//    disk and with the source's mode, owner, group and extended attributes, replaces it with an
//    atomic rename, so a failure leaves the source as it was.
// 4. A corrupt or truncated source fails (the readers decide what is damaged).
// 5. A source that is not a regular file fails at once: it is checked before it is opened, and
//    opened without blocking.
// 6. A picture whose declared size is beyond the decoders' limit fails before its pixels are
//    allocated; running out of memory anyway fails the conversion, not the program.
// 7. The caller's stop flag (stop.h) is seen between rows, strips and pages: the conversion
//    then fails with `stopped` set, and its temporary file goes with it.
#include "convert.h"

#include "buffers.h"
#include "decode.h"
#include "fileio.h"
#include "page_policy.h"
#include "picture_limits.h"
#include "stop.h"
#include "tiffpages.h"
#include "writers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>

namespace engine {

namespace {

constexpr const char* kSourceMissing = "源文件不存在";
constexpr const char* kSourceUnreadable = "无法读取源文件";
constexpr const char* kNotRegular = "源文件不是普通文件";
constexpr const char* kSourceEmpty = "源文件为空";
constexpr const char* kSourceCutShort = "源文件在转换过程中被其他程序截短";
constexpr const char* kSourceChanged = "源文件在转换过程中被其他程序修改";
constexpr const char* kUnknownFormat = "无法识别的图像格式";
constexpr const char* kUnsupported = "不支持的图像格式";
constexpr const char* kCorrupt = "图像文件已损坏或不完整";
constexpr const char* kTooLarge = "图像尺寸过大";
constexpr const char* kTooManyScans = "渐进式JPEG的扫描次数过多（超过100次）";
constexpr const char* kTooManyPages = "TIFF文件的页数过多（超过1000页）";
constexpr const char* kPagesDamaged = "TIFF文件的页目录已损坏，无法读取全部页面";
constexpr const char* kPagesTooLarge = "TIFF文件各页的尺寸合计过大，超出了文件大小所能容纳的范围";
constexpr const char* kNoMemory = "内存不足";
constexpr const char* kExists = "目标文件已存在";
constexpr const char* kNoFolder = "目标文件夹不存在";
constexpr const char* kNoPermission = "没有写入目标文件夹的权限";
constexpr const char* kBadOutputPath = "目标路径无效";
constexpr const char* kReservedName = "目标文件名是系统保留的设备名";
constexpr const char* kTrailingDotOrSpace = "目标文件名不能以点或空格结尾";
constexpr const char* kDiskFull = "磁盘空间不足";
constexpr const char* kFileSizeLimit = "文件大小超出限制";
constexpr const char* kWriteFailed = "写入目标文件失败";
constexpr const char* kEncodeFailed = "图像编码失败";
constexpr const char* kStopped = "转换已停止";

// Encoded files beyond this are refused before they are mapped.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(4) << 30;

Result fail(const char* reason) {
    return Result{false, reason};
}

const char* writeReason(int err) {
    switch (err) {
    case 0:
        return kEncodeFailed;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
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
    case DecodeStatus::TooManyPages:
        return kTooManyPages;
    default:
        return kCorrupt;
    }
}

Result openOutputFolder(const std::string& output, OutputFolder& folder) {
    switch (folder.open(output)) {
    case PathProblem::None:
        return Result{true, {}};
    case PathProblem::ReservedName:
        return fail(kReservedName);
    case PathProblem::TrailingDotOrSpace:
        return fail(kTrailingDotOrSpace);
    case PathProblem::NoFolder:
        return fail(kNoFolder);
    case PathProblem::NoPermission:
        return fail(kNoPermission);
    case PathProblem::Invalid:
        break;
    }
    return fail(kBadOutputPath);
}

// Pictures encoded at the same time (a batch prepares the next file while it finishes one)
// hold at most this much decoded memory together; a larger picture waits until it is the only
// one. 512 MiB lets two 12-40 MP photos run side by side, while two of the largest pictures
// (up to 2.4 GB each, plus the writers' buffers) would not fit a desktop's memory.
constexpr std::uint64_t kConcurrentPictureBytes = std::uint64_t(512) << 20;

// Admission of a picture to decoding and encoding by the size its header declares, first come
// first served.
class PictureAdmission {
public:
    // Throws Stopped when the caller's flag is raised while the picture waits its turn.
    explicit PictureAdmission(std::uint64_t bytes) : bytes_(bytes) {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = nextTicket_++;
        const auto admissible = [&] {
            return ticket == serving_ &&
                   (admitted_ == 0 || inUse_ + bytes_ <= kConcurrentPictureBytes);
        };
        while (!changed_.wait_for(lock, std::chrono::milliseconds(50), admissible)) {
            if (stopRequested()) {
                // Its turn passes to the next picture when it comes.
                abandoned_.insert(ticket);
                skipAbandoned();
                changed_.notify_all();
                throw Stopped{};
            }
        }
        ++serving_;
        skipAbandoned();
        ++admitted_;
        inUse_ += bytes_;
        changed_.notify_all();
    }
    PictureAdmission(const PictureAdmission&) = delete;
    PictureAdmission& operator=(const PictureAdmission&) = delete;
    ~PictureAdmission() {
        {
            std::lock_guard lock(mutex_);
            --admitted_;
            inUse_ -= bytes_;
        }
        changed_.notify_all();
    }

private:
    static void skipAbandoned() {
        while (abandoned_.erase(serving_) > 0)
            ++serving_;
    }

    const std::uint64_t bytes_;
    static inline std::set<std::uint64_t> abandoned_;
    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline std::uint64_t nextTicket_ = 0, serving_ = 0, inUse_ = 0;
    static inline int admitted_ = 0;
};

// Encodes into a temporary file in the output's folder with `write`, which reports false on
// failure, with `*refusal` set when the reason is its own rather than the file's.
template <typename Write> Result writeFile(Encoded& encoded, Write write) {
    std::unique_ptr<PendingOutput> file;
    if (int e = encoded.folder.create(file))
        return fail(writeReason(e));
    bool written = false;
    int error = 0; // why the sink failed; 0 when the encoder itself refused
    std::string refusal;
    {
        Sink sink(file->fd());
        written = write(sink, refusal) && sink.flush();
        error = sink.error();
    }
    if (!written)
        return refusal.empty() ? fail(writeReason(error)) : Result{false, refusal};
    // Start writing the picture back to the disk now, without waiting for it: a later flush
    // (the run's one sync at its end, or the one before a source is deleted) then finds most
    // of it written, while this thread goes on converting.
    file->startWriteBack();
    encoded.file = std::move(file);
    return Result{true, {}};
}

// Encodes the decoded picture into a temporary file in the output's folder.
Result writeOutput(Image img, Target target, const WriteOptions& options, Encoded& encoded) {
    img = prepareFor(target, std::move(img));
    Result r = writeFile(encoded, [&](Sink& sink, std::string&) {
        WriteOptions last = options;
        last.pictureDone = true; // the picture is dropped after this call
        return targetType(target).write(img, sink, last);
    });
    returnBuffer(std::move(img.pixels));
    return r;
}

// Encodes every page of `pages` into one TIFF file (page_policy.h), the first page already
// decoded as `first`. `source` is checked after each page for another program cutting it short.
Result writePages(Image first, TiffPages& pages, const SourceFile& source, Encoded& encoded) {
    return writeFile(encoded, [&](Sink& sink, std::string& refusal) {
        const auto problem = [&](DecodeStatus decoded) -> std::string {
            if (source.cutShort())
                return kSourceCutShort;
            return decoded == DecodeStatus::Ok ? std::string() : decodeReason(decoded);
        };
        return writeAllPages(sink, std::move(first), pages, problem, refusal);
    });
}

DecodeStatus decodePage(TiffPages& pages, std::uint32_t page, Image& out) {
    keepFreedMemory();
    return pages.read(page, out);
}

} // namespace

Result encode(const std::string& source, const std::string& output, Target target,
              const WriteOptions& options, bool later, Encoded& encoded) {
    // The source: a regular file, checked before opening so that opening a device or a FIFO
    // has no effect, then opened without blocking and checked again.
    SourceFile bytes;
    switch (bytes.open(source)) {
    case SourceProblem::None:
        break;
    case SourceProblem::Missing:
        return fail(kSourceMissing);
    case SourceProblem::Unreadable:
        return fail(kSourceUnreadable);
    case SourceProblem::NotRegular:
        return fail(kNotRegular);
    }
    const FileStatus st = bytes.status();
    if (st.size == 0)
        return fail(kSourceEmpty);
    if (st.size > kMaxFileBytes)
        return fail(kTooLarge);

    encoded.source = st;
    OutputFolder& folder = encoded.folder;
    if (Result r = openOutputFolder(output, folder); !r.ok)
        return r;
    bool sameFile = false;
    FileStatus existing;
    if (const int e = folder.statName(existing); e == 0) {
        sameFile = existing.sameFileAs(st);
        if (!sameFile && !later)
            return fail(kExists);
    } else if (e != ENOENT) {
        return fail(e == EACCES ? kNoPermission : kBadOutputPath);
    }

    if (!bytes.load())
        return fail(errno == ENOMEM ? kNoMemory : kSourceUnreadable);
    const Format format = sniffFormat(bytes.bytes());
    // The output is the source and already of the target type: decoded all the same, so that
    // a damaged file fails as it would elsewhere, and then left as it is.
    const bool untouched = sameFile && format == targetType(target).format;
    // A TIFF may hold several pages: a TIFF output gets them all, any other the first.
    std::optional<TiffPages> pages;
    std::uint64_t admitted = declaredPictureBytes(bytes.bytes(), format);
    if (format == Format::Tiff && !untouched) {
        pages.emplace();
        if (const DecodeStatus s = pages->open(bytes.bytes()); s != DecodeStatus::Ok)
            return fail(bytes.cutShort() ? kSourceCutShort : decodeReason(s));
        if (takesAllPages(target) && pages->damaged())
            return fail(kPagesDamaged);
        if (takesAllPages(target) && pages->totalPixels() > pagePixelsCarriedBy(st.size))
            return fail(kPagesTooLarge);
        if (takesAllPages(target))
            admitted = std::max(admitted, pages->largestPageBytes());
    }
    const bool allPages = pages && takesAllPages(target) && pages->count() > 1;
    // Admitted by the size its header declares, before it is decoded, and held until written.
    const PictureAdmission admission(admitted);
    Image img;
    const DecodeStatus decoded =
        pages ? decodePage(*pages, 0, img) : decodeImage(bytes.bytes(), format, img);
    // Another program cut the file short while it was read: past its new end the decoder saw
    // zeros, so whatever it made of them is not the picture.
    if (bytes.cutShort())
        return fail(kSourceCutShort);
    if (decoded != DecodeStatus::Ok)
        return allPages ? Result{false, "第1页：" + std::string(decodeReason(decoded))}
                        : fail(decodeReason(decoded));
    if (untouched) {
        encoded.untouched = true;
        return Result{true, {}};
    }
    if (allPages)
        return writePages(std::move(img), *pages, bytes, encoded);
    if (pages)
        encoded.leftOut = pagesLeftOut(*pages, target);
    pages.reset();
    bytes.release();
    if (const char* reason = sizeLimitReason(target, img.width, img.height))
        return fail(reason);
    return writeOutput(std::move(img), target, options, encoded);
}

// Success, with the pages the output leaves out.
Result done(const Encoded& encoded) {
    return Result{true, encoded.leftOut, !encoded.leftOut.empty()};
}

Result commit(Encoded& encoded) {
    if (encoded.untouched)
        return Result{true, {}};
    if (!encoded.file)
        return fail(kEncodeFailed);
    const OutputFolder& folder = encoded.folder;
    PendingOutput& file = *encoded.file;
    FileStatus existing;
    if (const int e = folder.statName(existing); e == 0) {
        if (!existing.sameFileAs(encoded.source))
            return fail(kExists);
        // Edited in place since it was read: replacing it would lose the edit.
        if (!existing.unchangedSince(encoded.source))
            return fail(kSourceChanged);
        if (int e = file.replace(existing))
            return fail(e < 0 ? replacementRefusal(e) : writeReason(e));
        return done(encoded);
    } else if (e != ENOENT) {
        return fail(e == EACCES ? kNoPermission : kBadOutputPath);
    }
    if (int e = file.publish())
        return fail(e == EEXIST ? kExists : writeReason(e));
    return done(encoded);
}

Result stoppedResult() {
    Result r = fail(kStopped);
    r.stopped = true;
    return r;
}

Result encodeAhead(const std::string& source, const std::string& output, Target target,
                   const WriteOptions& options, Encoded& encoded, const std::atomic<bool>* stop) {
    const StopScope scope(stop);
    try {
        Result r = encode(source, output, target, options, true, encoded);
        // A sink that saw the flag ends its encoder by a write failure.
        if (stopRequested()) {
            encoded.file.reset();
            return stoppedResult();
        }
        return r;
    } catch (const std::bad_alloc&) {
        return fail(kNoMemory);
    } catch (const Stopped&) {
        encoded.file.reset();
        return stoppedResult();
    }
}

Result convertFile(const std::string& source, const std::string& output, Target target,
                   const WriteOptions& options, const std::atomic<bool>* stop) {
    const StopScope scope(stop);
    try {
        Encoded encoded;
        const Result r = encode(source, output, target, options, false, encoded);
        // The last look before the output is named: once named, it stays.
        if (stopRequested())
            return stoppedResult();
        return r.ok ? commit(encoded) : r;
    } catch (const std::bad_alloc&) {
        return fail(kNoMemory);
    } catch (const Stopped&) {
        return stoppedResult();
    }
}

} // namespace engine
