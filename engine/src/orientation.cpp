// Orientation: pixels remapped into their upright position, and the EXIF field that says how.
#include "orientation.h"

#include "buffers.h"
#include "stop.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Copies pixel (sx, sy) of `in` to (dx, dy) of `out` for every output pixel, in cache-friendly
// blocks; `src` maps an output position to its source position.
template <typename Map> void remap(const Image& in, Image& out, Map src) {
    // Bytes per pixel: each pixel is copied whole with memcpy, so any channel count and sample
    // depth is handled the same way.
    const std::size_t ps = std::size_t(in.channels) * in.bytesPerSample();
    constexpr std::uint32_t kBlock = 64;
    // Working in 64×64 output tiles keeps the source pixels a rotation reads scattered over only
    // 64 source rows or columns at a time.
    for (std::uint32_t by = 0; by < out.height; by += kBlock) {
        // The stop check runs once per band of 64 output rows, not per pixel.
        pollStop();
        const std::uint32_t ey = std::min(out.height, by + kBlock);
        for (std::uint32_t bx = 0; bx < out.width; bx += kBlock) {
            const std::uint32_t ex = std::min(out.width, bx + kBlock);
            for (std::uint32_t y = by; y < ey; ++y) {
                std::uint8_t* d = out.row(y) + bx * ps;
                for (std::uint32_t x = bx; x < ex; ++x, d += ps) {
                    // `src` takes an output position and returns the source position to read from.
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
    // Swaps row y with its mirror z until they meet. For a height of 5 this swaps 0↔4 and 1↔3, and
    // row 2 stays put.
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
        // Swaps pixels from both ends toward the middle, in the same way as flipRows does with
        // rows.
        for (std::uint32_t a = 0, b = img.width - 1; a < b; ++a, --b) {
            std::memcpy(tmp, r + a * ps, ps);
            std::memcpy(r + a * ps, r + b * ps, ps);
            std::memcpy(r + b * ps, tmp, ps);
        }
    }
}

} // namespace

void applyOrientation(Image& img, int orientation) {
    // Returning here keeps `height - 1` and `width - 1` in the helpers and lambdas from wrapping
    // around on an empty image.
    if (img.width == 0 || img.height == 0)
        return;
    // Orientations 2–4 keep the image's shape and are done in place. Orientations 5–8 swap width
    // and height, so they need a new buffer. Orientation 1 and unknown values change nothing.
    switch (orientation) {
    case 2:
        mirrorRows(img);
        return;
    case 3:
        mirrorRows(img);
        // Orientation 3 is a half turn, which is a horizontal mirror followed by a vertical flip.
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
    // Swapping the dimensions keeps the pixel count, so a buffer of the source's size is
    // requested.
    out.pixels = takeBuffer(img.pixels.size());
    const std::uint32_t w = img.width, h = img.height;
    using P = std::pair<std::uint32_t, std::uint32_t>;
    switch (orientation) {
    case 5: // transpose
        remap(img, out, [](std::uint32_t x, std::uint32_t y) { return P{y, x}; });
        break;
    case 6: // rotate 90 degrees clockwise
        // With w=4 and h=3, the output is 3 wide and 4 tall. Output (0,0) reads source (0,2), so
        // the bottom-left pixel becomes the top-left one.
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
    // The resolution's axes swap along with width and height.
    out.resolution = {img.resolution.y, img.resolution.x};
    out.metadata = std::move(img.metadata);
    // The old pixel buffer is handed back before `img` is overwritten.
    returnBuffer(std::move(img.pixels));
    img = std::move(out);
}

int exifOrientation(std::span<const std::uint8_t> t) {
    // 0 means the block states no orientation, and that is reported as 1 (upright).
    const int stated = exifOrientationStated(t);
    return stated == 0 ? 1 : stated;
}

int exifOrientationStated(std::span<const std::uint8_t> t) {
    // Eight bytes hold the byte-order mark, the value 42 and the offset of the first IFD.
    if (t.size() < 8)
        return 0;
    bool little;
    if (t[0] == 'I' && t[1] == 'I')
        little = true;
    else if (t[0] == 'M' && t[1] == 'M')
        little = false;
    else
        return 0;
    auto u16 = [&](std::size_t o) -> unsigned {
        return little ? unsigned(t[o]) | unsigned(t[o + 1]) << 8
                      : unsigned(t[o]) << 8 | unsigned(t[o + 1]);
    };
    auto u32 = [&](std::size_t o) -> std::uint32_t {
        return little ? std::uint32_t(u16(o)) | std::uint32_t(u16(o + 2)) << 16
                      : std::uint32_t(u16(o)) << 16 | std::uint32_t(u16(o + 2));
    };
    if (u16(2) != 42)
        return 0;
    const std::uint32_t ifd = u32(4);
    // The IFD offset must leave room for its 2-byte entry count.
    if (ifd < 8 || ifd > t.size() - 2)
        return 0;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        // After the 2-byte count come 12-byte entries, each holding a tag, a type, a count and a
        // value.
        const std::size_t e = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        // A directory cut short by the end of the block ends the search, and the result is 0.
        if (e + 12 > t.size())
            break;
        if (u16(e) == 0x0112) {
            const unsigned type = u16(e + 2);
            // Type 3 (SHORT) and type 4 (LONG) keep the value inline at entry offset 8. Any other
            // type yields 0.
            const unsigned v = type == 3 ? u16(e + 8) : type == 4 ? unsigned(u32(e + 8)) : 0;
            return v >= 1 && v <= 8 ? int(v) : 0;
        }
    }
    return 0;
}

} // namespace engine
