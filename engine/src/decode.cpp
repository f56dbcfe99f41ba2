// Format recognition, the decode dispatcher and the helpers shared by the readers.
#include "decode.h"

#include "buffers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine {

namespace {

bool startsWith(std::span<const std::uint8_t> d, std::initializer_list<std::uint8_t> magic) {
    return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin());
}

unsigned be16(const std::uint8_t* p) {
    return unsigned(p[0]) << 8 | p[1];
}

bool isPnmSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A QuickDraw picture starts with a 2-byte size and an 8-byte frame rectangle, followed by the
// version opcode: 0x1101 for version 1, 0x0011 0x02FF for version 2.
bool pictAt(std::span<const std::uint8_t> d, std::size_t offset) {
    if (d.size() < offset + 14)
        return false;
    const std::uint8_t* p = d.data() + offset;
    const int top = std::int16_t(be16(p + 2)), left = std::int16_t(be16(p + 4));
    const int bottom = std::int16_t(be16(p + 6)), right = std::int16_t(be16(p + 8));
    if (bottom <= top || right <= left)
        return false;
    const bool v2 = be16(p + 10) == 0x0011 && be16(p + 12) == 0x02FF;
    const bool v1 = p[10] == 0x11 && p[11] == 0x01;
    return v1 || v2;
}

} // namespace

Format sniffFormat(std::span<const std::uint8_t> d) {
    if (startsWith(d, {0xFF, 0xD8, 0xFF}))
        return Format::Jpeg;
    if (startsWith(d, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}))
        return Format::Png;
    if (startsWith(d, {'I', 'I', 42, 0}) || startsWith(d, {'M', 'M', 0, 42}) ||
        startsWith(d, {'I', 'I', 43, 0}) || startsWith(d, {'M', 'M', 0, 43}))
        return Format::Tiff;
    if (d.size() >= 26 && (startsWith(d, {'B', 'M'}) || startsWith(d, {'B', 'A'})))
        return Format::Bmp;
    if (d.size() >= 3 && d[0] == 'P' && isPnmSpace(d[2])) {
        switch (d[1]) {
        case '1':
        case '4':
            return Format::Pbm;
        case '2':
        case '5':
            return Format::Pgm;
        case '3':
        case '6':
            return Format::Ppm;
        case '7':
            return Format::Pam;
        default:
            break;
        }
    }
    if (d.size() >= 512 && be16(d.data()) == 474 && d[2] <= 1 && (d[3] == 1 || d[3] == 2))
        return Format::Sgi;
    if (pictAt(d, 512))
        return Format::Pict;
    if (d.size() >= 128 && d[0] == 0x0A && (d[1] <= 5 && d[1] != 1) && d[2] <= 1 &&
        (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8))
        return Format::Pcx;
    if (pictAt(d, 0))
        return Format::Pict;
    return Format::Unknown;
}

DecodeStatus decodeImage(std::span<const std::uint8_t> data, Image& out) {
    keepFreedMemory();
    try {
        out = Image{};
        const Format format = sniffFormat(data);
        switch (format) {
        case Format::Unknown:
            return DecodeStatus::Unrecognised;
        case Format::Jpeg:
            return readJpeg(data, out);
        case Format::Png:
            return readPng(data, out);
        case Format::Tiff:
            return readTiff(data, out);
        case Format::Bmp:
            return readBmp(data, out);
        case Format::Pbm:
        case Format::Pgm:
        case Format::Ppm:
        case Format::Pam:
            return readPnm(data, out);
        case Format::Pcx:
            return readPcx(data, out);
        case Format::Sgi:
            return readSgi(data, out);
        case Format::Pict:
            return readPict(data, out);
        }
        return DecodeStatus::Unrecognised;
    } catch (const std::bad_alloc&) {
        out = Image{};
        return DecodeStatus::OutOfMemory;
    }
}

namespace {

// Copies pixel (sx, sy) of `in` to (dx, dy) of `out` for every output pixel, in cache-friendly
// blocks; `src` maps an output position to its source position.
template <typename Map> void remap(const Image& in, Image& out, Map src) {
    const std::size_t ps = std::size_t(in.channels) * in.bytesPerSample();
    constexpr std::uint32_t kBlock = 64;
    for (std::uint32_t by = 0; by < out.height; by += kBlock) {
        const std::uint32_t ey = std::min(out.height, by + kBlock);
        for (std::uint32_t bx = 0; bx < out.width; bx += kBlock) {
            const std::uint32_t ex = std::min(out.width, bx + kBlock);
            for (std::uint32_t y = by; y < ey; ++y) {
                std::uint8_t* d = out.row(y) + bx * ps;
                for (std::uint32_t x = bx; x < ex; ++x, d += ps) {
                    const auto [sx, sy] = src(x, y);
                    std::memcpy(d, in.row(sy) + std::size_t(sx) * ps, ps);
                }
            }
        }
    }
}

void flipRows(Image& img) {
    const std::size_t rb = img.rowBytes();
    std::vector<std::uint8_t> tmp(rb);
    for (std::uint32_t y = 0, z = img.height - 1; y < z; ++y, --z) {
        std::memcpy(tmp.data(), img.row(y), rb);
        std::memcpy(img.row(y), img.row(z), rb);
        std::memcpy(img.row(z), tmp.data(), rb);
    }
}

void mirrorRows(Image& img) {
    const std::size_t ps = std::size_t(img.channels) * img.bytesPerSample();
    std::uint8_t tmp[8];
    for (std::uint32_t y = 0; y < img.height; ++y) {
        std::uint8_t* r = img.row(y);
        for (std::uint32_t a = 0, b = img.width - 1; a < b; ++a, --b) {
            std::memcpy(tmp, r + a * ps, ps);
            std::memcpy(r + a * ps, r + b * ps, ps);
            std::memcpy(r + b * ps, tmp, ps);
        }
    }
}

} // namespace

void applyOrientation(Image& img, int orientation) {
    if (img.width == 0 || img.height == 0)
        return;
    switch (orientation) {
    case 2:
        mirrorRows(img);
        return;
    case 3:
        mirrorRows(img);
        flipRows(img);
        return;
    case 4:
        flipRows(img);
        return;
    case 5:
    case 6:
    case 7:
    case 8:
        break;
    default:
        return;
    }
    Image out;
    out.width = img.height;
    out.height = img.width;
    out.channels = img.channels;
    out.bitDepth = img.bitDepth;
    out.bilevel = img.bilevel;
    out.pixels = takeBuffer(img.pixels.size());
    const std::uint32_t w = img.width, h = img.height;
    using P = std::pair<std::uint32_t, std::uint32_t>;
    switch (orientation) {
    case 5: // transpose
        remap(img, out, [](std::uint32_t x, std::uint32_t y) { return P{y, x}; });
        break;
    case 6: // rotate 90 degrees clockwise
        remap(img, out, [h](std::uint32_t x, std::uint32_t y) { return P{y, h - 1 - x}; });
        break;
    case 7: // transverse
        remap(img, out, [w, h](std::uint32_t x, std::uint32_t y) {
            return P{w - 1 - y, h - 1 - x};
        });
        break;
    default: // 8: rotate 90 degrees counter-clockwise
        remap(img, out, [w](std::uint32_t x, std::uint32_t y) { return P{w - 1 - y, x}; });
        break;
    }
    out.icc = std::move(img.icc);
    returnBuffer(std::move(img.pixels));
    img = std::move(out);
}

int exifOrientation(std::span<const std::uint8_t> t) {
    if (t.size() < 8)
        return 1;
    bool little;
    if (t[0] == 'I' && t[1] == 'I')
        little = true;
    else if (t[0] == 'M' && t[1] == 'M')
        little = false;
    else
        return 1;
    auto u16 = [&](std::size_t o) -> unsigned {
        return little ? unsigned(t[o]) | unsigned(t[o + 1]) << 8
                      : unsigned(t[o]) << 8 | unsigned(t[o + 1]);
    };
    auto u32 = [&](std::size_t o) -> std::uint32_t {
        return little ? std::uint32_t(u16(o)) | std::uint32_t(u16(o + 2)) << 16
                      : std::uint32_t(u16(o)) << 16 | std::uint32_t(u16(o + 2));
    };
    if (u16(2) != 42)
        return 1;
    const std::uint32_t ifd = u32(4);
    if (ifd < 8 || ifd > t.size() - 2)
        return 1;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (e + 12 > t.size())
            break;
        if (u16(e) == 0x0112) {
            const unsigned type = u16(e + 2);
            const unsigned v = type == 3 ? u16(e + 8) : type == 4 ? unsigned(u32(e + 8)) : 0;
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

bool iccFits(std::span<const std::uint8_t> icc, int channels) {
    if (icc.size() < 132)
        return false;
    const std::uint32_t declared = std::uint32_t(icc[0]) << 24 | std::uint32_t(icc[1]) << 16 |
                                   std::uint32_t(icc[2]) << 8 | icc[3];
    if (declared != icc.size() || std::memcmp(icc.data() + 36, "acsp", 4) != 0)
        return false;
    const char* space = reinterpret_cast<const char*>(icc.data() + 16);
    if (channels >= 3)
        return std::memcmp(space, "RGB ", 4) == 0;
    return std::memcmp(space, "GRAY", 4) == 0;
}

} // namespace engine
