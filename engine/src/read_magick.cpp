// BMP, PBM/PGM/PPM/PAM, PCX, SGI and PICT through GraphicsMagick, whose readers know the many
// variants of these old formats. GraphicsMagick reads from the bytes we already hold and is told
// the format we recognised, so it never opens a file by name nor guesses a format of its own.
#include "buffers.h"
#include "decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <magick/api.h>

static_assert(QuantumDepth == 16, "the conversion below expects 16-bit quanta");

namespace engine {

namespace {

void quietWarning(const ExceptionType, const char*, const char*) {}
void quietError(const ExceptionType, const char*, const char*) {}

void initialiseMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        ExceptionInfo exception;
        GetExceptionInfo(&exception);
        // No signal handlers: the program that links the engine owns its signals.
        InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &exception);
        DestroyExceptionInfo(&exception);
        SetWarningHandler(quietWarning);
        SetErrorHandler(quietError);
        SetFatalErrorHandler(nullptr);
        // One thread: conversions already run on a worker thread of their own, and an OpenMP
        // pool would not survive a fork of the process.
        SetMagickResourceLimit(ThreadsResource, 1);
        // Refuse oversized pictures before their pixel cache is allocated.
        SetMagickResourceLimit(PixelsResource, magick_int64_t(kMaxPixels));
        SetMagickResourceLimit(WidthResource, magick_int64_t(kMaxPixels));
        SetMagickResourceLimit(HeightResource, magick_int64_t(kMaxPixels));
        // The pixel cache stays in memory, within what the largest picture needs (8 bytes a
        // pixel plus 2 for a palette index). Without these limits GraphicsMagick moves the
        // cache into a file in the temporary folder when memory runs short: gigabytes of disk
        // for one picture, left behind if the process is killed.
        SetMagickResourceLimit(MemoryResource, magick_int64_t(kMaxPixels * 10));
        SetMagickResourceLimit(MapResource, 0);
        SetMagickResourceLimit(DiskResource, 0);
    });
}

const char* magickName(Format f) {
    switch (f) {
    case Format::Bmp:
        return "BMP";
    case Format::Pbm:
    case Format::Pgm:
    case Format::Ppm:
    case Format::Pam:
        return "PNM";
    case Format::Pcx:
        return "PCX";
    case Format::Sgi:
        return "SGI";
    case Format::Pict:
        return "PICT";
    default:
        return nullptr;
    }
}

struct ImageInfoFree {
    void operator()(ImageInfo* i) const { DestroyImageInfo(i); }
};
struct ImageFree {
    void operator()(::Image* i) const { DestroyImageList(i); }
};

struct Exception {
    ExceptionInfo info;
    Exception() { GetExceptionInfo(&info); }
    ~Exception() { DestroyExceptionInfo(&info); }
    Exception(const Exception&) = delete;
    Exception& operator=(const Exception&) = delete;
};

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// Whether a BMP declares an alpha channel: a 16- or 32-bit picture with an alpha mask in a V3
// or later header, or of type BI_ALPHABITFIELDS. GraphicsMagick also reports alpha for plain
// 32-bit BI_RGB files, whose fourth byte is unused (and mostly zero, which would make them
// entirely transparent), and for 24-bit files with a V5 header.
bool bmpDeclaresAlpha(std::span<const std::uint8_t> d) {
    if (d.size() < 54)
        return false;
    const std::uint32_t headerSize = le32(&d[14]);
    if (headerSize < 40)
        return false; // OS/2 v1: no alpha
    const unsigned bitCount = d[28] | d[29] << 8;
    const std::uint32_t compression = le32(&d[30]);
    if (bitCount != 16 && bitCount != 32)
        return false;
    if (compression == 6)
        return true;
    return headerSize >= 56 && d.size() >= 14 + 56 && le32(&d[14 + 52]) != 0;
}

// Whether any pixel is not fully transparent.
bool anyVisible(::Image* img, ExceptionInfo* exception) {
    for (unsigned long y = 0; y < img->rows; ++y) {
        const PixelPacket* p = AcquireImagePixels(img, 0, long(y), img->columns, 1, exception);
        if (p == nullptr)
            return true;
        for (unsigned long x = 0; x < img->columns; ++x)
            if (p[x].opacity != MaxRGB)
                return true;
    }
    return false;
}

// GraphicsMagick's resource limits are the process's: a read sets the pixel limit for its own
// file and holds it until its picture is decoded.
std::mutex readLimitMutex;

DecodeStatus statusOf(const ExceptionInfo& e, bool limitedByFileSize) {
    // Declared sizes beyond the pixel limit are refused before GraphicsMagick is called. A
    // picture within it but beyond what the file can carry (declared by an opcode or a nested
    // picture) is damage; what is left of the resource limits is memory for the pixel cache.
    if (e.severity == ResourceLimitError || e.severity == ResourceLimitFatalError)
        return limitedByFileSize ? DecodeStatus::Corrupt : DecodeStatus::OutOfMemory;
    if (e.severity == MissingDelegateError || e.severity == CoderError ||
        e.severity == MissingDelegateWarning)
        return DecodeStatus::Unsupported;
    return DecodeStatus::Corrupt;
}

} // namespace

DecodeStatus readWithMagick(std::span<const std::uint8_t> data, Format format, Image& out) {
    const char* name = magickName(format);
    if (name == nullptr)
        return DecodeStatus::Unrecognised;
    if (DecodeStatus s = checkDeclaredSize(data, format); s != DecodeStatus::Ok)
        return s;
    initialiseMagick();

    // GraphicsMagick's PICT reader expects the 512-byte header of a PICT file; pictures without
    // it (as found in resource forks and on the clipboard) get an empty one.
    std::vector<std::uint8_t> padded;
    if (format == Format::Pict &&
        sniffFormat(data.subspan(0, std::min<std::size_t>(data.size(), 512 + 14))) !=
            Format::Pict) {
        padded.assign(512, 0);
        padded.insert(padded.end(), data.begin(), data.end());
        data = padded;
    }

    const bool bmpAlpha = format == Format::Bmp && bmpDeclaresAlpha(data);

    std::unique_ptr<ImageInfo, ImageInfoFree> info(CloneImageInfo(nullptr));
    if (!info)
        return DecodeStatus::OutOfMemory;
    // The prefix fixes the coder; the rest of the name is never opened because the pixels come
    // from the blob.
    std::snprintf(info->filename, sizeof info->filename, "%s:picture", name);
    std::snprintf(info->magick, sizeof info->magick, "%s", name);
    info->subimage = 0;
    info->subrange = 1;

    // Every picture the reader makes while decoding, nested ones included, stays within what a
    // file of this size can carry: a file of a few kilobytes whose drawing opcodes declare a
    // canvas of hundreds of megapixels fails before that canvas is allocated and filled.
    const std::uint64_t allowed = pixelsCarriedBy(data.size());
    const bool limitedByFileSize = allowed < kMaxPixels;
    Exception exception;
    std::unique_lock limitHeld(readLimitMutex);
    SetMagickResourceLimit(PixelsResource, magick_int64_t(allowed));
    std::unique_ptr<::Image, ImageFree> image(
        BlobToImage(info.get(), data.data(), data.size(), &exception.info));
    limitHeld.unlock();
    padded = {};
    if (!image)
        return statusOf(exception.info, limitedByFileSize);
    // A warning during reading means the decoder met damaged or missing data and filled in.
    if (exception.info.severity >= ErrorException ||
        exception.info.severity == CorruptImageWarning ||
        image->exception.severity >= ErrorException ||
        image->exception.severity == CorruptImageWarning)
        return statusOf(exception.info.severity != UndefinedException ? exception.info
                                                                      : image->exception,
                        limitedByFileSize);
    ::Image* img = image.get();
    if (img->columns == 0 || img->rows == 0)
        return DecodeStatus::Corrupt;
    if (!sizeWithinLimit(img->columns, img->rows))
        return DecodeStatus::TooLarge;

    const bool gray = IsGrayImage(img, &exception.info) != MagickFalse;
    bool alpha = img->matte != MagickFalse && (format != Format::Bmp || bmpAlpha);
    if (alpha && format == Format::Bmp && !anyVisible(img, &exception.info))
        alpha = false; // an alpha mask over bytes its writer left at zero
    const bool wide = img->depth > 8;
    out.width = std::uint32_t(img->columns);
    out.height = std::uint32_t(img->rows);
    out.channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    out.bitDepth = wide ? 16 : 8;
    out.bilevel = gray && !alpha && !wide && IsMonochromeImage(img, &exception.info) != MagickFalse;
    out.pixels = takeBuffer(out.rowBytes() * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const PixelPacket* p =
            AcquireImagePixels(img, 0, long(y), img->columns, 1, &exception.info);
        if (p == nullptr) {
            out = Image{};
            return DecodeStatus::Corrupt;
        }
        std::uint8_t* d8 = out.row(y);
        auto* d16 = reinterpret_cast<std::uint16_t*>(d8);
        for (std::uint32_t x = 0; x < out.width; ++x, ++p) {
            const unsigned v[4] = {p->red, p->green, p->blue, unsigned(MaxRGB - p->opacity)};
            if (wide) {
                if (gray) {
                    *d16++ = std::uint16_t(v[0]);
                } else {
                    *d16++ = std::uint16_t(v[0]);
                    *d16++ = std::uint16_t(v[1]);
                    *d16++ = std::uint16_t(v[2]);
                }
                if (alpha)
                    *d16++ = std::uint16_t(v[3]);
            } else {
                if (gray) {
                    *d8++ = std::uint8_t((v[0] + 128) / 257);
                } else {
                    *d8++ = std::uint8_t((v[0] + 128) / 257);
                    *d8++ = std::uint8_t((v[1] + 128) / 257);
                    *d8++ = std::uint8_t((v[2] + 128) / 257);
                }
                if (alpha)
                    *d8++ = std::uint8_t((v[3] + 128) / 257);
            }
        }
    }
    return DecodeStatus::Ok;
}

} // namespace engine
