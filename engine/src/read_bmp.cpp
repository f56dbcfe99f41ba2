// Reader for BMP: Windows headers of every version and both OS/2 headers; 1, 2, 4 and 8 bits a
// pixel through a palette, stored or run-length coded (RLE4, RLE8); 16, 24 and 32 bits a pixel
// plain or with bit fields (any masks up to 32 bits, alpha where a mask declares it); rows
// bottom-up or top-down; a JPEG or PNG picture carried inside. Rows are decoded straight into
// the picture; palette pictures first land as 8-bit indices in the picture's own buffer.
#include "buffers.h"
#include "metadata.h"
#include "pixelops.h"
#include "reader_support.h"
#include "readers.h"
#include "stop.h"

#include <bit>
#include <cstring>

namespace engine {

namespace {

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Field {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::uint32_t max = 0;

    explicit Field(std::uint32_t m = 0) : mask(m) {
        if (m == 0)
            return;
        shift = unsigned(std::countr_zero(m));
        max = m >> shift;
    }
    std::uint8_t operator()(std::uint32_t px) const {
        if (max == 0)
            return 0;
        const std::uint64_t v = (px & mask) >> shift;
        return std::uint8_t((v * 255 + max / 2) / max);
    }
};

struct Header {
    std::uint32_t offset = 0, headerSize = 0;
    std::int64_t width = 0, height = 0;
    unsigned bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    bool os2 = false;        // OS/2 1.x or 2.x header
    std::size_t masksAt = 0; // where the bit masks are, 0 when there are none
    unsigned maskCount = 0;
};

enum : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6
};

// Run-length coded indices into the index rows of `out` (bottom-up unless `topDown`). Pixels
// the data skips keep index 0. False when the data ends before the picture does. Rows are
// cleared as the data reaches them, so that damaged data costs only the rows it reached.
bool decodeRle(std::span<const std::uint8_t> d, std::size_t at, bool four, bool topDown,
               Image& out) {
    const std::uint32_t width = out.width, height = out.height;
    std::uint8_t* base = out.pixels.data();
    const std::uint8_t* p = d.data() + at;
    const std::uint8_t* end = d.data() + d.size();
    std::uint32_t x = 0, row = 0, cleared = 0;
    auto lineOf = [&](std::uint32_t r) {
        return base + std::size_t(topDown ? r : height - 1 - r) * width;
    };
    // Clears the rows up to `row` (and the rest of the picture once it ends).
    auto clearThrough = [&](std::uint32_t last) {
        for (; cleared <= last && cleared < height; ++cleared)
            std::memset(lineOf(cleared), 0, width);
    };
    auto line = [&] {
        clearThrough(row);
        return lineOf(row);
    };
    const auto finish = [&] {
        clearThrough(height - 1);
        return true;
    };
    while (row < height) {
        if (end - p < 2)
            return false;
        const unsigned a = p[0], b = p[1];
        p += 2;
        if (a > 0) { // a run of `a` pixels
            std::uint8_t* o = line();
            for (unsigned i = 0; i < a && x < width; ++i, ++x)
                o[x] = four ? std::uint8_t(i % 2 ? b & 15 : b >> 4) : std::uint8_t(b);
            continue;
        }
        if (b == 0) { // end of line
            x = 0;
            ++row;
        } else if (b == 1) { // end of picture
            return finish();
        } else if (b == 2) { // move right and up
            if (end - p < 2)
                return false;
            x += p[0];
            row += p[1];
            p += 2;
        } else { // `b` stored pixels, padded to an even count of bytes
            const std::size_t bytes = four ? (b + 1) / 2 : b;
            const std::size_t padded = bytes + (bytes & 1);
            if (std::size_t(end - p) < padded)
                return false;
            std::uint8_t* o = line();
            for (unsigned i = 0; i < b && x < width; ++i, ++x)
                o[x] = four ? std::uint8_t(i % 2 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i];
            p += padded;
        }
    }
    return finish();
}

} // namespace

namespace {

DecodeStatus readBmpPixels(std::span<const std::uint8_t> d, Image& out);

} // namespace

DecodeStatus readBmp(std::span<const std::uint8_t> d, Image& out) {
    const DecodeStatus s = readBmpPixels(d, out);
    // Pixels per metre, in every header from Windows' 40-byte one on.
    if (s == DecodeStatus::Ok && le32(&d[14]) >= 40)
        out.resolution = resolutionIn(le32(&d[38]) / 100.0, le32(&d[42]) / 100.0, 3);
    return s;
}

namespace {

DecodeStatus readBmpPixels(std::span<const std::uint8_t> d, Image& out) {
    if (d.size() < 26)
        return DecodeStatus::Corrupt;
    if (d[0] != 'B' || d[1] != 'M')
        return DecodeStatus::Unsupported; // bitmap arrays and icons
    Header h;
    h.offset = le32(&d[10]);
    h.headerSize = le32(&d[14]);
    if (h.headerSize == 12) {
        h.os2 = true;
        h.width = le16(&d[18]);
        h.height = std::int16_t(le16(&d[20]));
        h.bits = le16(&d[24]);
    } else if (h.headerSize >= 16 && h.headerSize <= 124) {
        if (d.size() < 14 + std::size_t(h.headerSize))
            return DecodeStatus::Corrupt;
        h.os2 = h.headerSize != 40 && h.headerSize != 52 && h.headerSize != 56 &&
                h.headerSize != 108 && h.headerSize != 124;
        h.width = std::int32_t(le32(&d[18]));
        h.height = std::int32_t(le32(&d[22]));
        h.bits = le16(&d[28]);
        if (h.headerSize >= 20)
            h.compression = le32(&d[30]);
        if (h.headerSize >= 36)
            h.coloursUsed = le32(&d[46]);
    } else {
        return DecodeStatus::Corrupt;
    }
    if (h.os2 && h.compression >= kBitFields)
        return DecodeStatus::Unsupported; // Huffman 1D and RLE24
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
        return DecodeStatus::Corrupt;
    const bool topDown = h.height < 0;
    const std::uint32_t width = std::uint32_t(h.width);
    const std::uint32_t height = std::uint32_t(topDown ? -h.height : h.height);
    {
        // Uncompressed rows (and bit fields) store every pixel; the other codings are bounded
        // by the densest compression.
        const bool stored = h.compression == kRgb || h.compression == kBitFields ||
                            h.compression == kAlphaBitFields;
        const std::uint64_t perByte =
            stored && h.bits >= 1 && h.bits <= 64 ? std::max(1u, 8u / h.bits) : kPixelsPerByte;
        if (DecodeStatus s = judgeDeclared(width, height, std::uint64_t(d.size()) * perByte);
            s != DecodeStatus::Ok)
            return s;
    }
    if (h.offset > d.size())
        return DecodeStatus::Corrupt;

    if (h.compression == kJpeg || h.compression == kPng) {
        const auto inner = d.subspan(h.offset);
        const DecodeStatus s = h.compression == kJpeg ? readJpeg(inner, out) : readPng(inner, out);
        if (s == DecodeStatus::Ok && (out.width != width || out.height != height)) {
            out = Image{};
            return DecodeStatus::Corrupt;
        }
        return s;
    }

    const unsigned bits = h.bits;
    const bool indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (!indexed && bits != 16 && bits != 24 && bits != 32)
        return DecodeStatus::Unsupported;
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    if ((h.compression == kRle8 && bits != 8) || (h.compression == kRle4 && bits != 4))
        return DecodeStatus::Corrupt;
    const bool fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (h.compression > kAlphaBitFields || (fields && indexed))
        return DecodeStatus::Unsupported;

    // Bit masks: inside V2 and later headers, or right after a 40-byte one.
    std::size_t paletteAt = 14 + std::size_t(h.headerSize);
    Field red, green, blue, alpha;
    if (fields || (!indexed && !h.os2 && h.headerSize >= 56)) {
        const unsigned count = h.compression == kAlphaBitFields || h.headerSize >= 56 ? 4 : 3;
        const std::size_t at = 14 + 40;
        if (h.headerSize < 52) {
            if (!fields)
                return DecodeStatus::Corrupt;
            paletteAt += count * 4;
        }
        if (d.size() < at + count * 4)
            return DecodeStatus::Corrupt;
        if (fields) {
            red = Field(le32(&d[at]));
            green = Field(le32(&d[at + 4]));
            blue = Field(le32(&d[at + 8]));
        }
        if (count == 4 && bits != 24)
            alpha = Field(le32(&d[at + 12]));
    }
    if (!fields) {
        if (bits == 16) {
            red = Field(0x7C00);
            green = Field(0x03E0);
            blue = Field(0x001F);
        } else {
            red = Field(0xFF0000);
            green = Field(0x00FF00);
            blue = Field(0x0000FF);
        }
    }

    Palette palette;
    if (indexed) {
        const std::uint32_t most = 1u << bits;
        std::uint32_t entries = h.coloursUsed == 0 ? most : h.coloursUsed;
        if (entries > most)
            return DecodeStatus::Corrupt;
        const std::size_t entrySize = h.headerSize == 12 ? 3 : 4;
        if (h.offset >= paletteAt)
            entries = std::min<std::uint32_t>(entries, (h.offset - paletteAt) / entrySize);
        if (d.size() < paletteAt + entries * entrySize)
            return DecodeStatus::Corrupt;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = &d[paletteAt + i * entrySize];
            palette.colours[i] = {e[2], e[1], e[0]};
        }
    }
    const std::size_t pixelsAt = h.offset != 0 ? h.offset : paletteAt;
    if (pixelsAt > d.size())
        return DecodeStatus::Corrupt;

    out.width = width;
    out.height = height;
    out.bitDepth = 8;
    if (rle) {
        out.channels = 3;
        out.pixels = takeBuffer(out.rowBytes() * height);
        if (!decodeRle(d, pixelsAt, bits == 4, topDown, out)) {
            out = Image{};
            return DecodeStatus::Corrupt;
        }
        palette.expand(out);
        return DecodeStatus::Ok;
    }

    const std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
    const std::size_t used = (std::size_t(width) * bits + 7) / 8;
    if ((d.size() - pixelsAt) / stride < height - 1 ||
        d.size() - pixelsAt - stride * (height - 1) < used)
        return DecodeStatus::Corrupt; // pixels cut short
    auto sourceRow = [&](std::uint32_t y) {
        const std::uint32_t stored = topDown ? y : height - 1 - y;
        return d.data() + pixelsAt + std::size_t(stored) * stride;
    };
    ReadPages pages(d);

    if (indexed) {
        out.channels = 3;
        out.pixels = takeBuffer(out.rowBytes() * height);
        const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
        for (std::uint32_t y = 0; y < height; ++y) {
            pollStop();
            const std::uint8_t* s = sourceRow(y);
            std::uint8_t* o = out.pixels.data() + std::size_t(y) * width;
            if (bits == 8) {
                std::memcpy(o, s, width);
            } else {
                for (std::uint32_t x = 0; x < width; ++x)
                    o[x] = std::uint8_t(s[x / perByte] >> (8 - bits * (x % perByte + 1)) & mask);
            }
            pages.consumed(s, s + stride);
        }
        palette.expand(out);
        return DecodeStatus::Ok;
    }

    const unsigned step = bits / 8;
    auto pixel = [step](const std::uint8_t* s) -> std::uint32_t {
        return step == 2   ? le16(s)
               : step == 3 ? std::uint32_t(le16(s)) | std::uint32_t(s[2]) << 16
                           : le32(s);
    };
    // An alpha mask over bytes that are all zero is a writer's slip, not a picture that is
    // entirely transparent.
    bool hasAlpha = false;
    if (alpha.mask != 0) {
        for (std::uint32_t y = 0; y < height && !hasAlpha; ++y) {
            const std::uint8_t* s = sourceRow(y);
            for (std::uint32_t x = 0; x < width && !hasAlpha; ++x)
                hasAlpha = (pixel(s + x * step) & alpha.mask) != 0;
        }
    }
    out.channels = hasAlpha ? 4 : 3;
    out.pixels = takeBuffer(out.rowBytes() * height);
    const bool plainBytes = (bits == 24 || bits == 32) && red.mask == 0xFF0000 &&
                            green.mask == 0xFF00 && blue.mask == 0xFF &&
                            (!hasAlpha || alpha.mask == 0xFF000000);
    for (std::uint32_t y = 0; y < height; ++y) {
        pollStop();
        const std::uint8_t* s = sourceRow(y);
        std::uint8_t* o = out.row(y);
        if (plainBytes && step == 3) {
            swapRedBlue(s, o, width);
        } else if (plainBytes) {
            for (std::uint32_t x = 0; x < width; ++x, s += step) {
                *o++ = s[2];
                *o++ = s[1];
                *o++ = s[0];
                if (hasAlpha)
                    *o++ = s[3];
            }
        } else {
            for (std::uint32_t x = 0; x < width; ++x, s += step) {
                const std::uint32_t px = pixel(s);
                *o++ = red(px);
                *o++ = green(px);
                *o++ = blue(px);
                if (hasAlpha)
                    *o++ = alpha(px);
            }
        }
        const std::uint8_t* r = sourceRow(y);
        pages.consumed(r, r + stride);
    }
    return DecodeStatus::Ok;
}

} // namespace

} // namespace engine
