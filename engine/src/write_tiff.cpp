// TIFF writer on libtiff: lossless Deflate with the horizontal predictor at 8 or 16 bits, gray
// or RGB with alpha as an unassociated extra sample, the ICC profile kept. Bilevel pictures are
// stored as 1-bit CCITT Group 4, the usual and far smaller form for them. A file of several
// pages holds one directory each, marked as pages with their numbers.
#include "metadata.h"
#include "stop.h"
#include "tiffhandles.h"
#include "writers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tiffio.h>

namespace engine {

namespace {

// libtiff's I/O through the sink: writes at libtiff's own position, which the sink keeps in
// its buffer unless libtiff goes back to fill in an offset.
struct SinkTarget {
    Sink& out;
    std::uint64_t pos = 0;
};

tmsize_t sinkRead(thandle_t h, void* buf, tmsize_t size) {
    auto* t = static_cast<SinkTarget*>(h);
    const long long n = t->out.readAt(t->pos, buf, std::size_t(size));
    if (n < 0)
        return -1;
    t->pos += std::uint64_t(n);
    return n;
}

tmsize_t sinkWrite(thandle_t h, void* buf, tmsize_t size) {
    auto* t = static_cast<SinkTarget*>(h);
    if (!t->out.writeAt(t->pos, {static_cast<const std::uint8_t*>(buf), std::size_t(size)}))
        return -1;
    t->pos += std::uint64_t(size);
    return size;
}

toff_t sinkSeek(thandle_t h, toff_t off, int whence) {
    auto* t = static_cast<SinkTarget*>(h);
    if (whence == SEEK_SET)
        t->pos = off;
    else if (whence == SEEK_CUR)
        t->pos += off;
    else
        t->pos = t->out.size() + off;
    return t->pos;
}

int sinkClose(thandle_t) {
    return 0;
}

toff_t sinkSize(thandle_t h) {
    return static_cast<SinkTarget*>(h)->out.size();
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

bool writeTiffMetadata(TIFF* tif, const Image& img) {
    if (img.resolution.known()) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(img.resolution.x));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(img.resolution.y));
    } else {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0f);
    }
    // The blocks as the description step left them.
    const Metadata& meta = img.metadata;
    if (const std::vector<std::uint8_t>& xmp = meta.xmp; !xmp.empty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(xmp.size()), xmp.data());
    if (std::vector<std::uint8_t> iptc = meta.iptc; !iptc.empty()) {
        // Stored as whole LONGs by the usual writers, so padded to a multiple of four.
        iptc.resize((iptc.size() + 3) / 4 * 4, 0);
        const TIFFField* field = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
        const bool longs = field && TIFFFieldDataType(field) == TIFF_LONG;
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC,
                     std::uint32_t(longs ? iptc.size() / 4 : iptc.size()), iptc.data());
    }
    const std::vector<std::uint8_t>& exif = meta.exif;
    // The directories are laid out as classic TIFF ones: none in a BigTIFF file.
    if (exif.empty() || TIFFIsBigTIFF(tif))
        return true;
    // The EXIF and GPS directories go at the end of what is written so far; libtiff appends
    // the pixel data and the main directory, which points to them, after them.
    auto* target = static_cast<SinkTarget*>(TIFFClientdata(tif));
    const std::uint64_t base = (target->out.size() + 1) / 2 * 2;
    TiffExif parts = exifForTiff(exif, TIFFIsBigEndian(tif), base);
    for (const TiffEntry& e : parts.text)
        if (!e.value.empty() && e.value.back() == 0) // the string with its terminator
            TIFFSetField(tif, e.tag, reinterpret_cast<const char*>(e.value.data()));
    if (parts.bytes.empty())
        return true;
    static constexpr std::uint8_t kPad[1] = {0};
    if (base > target->out.size() && !target->out.writeAt(target->out.size(), kPad))
        return false;
    if (!target->out.writeAt(base, parts.bytes))
        return false;
    if (parts.exifAt)
        TIFFSetField(tif, TIFFTAG_EXIFIFD, std::uint64_t(parts.exifAt));
    if (parts.gpsAt)
        TIFFSetField(tif, TIFFTAG_GPSIFD, std::uint64_t(parts.gpsAt));
    return true;
}

namespace {

// Sets the tags of one page and writes its strips, leaving the directory to be written.
bool writePageData(TIFF* t, const Image& img) {
    const bool bilevel =
        img.bilevel && img.channels == 1 && img.bitDepth == 8 && onlyBlackAndWhite(img);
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

    // Strips of about 256 KB: large enough for good compression, small enough to stay cheap.
    const std::size_t lineBytes = bilevel ? (std::size_t(img.width) + 7) / 8 : img.rowBytes();
    const std::uint32_t rowsPerStrip = std::uint32_t(std::clamp<std::size_t>(
        (std::size_t(256) << 10) / std::max<std::size_t>(lineBytes, 1), 1, img.height));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (!writeTiffMetadata(t, img))
        return false;

    // libtiff applies the predictor in place, so each strip is copied out of the image first.
    std::vector<std::uint8_t> strip(lineBytes * rowsPerStrip);
    const std::uint32_t strips = (img.height + rowsPerStrip - 1) / rowsPerStrip;
    for (std::uint32_t s = 0; s < strips; ++s) {
        pollStop();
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
    return true;
}

bool acceptable(const Image& img) {
    return img.width > 0 && img.height > 0 && img.channels >= 1 && img.channels <= 4 &&
           (img.bitDepth == 8 || img.bitDepth == 16) &&
           img.pixels.size() == img.rowBytes() * img.height;
}

} // namespace

struct TiffWriter::State {
    explicit State(Sink& out) : target{out} {}
    SinkTarget target;
    TiffOptions opts;
    TiffHandle tif;
};

TiffWriter::TiffWriter(Sink& out, bool bigTiff) : state_(std::make_unique<State>(out)) {
    state_->opts = quietTiffOptions();
    if (!state_->opts)
        return;
    state_->tif.reset(TIFFClientOpenExt("output", bigTiff ? "w8" : "w", &state_->target, sinkRead,
                                        sinkWrite, sinkSeek, sinkClose, sinkSize, noMap, noUnmap,
                                        state_->opts.get()));
}

TiffWriter::~TiffWriter() = default;

bool TiffWriter::writePage(const Image& img, std::uint32_t page, std::uint32_t pages) {
    TIFF* t = state_->tif.get();
    if (!t || !acceptable(img))
        return false;
    if (pages > 1) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, std::uint16_t(std::min<std::uint32_t>(page, 65535)),
                     std::uint16_t(std::min<std::uint32_t>(pages, 65535)));
    }
    return writePageData(t, img) && TIFFWriteDirectory(t) && !state_->target.out.failed();
}

bool TiffWriter::finish() {
    if (!state_->tif)
        return false;
    Sink& out = state_->target.out;
    state_->tif.reset();
    return !out.failed() && out.flush();
}

bool writeTiff(const Image& img, Sink& out) {
    if (!acceptable(img))
        return false;
    // Files beyond 4 GB need BigTIFF ("w8"); everything else stays classic TIFF, which every
    // reader understands.
    TiffWriter writer(out, img.pixels.size() > (std::uint64_t(3) << 30));
    return writer.writePage(img, 0, 1) && writer.finish();
}

} // namespace engine
