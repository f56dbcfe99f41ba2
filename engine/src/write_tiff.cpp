// TIFF writer on libtiff: lossless Deflate with the horizontal predictor at 8 or 16 bits, gray
// or RGB with alpha as an unassociated extra sample, the ICC profile kept. Bilevel pictures are
// stored as 1-bit CCITT Group 4, the usual and far smaller form for them.
#include "fileio.h"
#include "ioerror.h"
#include "tiffhandles.h"
#include "writers.h"

#include "decode.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>

#include <tiffio.h>
#include <unistd.h>

namespace engine {

namespace {

// libtiff's I/O on our descriptor, with positioned reads and writes so that the file offset
// of the descriptor is never relied on, and every failure noted.
struct FdTarget {
    int fd;
    std::uint64_t pos = 0;
    bool failed = false;
};

tmsize_t fdRead(thandle_t h, void* buf, tmsize_t size) {
    auto* t = static_cast<FdTarget*>(h);
    const long long n = positionalRead(t->fd, buf, std::size_t(size), t->pos);
    if (n < 0)
        return -1;
    t->pos += std::uint64_t(n);
    return n;
}

tmsize_t fdWrite(thandle_t h, void* buf, tmsize_t size) {
    auto* t = static_cast<FdTarget*>(h);
    auto* p = static_cast<const std::uint8_t*>(buf);
    std::size_t left = std::size_t(size);
    while (left > 0) {
        const long long n = positionalWrite(t->fd, p, left, t->pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            noteWriteError(n < 0 ? errno : EIO);
            t->failed = true;
            return -1;
        }
        p += n;
        left -= std::size_t(n);
        t->pos += std::uint64_t(n);
    }
    return size;
}

toff_t fdSeek(thandle_t h, toff_t off, int whence) {
    auto* t = static_cast<FdTarget*>(h);
    if (whence == SEEK_SET) {
        t->pos = off;
    } else if (whence == SEEK_CUR) {
        t->pos += off;
    } else {
        const long long size = sizeOf(t->fd);
        if (size < 0)
            return toff_t(-1);
        t->pos = std::uint64_t(size) + off;
    }
    return t->pos;
}

int fdClose(thandle_t) {
    return 0;
}

toff_t fdSize(thandle_t h) {
    const long long size = sizeOf(static_cast<FdTarget*>(h)->fd);
    return size >= 0 ? toff_t(size) : 0;
}

int noMap(thandle_t, void**, toff_t*) {
    return 0;
}
void noUnmap(thandle_t, void*, toff_t) {}

bool onlyBlackAndWhite(const Image& img) {
    return std::all_of(img.pixels.begin(), img.pixels.end(),
                       [](std::uint8_t v) { return v == 0 || v == 255; });
}

} // namespace

bool writeTiff(const Image& img, int fd) {
    if (img.width == 0 || img.height == 0 || img.channels < 1 || img.channels > 4 ||
        (img.bitDepth != 8 && img.bitDepth != 16) ||
        img.pixels.size() != img.rowBytes() * img.height)
        return false;
    const bool bilevel =
        img.bilevel && img.channels == 1 && img.bitDepth == 8 && onlyBlackAndWhite(img);

    TiffOptions opts = quietTiffOptions();
    if (!opts)
        return false;
    FdTarget target{fd};
    // Files beyond 4 GB need BigTIFF ("w8"); everything else stays classic TIFF, which every
    // reader understands.
    const bool big = img.pixels.size() > (std::uint64_t(3) << 30);
    TiffHandle tif(TIFFClientOpenExt("output", big ? "w8" : "w", &target, fdRead, fdWrite, fdSeek,
                                     fdClose, fdSize, noMap, noUnmap, opts.get()));
    if (!tif)
        return false;
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : img.channels);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : img.bitDepth);
    if (bilevel) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     img.isGray() ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (img.hasAlpha()) {
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (iccFits(img.icc, img.channels))
            TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(img.icc.size()), img.icc.data());
    }
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 1.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 1.0f);

    // Strips of about 256 KB: large enough for good compression, small enough to stay cheap.
    const std::size_t lineBytes = bilevel ? (std::size_t(img.width) + 7) / 8 : img.rowBytes();
    const std::uint32_t rowsPerStrip = std::uint32_t(std::clamp<std::size_t>(
        (std::size_t(256) << 10) / std::max<std::size_t>(lineBytes, 1), 1, img.height));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    // libtiff applies the predictor in place, so each strip is copied out of the image first.
    std::vector<std::uint8_t> strip(lineBytes * rowsPerStrip);
    const std::uint32_t strips = (img.height + rowsPerStrip - 1) / rowsPerStrip;
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::uint32_t y0 = s * rowsPerStrip;
        const std::uint32_t rows = std::min(rowsPerStrip, img.height - y0);
        if (bilevel) {
            std::fill(strip.begin(), strip.end(), 0);
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t* src = img.row(y0 + r);
                std::uint8_t* d = strip.data() + r * lineBytes;
                for (std::uint32_t x = 0; x < img.width; ++x)
                    if (src[x] == 0) // MinIsWhite: a set bit is black
                        d[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
            }
        } else {
            std::memcpy(strip.data(), img.row(y0), rows * lineBytes);
        }
        if (TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(rows * lineBytes)) < 0)
            return false;
    }
    if (!TIFFWriteDirectory(t) || target.failed)
        return false;
    tif.reset();
    return !target.failed;
}

} // namespace engine
