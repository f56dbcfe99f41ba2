// TIFF reader on libtiff, one page at a time (tiffpages.h). The common layouts (1-16 bit gray, RGB,
// palette and CMYK, with or without alpha, strips or tiles, contiguous or planar) are read directly
// so that 16-bit samples survive; anything else (YCbCr, CIELab, LogLuv, old-style JPEG, ...) goes
// through libtiff's RGBA interface at 8 bits.
#include "buffers.h"
#include "colour.h"
#include "metadata.h"
#include "orientation.h"
#include "readers.h"
#include "source.h"
#include "stop.h"
#include "tiffhandles.h"
#include "tiffpages.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <tiffio.h>

namespace engine {

namespace {

struct MemSource {
    std::span<const std::uint8_t> data;
    std::uint64_t pos = 0;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<MemSource*>(h);
    if (size < 0 || m->pos >= m->data.size())
        return 0;
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(size), m->data.size() - m->pos);
    std::memcpy(buf, m->data.data() + m->pos, n);
    m->pos += n;
    return tmsize_t(n);
}
tmsize_t memWrite(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemSource*>(h);
    std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->data.size();
    m->pos = base + off;
    return m->pos;
}
int memClose(thandle_t) {
    return 0;
}
toff_t memSize(thandle_t h) {
    return static_cast<MemSource*>(h)->data.size();
}
int memMap(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<MemSource*>(h);
    *base = const_cast<std::uint8_t*>(m->data.data());
    *size = m->data.size();
    return 1;
}
void memUnmap(thandle_t, void*, toff_t) {}

// What the first directory says about its pixels.
struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    int colours = 1;         // 1 gray or palette, 3 RGB, 4 CMYK
    int alphaIndex = -1;     // sample index of the alpha channel, -1 when none
    bool associated = false; // the colour samples are premultiplied by alpha
    std::size_t scanline = 0;
};

// Copies `count` bits from the start of `src` to `dst` from bit `at` on (bits counted from the
// most significant bit of each byte, as TIFF packs them), leaving the other bits of `dst` alone.
void copyBits(const std::uint8_t* src, std::size_t count, std::uint8_t* dst, std::size_t at) {
    if (at % 8 == 0) {
        std::memcpy(dst + at / 8, src, count / 8);
        if (count % 8 != 0) {
            const std::uint8_t keep = std::uint8_t(0xFF >> (count % 8));
            std::uint8_t& d = dst[at / 8 + count / 8];
            d = std::uint8_t((d & keep) | (src[count / 8] & ~keep));
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i, ++at) {
        const bool bit = (src[i / 8] >> (7 - i % 8)) & 1;
        const std::uint8_t mask = std::uint8_t(0x80 >> (at % 8));
        dst[at / 8] = bit ? std::uint8_t(dst[at / 8] | mask) : std::uint8_t(dst[at / 8] & ~mask);
    }
}

// Strips up to this size are decoded whole; larger ones row by row.
constexpr std::uint64_t kStripInOnePiece = std::uint64_t(16) << 20;

// Lets go of the source pages of strip or tile `index` once it is decoded (see ReadPages).
void releaseStrile(TIFF* tif, std::uint32_t index) {
    const auto* m = static_cast<const MemSource*>(TIFFClientdata(tif));
    const std::uint64_t offset = TIFFGetStrileOffset(tif, index);
    const std::uint64_t count = TIFFGetStrileByteCount(tif, index);
    if (offset < m->data.size() && count <= m->data.size() - offset)
        releaseMappedPages(m->data.data() + offset, m->data.data() + offset + count);
}

// A buffer of `size` zero bytes, cleared in one pass rather than element by element.
Bytes cleared(std::size_t size) {
    Bytes b(size);
    std::memset(b.data(), 0, size);
    return b;
}

std::uint64_t roundUp16(std::uint64_t v) {
    return (v + 15) / 16 * 16;
}

// Delivers every row of the image, top to bottom in storage order, as a contiguous scanline
// of `spp` samples a pixel. Returns Corrupt on a decoding error or a damaged layout, TooLarge
// when one strip or band of rows alone would exceed the buffer limit.
//
// Every buffer is bounded by what the picture can need: a strip holds at most its rows, a tile
// may exceed the picture only as far as tiles are rounded up (to multiples of 16, or a small
// fixed size some writers use for every picture). A larger tile is a damaged file.
DecodeStatus forEachRow(TIFF* tif, const Layout& l,
                        const std::function<void(std::uint32_t, const std::uint8_t*)>& use) {
    const std::size_t line = l.scanline;
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.spp > 1;
    const std::size_t bytesPerSample = l.bps / 8; // separate planes are 8 or 16 bit only
    // A directory with fewer strip or tile offsets than the picture needs is damaged: libtiff
    // fills the missing ones with 0, which would read the file's header as pixels, and a few
    // hundred bytes would make a picture of hundreds of millions of blank pixels.
    const std::uint32_t striles =
        TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < striles; ++i)
        if (TIFFGetStrileOffset(tif, i) < 8)
            return DecodeStatus::Corrupt;
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0)
            return DecodeStatus::Corrupt;
        const tmsize_t tileSize = TIFFTileSize(tif);
        if (tileSize <= 0)
            return DecodeStatus::Corrupt;
        constexpr std::uint64_t kFixedTileAllowance = std::uint64_t(4) << 20;
        const std::uint64_t tileSamples = separate ? 1 : l.spp;
        const std::uint64_t usefulWidth = std::min<std::uint64_t>(tw, roundUp16(l.width));
        const std::uint64_t usefulRows = std::min<std::uint64_t>(th, roundUp16(l.height));
        const std::uint64_t useful =
            (usefulWidth * tileSamples * l.bps + 7) / 8 * usefulRows *
            (l.photometric == PHOTOMETRIC_YCBCR ? 2 : 1); // chroma subsampling padding
        if (std::uint64_t(tileSize) > std::max(useful, kFixedTileAllowance))
            return DecodeStatus::Corrupt;
        const std::uint32_t bandRows = std::min(th, l.height);
        if (std::uint64_t(tileSize) > kMaxBufferBytes ||
            std::uint64_t(line) * bandRows > kMaxBufferBytes)
            return DecodeStatus::TooLarge;
        // Working buffers start cleared (cleared()): a codec that stops short of a strip or
        // tile without reporting an error must not let the bytes of an earlier picture into
        // this one.
        Bytes tile = cleared(static_cast<std::size_t>(tileSize));
        Bytes band = cleared(line * bandRows);
        const int planes = separate ? l.spp : 1;
        const std::size_t tileRow =
            separate ? std::size_t(tw) * bytesPerSample : std::size_t(TIFFTileRowSize(tif));
        for (std::uint32_t ty = 0; ty < l.height; ty += th) {
            pollStop();
            const std::uint32_t rows = std::min(th, l.height - ty);
            for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
                const std::uint32_t cols = std::min(tw, l.width - tx);
                for (int p = 0; p < planes; ++p) {
                    const std::uint32_t index = TIFFComputeTile(tif, tx, ty, 0, std::uint16_t(p));
                    if (TIFFReadEncodedTile(tif, index, tile.data(), tileSize) < 0)
                        return DecodeStatus::Corrupt;
                    for (std::uint32_t r = 0; r < rows; ++r) {
                        const std::uint8_t* s = tile.data() + r * tileRow;
                        std::uint8_t* d = band.data() + r * line;
                        if (!separate) {
                            // Samples of fewer than 8 bits need not start on a byte boundary
                            // in the row when the tile width times the bits a pixel is not a
                            // multiple of 8.
                            copyBits(s, std::size_t(cols) * l.spp * l.bps, d,
                                     std::size_t(tx) * l.spp * l.bps);
                        } else {
                            for (std::uint32_t x = 0; x < cols; ++x)
                                std::memcpy(d + ((tx + x) * l.spp + p) * bytesPerSample,
                                            s + x * bytesPerSample, bytesPerSample);
                        }
                    }
                }
            }
            for (std::uint32_t r = 0; r < rows; ++r)
                use(ty + r, band.data() + r * line);
        }
        return DecodeStatus::Ok;
    }
    std::uint32_t rps = 0;
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps) || rps == 0 || rps > l.height)
        rps = l.height;
    // libtiff computes the strip size from the rows a strip holds, so it never exceeds the
    // rows of the picture; one strip may still be more than the buffer limit allows.
    const tmsize_t stripSize = TIFFStripSize(tif);
    if (stripSize <= 0)
        return DecodeStatus::Corrupt;
    if (!separate && std::uint64_t(stripSize) > kStripInOnePiece &&
        l.photometric != PHOTOMETRIC_YCBCR) {
        // A large strip is decoded one row at a time: its rows may hold many more samples than
        // the picture keeps, and even a strip of the picture's own size would double what
        // reading it costs.
        Bytes row = cleared(line);
        for (std::uint32_t y = 0; y < l.height; ++y) {
            pollStop();
            if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
                return DecodeStatus::Corrupt;
            use(y, row.data());
        }
        return DecodeStatus::Ok;
    }
    if (std::uint64_t(stripSize) > kMaxBufferBytes || std::uint64_t(line) * rps > kMaxBufferBytes)
        return DecodeStatus::TooLarge;
    Bytes strip = cleared(static_cast<std::size_t>(stripSize));
    const std::uint32_t stripsPerPlane = (l.height + rps - 1) / rps;
    if (!separate) {
        for (std::uint32_t s = 0; s < stripsPerPlane; ++s) {
            pollStop();
            const std::uint32_t y0 = s * rps;
            const std::uint32_t rows = std::min(rps, l.height - y0);
            const tmsize_t got = TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(rows * line));
            if (got < tmsize_t(rows * line))
                return DecodeStatus::Corrupt;
            releaseStrile(tif, s);
            for (std::uint32_t r = 0; r < rows; ++r)
                use(y0 + r, strip.data() + r * line);
        }
        return DecodeStatus::Ok;
    }
    Bytes band = cleared(line * rps);
    const std::size_t planeLine = std::size_t(l.width) * bytesPerSample;
    for (std::uint32_t s = 0; s < stripsPerPlane; ++s) {
        pollStop();
        const std::uint32_t y0 = s * rps;
        const std::uint32_t rows = std::min(rps, l.height - y0);
        for (std::uint16_t p = 0; p < l.spp; ++p) {
            const tmsize_t want = tmsize_t(rows * planeLine);
            if (TIFFReadEncodedStrip(tif, p * stripsPerPlane + s, strip.data(), want) < want)
                return DecodeStatus::Corrupt;
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t* src = strip.data() + r * planeLine;
                std::uint8_t* d = band.data() + r * line + p * bytesPerSample;
                for (std::uint32_t x = 0; x < l.width; ++x)
                    std::memcpy(d + std::size_t(x) * l.spp * bytesPerSample,
                                src + x * bytesPerSample, bytesPerSample);
            }
        }
        for (std::uint32_t r = 0; r < rows; ++r)
            use(y0 + r, band.data() + r * line);
    }
    return DecodeStatus::Ok;
}

// A sample of a depth that does not divide a byte (12-bit scans, and the rarer 3, 5, 6, 7, 9-15),
// packed most significant bit first across byte boundaries: only the bytes it covers are read.
[[gnu::noinline]] unsigned packedSample(const std::uint8_t* line, std::size_t index, int bps) {
    const std::size_t bit = index * std::size_t(bps);
    const unsigned end = unsigned(bit % 8) + unsigned(bps);
    const unsigned bytes = (end + 7) / 8;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v = v << 8 | line[bit / 8 + i];
    return (v >> (bytes * 8 - end)) & ((1u << bps) - 1);
}

// Sample i of pixel x of a contiguous scanline, as an unsigned value of `bps` bits.
inline unsigned sampleAt(const std::uint8_t* line, std::size_t index, int bps) {
    switch (bps) {
    case 8:
        return line[index];
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, line + index * 2, 2);
        return v;
    }
    case 1:
    case 2:
    case 4: {
        const std::size_t bit = index * bps;
        const unsigned byte = line[bit / 8];
        const unsigned shift = 8 - bps - unsigned(bit % 8);
        return (byte >> shift) & ((1u << bps) - 1);
    }
    default:
        return packedSample(line, index, bps);
    }
}

DecodeStatus readDirect(TIFF* tif, const Layout& l, Image& out) {
    const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    bool eightBitMap = false;
    const unsigned entries = 1u << l.bps;
    if (palette) {
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
            return DecodeStatus::Corrupt;
        // Some writers store 8-bit values in the 16-bit colour map.
        eightBitMap = true;
        for (unsigned i = 0; i < entries; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
                eightBitMap = false;
    }
    out.width = l.width;
    out.height = l.height;
    // Depths between 9 and 16 bits (12-bit scans and camera files) are kept as 16.
    out.bitDepth = l.bps > 8 && !palette ? 16 : 8;
    const int colourOut = l.colours == 1 && !palette ? 1 : 3;
    out.channels = colourOut + (l.alphaIndex >= 0 ? 1 : 0);
    out.bilevel = l.bps == 1 && colourOut == 1 && l.alphaIndex < 0;
    out.pixels = takeBuffer(out.rowBytes() * out.height);

    // CMYK through the file's profile when it has a usable one, without alpha; otherwise the
    // plain complement of the inks.
    std::unique_ptr<CmykToSrgb> cmykProfile;
    if (l.colours == 4 && l.spp == 4 && !out.icc.empty()) {
        cmykProfile = std::make_unique<CmykToSrgb>(out.icc, false, l.bps);
        if (!*cmykProfile)
            cmykProfile.reset();
    }
    if (l.colours == 4)
        out.icc.clear();

    const unsigned inMax = (1u << l.bps) - 1;
    const unsigned outMax = out.bitDepth == 16 ? 65535 : 255;
    const bool invert = l.photometric == PHOTOMETRIC_MINISWHITE;
    const unsigned signFlip = l.sampleFormat == SAMPLEFORMAT_INT ? 1u << (l.bps - 1) : 0;
    auto scale = [&](unsigned v) -> unsigned {
        v ^= signFlip;
        return inMax == outMax ? v : (v * outMax + inMax / 2) / inMax;
    };
    const std::size_t spp = l.spp;
    auto convert = [&](std::uint32_t y, const std::uint8_t* line) {
        std::uint8_t* d8 = out.row(y);
        if (cmykProfile) {
            cmykProfile->convert(line, d8, l.width);
            return;
        }
        auto* d16 = reinterpret_cast<std::uint16_t*>(d8);
        auto put = [&](std::size_t i, unsigned v) {
            if (out.bitDepth == 16)
                d16[i] = std::uint16_t(v);
            else
                d8[i] = std::uint8_t(v);
        };
        for (std::uint32_t x = 0; x < l.width; ++x) {
            const std::size_t base = x * spp;
            const std::size_t o = std::size_t(x) * out.channels;
            unsigned c[3];
            if (palette) {
                const unsigned i = sampleAt(line, base, l.bps);
                const unsigned idx = std::min(i, entries - 1);
                c[0] = eightBitMap ? red[idx] : red[idx] >> 8;
                c[1] = eightBitMap ? green[idx] : green[idx] >> 8;
                c[2] = eightBitMap ? blue[idx] : blue[idx] >> 8;
            } else if (l.colours == 4) {
                const unsigned k = outMax - scale(sampleAt(line, base + 3, l.bps));
                for (int j = 0; j < 3; ++j) {
                    const unsigned ink = outMax - scale(sampleAt(line, base + j, l.bps));
                    c[j] = (ink * k + outMax / 2) / outMax;
                }
            } else {
                for (int j = 0; j < l.colours; ++j) {
                    const unsigned v = scale(sampleAt(line, base + j, l.bps));
                    c[j] = invert ? outMax - v : v;
                }
            }
            if (l.alphaIndex >= 0) {
                const unsigned a = scale(sampleAt(line, base + l.alphaIndex, l.bps));
                if (l.associated) {
                    for (int j = 0; j < colourOut; ++j)
                        c[j] = a == 0 ? 0 : std::min(outMax, (c[j] * outMax + a / 2) / a);
                }
                put(o + colourOut, a);
            }
            for (int j = 0; j < colourOut; ++j)
                put(o + j, c[j]);
        }
    };
    if (DecodeStatus status = forEachRow(tif, l, convert); status != DecodeStatus::Ok) {
        out = Image{};
        return status;
    }
    return DecodeStatus::Ok;
}

DecodeStatus readThroughRgba(TIFF* tif, const Layout& l, Image& out) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return DecodeStatus::Unsupported;
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif, 1, message))
        return DecodeStatus::Corrupt;
    // Rows in storage order; the orientation is applied afterwards like for every reader.
    img.req_orientation = ORIENTATION_TOPLEFT;
    img.orientation = ORIENTATION_TOPLEFT;
    const std::size_t count = std::size_t(l.width) * l.height;
    Bytes raster;
    int ok = 0;
    try {
        raster.resize(count * sizeof(std::uint32_t)); // new[]'s alignment suits 32-bit words
        // In bands of whole strips or tile rows (at least 256 rows where they are smaller), so
        // that the stop flag is seen between them and no strip is decoded twice.
        std::uint32_t unit = 0;
        if (TIFFIsTiled(tif))
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
        else
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
        if (unit == 0 || unit > l.height)
            unit = l.height;
        const std::uint32_t band = std::max(unit, 256 / unit * unit);
        auto* words = reinterpret_cast<std::uint32_t*>(raster.data());
        ok = 1;
        for (std::uint32_t y = 0; y < l.height && ok; y += band) {
            pollStop();
            img.row_offset = int(y);
            img.col_offset = 0;
            ok = TIFFRGBAImageGet(&img, words + std::size_t(y) * l.width, l.width,
                                  std::min(band, l.height - y));
        }
    } catch (...) {
        TIFFRGBAImageEnd(&img);
        throw;
    }
    const bool alpha = img.alpha != 0;
    TIFFRGBAImageEnd(&img);
    if (!ok)
        return DecodeStatus::Corrupt;
    const bool gray =
        l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    out.width = l.width;
    out.height = l.height;
    out.bitDepth = 8;
    out.channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    out.bilevel = gray && !alpha && l.bps == 1;
    out.pixels = takeBuffer(out.rowBytes() * out.height);
    std::uint8_t* d = out.pixels.data();
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(raster.data());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t px = pixels[i];
        unsigned r = TIFFGetR(px), g = TIFFGetG(px), b = TIFFGetB(px);
        const unsigned a = TIFFGetA(px);
        if (alpha) { // the RGBA interface always hands out premultiplied colour
            r = a == 0 ? 0 : std::min(255u, (r * 255 + a / 2) / a);
            g = a == 0 ? 0 : std::min(255u, (g * 255 + a / 2) / a);
            b = a == 0 ? 0 : std::min(255u, (b * 255 + a / 2) / a);
        }
        if (gray) {
            *d++ = std::uint8_t(r);
        } else {
            *d++ = std::uint8_t(r);
            *d++ = std::uint8_t(g);
            *d++ = std::uint8_t(b);
        }
        if (alpha)
            *d++ = std::uint8_t(a);
    }
    return DecodeStatus::Ok;
}

// CIE L*a*b* of 8 or 16 bits a sample, with an optional alpha: the layout, or false when this
// directory is not such a picture.
bool labLayout(TIFF* tif, Layout& l) {
    if ((l.photometric != PHOTOMETRIC_CIELAB && l.photometric != PHOTOMETRIC_ICCLAB) ||
        (l.bps != 8 && l.bps != 16) || l.spp < 3 || l.spp > 4)
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    if (l.sampleFormat != SAMPLEFORMAT_UINT && l.sampleFormat != SAMPLEFORMAT_VOID &&
        l.sampleFormat != SAMPLEFORMAT_INT)
        return false;
    l.colours = 3;
    l.alphaIndex = l.spp == 4 ? 3 : -1;
    l.scanline = std::size_t(l.width) * l.spp * (l.bps / 8);
    return l.planar != PLANARCONFIG_CONTIG || tmsize_t(l.scanline) == TIFFScanlineSize(tif);
}

// L*a*b* through lcms2 into sRGB at the picture's depth. CIELab stores a* and b* as signed
// numbers, ICCLab with an offset of 128; L* spans the samples' whole range.
DecodeStatus readLab(TIFF* tif, const Layout& l, Image& out) {
    const LabToSrgb transform(l.bps);
    if (!transform)
        return DecodeStatus::Unsupported;
    out.width = l.width;
    out.height = l.height;
    out.bitDepth = l.bps;
    out.channels = l.alphaIndex >= 0 ? 4 : 3;
    out.icc.clear(); // the pixels are sRGB now
    out.pixels = takeBuffer(out.rowBytes() * out.height);
    std::vector<double> lab(std::size_t(l.width) * 3);
    std::vector<std::uint8_t> rgb(std::size_t(l.width) * 3 * (l.bps / 8));
    const bool signedAb = l.photometric == PHOTOMETRIC_CIELAB;
    const std::size_t spp = l.spp;
    auto convert = [&](std::uint32_t y, const std::uint8_t* line) {
        for (std::uint32_t x = 0; x < l.width; ++x) {
            double* p = lab.data() + std::size_t(x) * 3;
            if (l.bps == 8) {
                const std::uint8_t* s = line + x * spp;
                p[0] = s[0] * 100.0 / 255.0;
                p[1] = signedAb ? double(std::int8_t(s[1])) : s[1] - 128.0;
                p[2] = signedAb ? double(std::int8_t(s[2])) : s[2] - 128.0;
            } else {
                std::uint16_t s[3];
                std::memcpy(s, line + x * spp * 2, sizeof s);
                p[0] = s[0] * 100.0 / 65535.0;
                p[1] = signedAb ? std::int16_t(s[1]) / 256.0 : s[1] / 256.0 - 128.0;
                p[2] = signedAb ? std::int16_t(s[2]) / 256.0 : s[2] / 256.0 - 128.0;
            }
        }
        std::uint8_t* d = out.row(y);
        if (l.alphaIndex < 0) {
            transform.convert(lab.data(), d, l.width);
            return;
        }
        transform.convert(lab.data(), rgb.data(), l.width);
        const std::size_t b = l.bps / 8;
        for (std::uint32_t x = 0; x < l.width; ++x) {
            std::memcpy(d + std::size_t(x) * 4 * b, rgb.data() + std::size_t(x) * 3 * b, 3 * b);
            std::memcpy(d + (std::size_t(x) * 4 + 3) * b, line + (x * spp + 3) * b, b);
        }
    };
    if (DecodeStatus status = forEachRow(tif, l, convert); status != DecodeStatus::Ok) {
        out = Image{};
        return status;
    }
    return DecodeStatus::Ok;
}

// The sRGB encoding of a linear value, clipped to 0-1, in 16 bits.
std::uint16_t srgb16(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
    return std::uint16_t(std::lround(e * 65535.0f));
}

// SGI LogLuv (colour) or LogL (luminance only): libtiff hands out CIE XYZ (or Y) as floats,
// which become sRGB or gray of 16 bits; libtiff's own 8-bit reading would drop the depth.
// The colour is taken as libtiff takes it, with ITU-R BT.709 primaries and an equal-energy
// white; values beyond white are clipped.
bool logLuvLayout(TIFF* tif, Layout& l) {
    if ((l.photometric != PHOTOMETRIC_LOGLUV && l.photometric != PHOTOMETRIC_LOGL) ||
        (l.compression != COMPRESSION_SGILOG && l.compression != COMPRESSION_SGILOG24))
        return false;
    if (!TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    l.colours = l.photometric == PHOTOMETRIC_LOGL ? 1 : 3;
    if (l.bps != 32 || l.spp != l.colours || l.planar != PLANARCONFIG_CONTIG)
        return false;
    l.scanline = std::size_t(l.width) * l.spp * 4;
    return tmsize_t(l.scanline) == TIFFScanlineSize(tif);
}

DecodeStatus readLogLuv(TIFF* tif, const Layout& l, Image& out) {
    out.width = l.width;
    out.height = l.height;
    out.bitDepth = 16;
    out.channels = l.colours;
    out.pixels = takeBuffer(out.rowBytes() * out.height);
    auto convert = [&](std::uint32_t y, const std::uint8_t* line) {
        auto* d = reinterpret_cast<std::uint16_t*>(out.row(y));
        for (std::uint32_t x = 0; x < l.width; ++x) {
            float s[3];
            std::memcpy(s, line + std::size_t(x) * l.colours * 4, std::size_t(l.colours) * 4);
            if (l.colours == 1) {
                d[x] = srgb16(s[0]);
                continue;
            }
            d[x * 3] = srgb16(2.690f * s[0] - 1.276f * s[1] - 0.414f * s[2]);
            d[x * 3 + 1] = srgb16(-1.022f * s[0] + 1.978f * s[1] + 0.044f * s[2]);
            d[x * 3 + 2] = srgb16(0.061f * s[0] - 0.224f * s[1] + 1.163f * s[2]);
        }
    };
    if (DecodeStatus status = forEachRow(tif, l, convert); status != DecodeStatus::Ok) {
        out = Image{};
        return status;
    }
    return DecodeStatus::Ok;
}

// Fills in the layout; returns false when the direct reader cannot take this directory.
bool directLayout(TIFF* tif, Layout& l) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    if (l.sampleFormat != SAMPLEFORMAT_UINT && l.sampleFormat != SAMPLEFORMAT_VOID &&
        !(l.sampleFormat == SAMPLEFORMAT_INT && (l.bps == 8 || l.bps == 16)))
        return false;
    if (l.bps < 1 || l.bps > 16)
        return false;
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        l.colours = 1;
        break;
    case PHOTOMETRIC_PALETTE:
        if (l.bps > 8)
            return false;
        l.colours = 1;
        break;
    case PHOTOMETRIC_RGB:
        l.colours = 3;
        break;
    case PHOTOMETRIC_YCBCR:
        // JPEG-compressed YCbCr: libjpeg converts to RGB for us.
        if (l.compression != COMPRESSION_JPEG || l.bps != 8)
            return false;
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        l.colours = 3;
        break;
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
        if (inkSet != INKSET_CMYK || l.bps < 8)
            return false;
        l.colours = 4;
        break;
    }
    default:
        return false;
    }
    if (l.spp < l.colours)
        return false;
    if (l.planar == PLANARCONFIG_SEPARATE && l.spp > 1 && l.bps != 8 && l.bps != 16)
        return false;
    if (l.spp > l.colours) {
        std::uint16_t count = 0;
        std::uint16_t* types = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types) && count > 0) {
            if (types[0] == EXTRASAMPLE_ASSOCALPHA || types[0] == EXTRASAMPLE_UNASSALPHA) {
                l.alphaIndex = l.colours;
                l.associated = types[0] == EXTRASAMPLE_ASSOCALPHA;
            }
        } else if (l.colours != 4 && l.spp == l.colours + 1) {
            // Without an ExtraSamples tag the one extra sample of gray or RGB is taken as alpha.
            l.alphaIndex = l.colours;
        }
    }
    if (l.photometric == PHOTOMETRIC_YCBCR)
        l.scanline = std::size_t(l.width) * l.spp;
    else
        l.scanline = (std::size_t(l.width) * l.spp * l.bps + 7) / 8;
    const tmsize_t libtiffLine = TIFFScanlineSize(tif);
    if (l.planar == PLANARCONFIG_CONTIG && tmsize_t(l.scanline) != libtiffLine)
        return false;
    return true;
}

} // namespace

void readTiffMetadata(TIFF* tif, Image& out) {
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y))
        out.resolution = resolutionIn(x, y, unit);
    // The blocks are taken from the file's bytes as they are stored, not through libtiff's
    // reading of them: it would swap IPTC bytes stored as LONG in a big-endian file.
    const auto* m = static_cast<const MemSource*>(TIFFClientdata(tif));
    const std::uint64_t ifd = TIFFCurrentDirOffset(tif);
    Metadata& meta = out.metadata;
    meta.exif = exifFromTiff(m->data, ifd);
    meta.xmp = tiffTagBytes(m->data, ifd, TIFFTAG_XMLPACKET);
    meta.iptc = tiffTagBytes(m->data, ifd, TIFFTAG_RICHTIFFIPTC);
    if (!out.resolution.known())
        out.resolution = photoshopResolution(tiffTagBytes(m->data, ifd, TIFFTAG_PHOTOSHOP));
}

namespace {

// Opens `data` for reading with libtiff; `src` must outlive the handle.
TiffHandle openTiff(MemSource& src, DecodeStatus& status) {
    TiffOptions opts = quietTiffOptions();
    if (!opts) {
        status = DecodeStatus::OutOfMemory;
        return nullptr;
    }
    // No single buffer (a strip, a tile, a tag array) may exceed what a 16384 x 16384 RGBA
    // picture needs; a header that asks for more is damaged or hostile.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), tmsize_t(2) << 30);
    // "O": a directory's strip or tile tables are read on demand, only the entries used, so
    // walking past directories that are not read (previews, masks, later pages of a one-page
    // target) does not load their tables, however large they declare them.
    TiffHandle tif(TIFFClientOpenExt("image", "rO", &src, memRead, memWrite, memSeek, memClose,
                                     memSize, memMap, memUnmap, opts.get()));
    status = tif ? DecodeStatus::Ok : DecodeStatus::Corrupt;
    return tif;
}

// Decodes the directory libtiff has current into `out`, upright.
DecodeStatus readDirectory(TIFF* t, Image& out) {
    Layout l;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height))
        return DecodeStatus::Corrupt;
    if (!sizeWithinLimit(l.width, l.height))
        return l.width == 0 || l.height == 0 ? DecodeStatus::Corrupt : DecodeStatus::TooLarge;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l.compression);
    if (l.spp == 0 || l.spp > 32)
        return DecodeStatus::Corrupt;
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    std::uint16_t orientation = 0; // none stated
    if (!TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation))
        orientation = 0;

    std::uint32_t iccLength = 0;
    void* icc = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0) {
        const auto* p = static_cast<const std::uint8_t*>(icc);
        out.icc.assign(p, p + iccLength);
    }
    DecodeStatus status = labLayout(t, l)      ? readLab(t, l, out)
                          : logLuvLayout(t, l) ? readLogLuv(t, l, out)
                          : directLayout(t, l) ? readDirect(t, l, out)
                                               : readThroughRgba(t, l, out);
    if (status != DecodeStatus::Ok) {
        out = Image{};
        return status;
    }
    readTiffMetadata(t, out);
    // The file's own field; without one, what its XMP states.
    applyOrientation(out, orientation != 0 ? orientation : xmpOrientation(out.metadata.xmp));
    return DecodeStatus::Ok;
}

// A later directory that is a smaller copy of another (a preview) or a mask belongs to a page
// already counted and is no page of its own.
bool isPage(TIFF* t) {
    std::uint32_t subfileType = 0;
    if (!TIFFGetField(t, TIFFTAG_SUBFILETYPE, &subfileType))
        return true;
    return (subfileType & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) == 0;
}

// What a page's pixels take decoded, by its header: 8 bytes a pixel for deep samples, 4
// otherwise (as pictures are admitted); 0 beyond the size limit, which fails when it is read.
std::uint64_t pageBytes(TIFF* t) {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bps = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    if (width == 0 || height == 0 || !sizeWithinLimit(width, height))
        return 0;
    return std::uint64_t(width) * height * (bps > 8 ? 8 : 4);
}

// What libtiff reads of a directory when it loads it: the values of its entries that do not
// fit in the entry, the strip and tile tables left out (they are read on demand). Found from
// the file's bytes at `ifd`; `next` receives the offset of the next directory (0 at the end
// or when the directory runs past the data).
std::uint64_t directoryValueBytes(std::span<const std::uint8_t> data, bool bigTiff, bool bigEndian,
                                  std::uint64_t ifd, std::uint64_t& next) {
    next = 0;
    const auto read = [&](std::uint64_t at, unsigned size) -> std::uint64_t {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v |= std::uint64_t(data[at + i]) << 8 * (bigEndian ? size - 1 - i : i);
        return v;
    };
    const unsigned countSize = bigTiff ? 8 : 2, entrySize = bigTiff ? 20 : 12;
    const unsigned offsetSize = bigTiff ? 8 : 4;
    if (ifd > data.size() || data.size() - ifd < countSize)
        return 0;
    const std::uint64_t entries = read(ifd, countSize);
    if (entries > (data.size() - ifd - countSize) / entrySize)
        return 0;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t e = ifd + countSize + i * entrySize;
        const auto tag = std::uint16_t(read(e, 2));
        if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS ||
            tag == TIFFTAG_TILEOFFSETS || tag == TIFFTAG_TILEBYTECOUNTS)
            continue;
        static constexpr unsigned kTypeSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4,
                                                  8, 4, 8, 4, 0, 0, 8, 8, 8};
        const std::uint64_t type = read(e + 2, 2);
        const std::uint64_t count = read(e + 4, bigTiff ? 8 : 4);
        const unsigned unit = type < std::size(kTypeSizes) ? kTypeSizes[type] : 0;
        if (unit != 0 && count > offsetSize / unit)
            total += std::min<std::uint64_t>(count, data.size()) * unit;
    }
    const std::uint64_t link = ifd + countSize + entries * entrySize;
    if (data.size() - link >= offsetSize)
        next = read(link, offsetSize);
    return total;
}

std::uint64_t pagePixels(TIFF* t) {
    std::uint32_t width = 0, height = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    return std::uint64_t(width) * height;
}

} // namespace

DecodeStatus readTiff(std::span<const std::uint8_t> data, Image& out) {
    MemSource src{data, 0};
    DecodeStatus status;
    TiffHandle tif = openTiff(src, status);
    return tif ? readDirectory(tif.get(), out) : status;
}

struct TiffPages::State {
    MemSource src;
    TiffHandle tif;
};

TiffPages::TiffPages() = default;
TiffPages::~TiffPages() = default;

DecodeStatus TiffPages::open(std::span<const std::uint8_t> data) {
    state_ = std::make_unique<State>();
    state_->src = MemSource{data, 0};
    DecodeStatus status;
    state_->tif = openTiff(state_->src, status);
    if (!state_->tif)
        return status;
    TIFF* t = state_->tif.get();
    directories_ = {0};
    largest_ = total_ = pageBytes(t);
    pixels_ = pagePixels(t);
    // The chain of directories, each read once. libtiff stops at a directory met before (a
    // loop); a chain that cannot be followed to its end is reported, not guessed at. The
    // values libtiff loads with the directories are bounded together by what the file can
    // hold: directories that all point at one large block (an XMP packet, a profile) would
    // each load it again. Past the bound the chain counts as broken off there.
    const bool big = TIFFIsBigTIFF(t) != 0, bigEndian = TIFFIsBigEndian(t) != 0;
    const std::uint64_t valueBound =
        std::max<std::uint64_t>(kMinDirectoryValueBytes, data.size() * kDirectoryValueRatio);
    std::uint64_t next = 0;
    std::uint64_t values = directoryValueBytes(data, big, bigEndian, TIFFCurrentDirOffset(t), next);
    for (tdir_t dir = 1; !TIFFLastDirectory(t); ++dir) {
        pollStop();
        if (dir == kMaxTiffDirectories)
            return DecodeStatus::TooManyPages;
        values += directoryValueBytes(data, big, bigEndian, next, next);
        if (values > valueBound) {
            damaged_ = true;
            break;
        }
        if (!TIFFReadDirectory(t)) {
            damaged_ = true;
            break;
        }
        if (!isPage(t))
            continue;
        if (directories_.size() == kMaxTiffPages)
            return DecodeStatus::TooManyPages;
        directories_.push_back(dir);
        const std::uint64_t bytes = pageBytes(t);
        largest_ = std::max(largest_, bytes);
        total_ += bytes;
        pixels_ += pagePixels(t);
    }
    return DecodeStatus::Ok;
}

DecodeStatus TiffPages::read(std::uint32_t page, Image& out) {
    out = Image{};
    if (!state_ || !state_->tif || page >= directories_.size())
        return DecodeStatus::Corrupt;
    TIFF* t = state_->tif.get();
    if (TIFFCurrentDirectory(t) != directories_[page] && !TIFFSetDirectory(t, directories_[page]))
        return DecodeStatus::Corrupt;
    try {
        const DecodeStatus status = readDirectory(t, out);
        if (status == DecodeStatus::Ok)
            dropProfileBeyondBounds(out);
        return status;
    } catch (const std::bad_alloc&) {
        out = Image{};
        return DecodeStatus::OutOfMemory;
    }
}

} // namespace engine
