// Apple QuickDraw PICT version 2: a 512-byte empty header, picture size and frame, the
// version and extended header opcodes, a clip region, the picture as DirectBitsRect opcodes
// of 32-bit direct pixels (packType 4: each row holds the red, green and blue planes one
// after the other, PackBits-compressed) and EndOfPicture.
//
// The readers in circulation disagree with Apple's rules about narrow rows. For
// DirectBitsRect Apple says a row is unpacked when rowBytes (4 * bounds width) is below 8 and
// that the packed byte count is 2 bytes wide when rowBytes exceeds 250. ImageMagick and
// GraphicsMagick ignore rowBytes and use 3 * bounds width instead (unpacked below 8, 2-byte
// count above 200); netpbm's picttoppm always unpacks and uses a 2-byte count when the bounds
// width rounded up to 16 pixels, times 4, exceeds 200. All of them agree for bounds widths
// 3..48 and from 67 on, and those are the only widths written here:
//  - a picture 49..66 pixels wide is drawn as two strips of half its width;
//  - a picture 1 or 2 pixels wide gets bounds 3 times its width with srcRect and dstRect
//    covering the picture. picttoppm then takes the planes as if they were srcRect wide
//    (0, W, 2W) while the others use the bounds width (0, 3W, 6W), so the green and blue
//    samples are stored at both places; columns outside srcRect are never drawn;
//  - wide pictures are cut into strips of at most kMaxStrip pixels so that rowBytes stays
//    below 0x4000 as QuickDraw requires.
#include "stop.h"
#include "writers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

namespace {

// Dots per inch as QuickDraw's Fixed 16.16: the source's, or 72 when it states none.
std::uint32_t fixedDpi(double dpi, const Image& img) {
    if (!img.resolution.known())
        return 0x00480000;
    return std::uint32_t(
        std::clamp(std::lround(std::min(dpi, 32767.0) * 65536.0), 65536L, 0x7FFF0000L));
}

constexpr std::uint32_t kMaxCoordinate = 0x7FFF; // coordinates are signed 16-bit
constexpr std::uint32_t kMaxStrip = 4000;

class Writer {
public:
    explicit Writer(Sink& out) : out_(out) {}
    void be16(std::uint32_t v) {
        const std::array<std::uint8_t, 2> b{std::uint8_t(v >> 8), std::uint8_t(v)};
        put(b);
    }
    void be32(std::uint32_t v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    }
    void rect(std::uint32_t top, std::uint32_t left, std::uint32_t bottom, std::uint32_t right) {
        be16(top);
        be16(left);
        be16(bottom);
        be16(right);
    }
    void put(std::span<const std::uint8_t> bytes) {
        out_.put(bytes);
        written_ += bytes.size();
    }
    void padToEven() {
        if (written_ % 2 != 0)
            put(std::array<std::uint8_t, 1>{0});
    }
    std::uint64_t written() const { return written_; }

private:
    Sink& out_;
    std::uint64_t written_ = 0;
};

// Apple PackBits: a header byte n in 0..127 is followed by n + 1 literal bytes, one in
// 129..255 by one byte repeated 257 - n times. Runs of three or more become repeats. `dst`
// needs room for count + count / 128 + 1 bytes.
std::uint8_t* packBits(const std::uint8_t* src, std::size_t count, std::uint8_t* dst) {
    std::size_t i = 0;
    while (i < count) {
        std::size_t start = i;
        while (i < count && !(i + 2 < count && src[i] == src[i + 1] && src[i] == src[i + 2]))
            ++i;
        while (start < i) {
            const std::size_t n = std::min<std::size_t>(128, i - start);
            *dst++ = std::uint8_t(n - 1);
            dst = std::copy(src + start, src + start + n, dst);
            start += n;
        }
        if (i >= count)
            break;
        const std::uint8_t value = src[i];
        std::size_t run = 1;
        while (i + run < count && src[i + run] == value)
            ++run;
        i += run;
        while (run > 0) {
            // Runs start at three samples; a remainder of one is avoided by ending the
            // previous piece one short, since a repeat count of one cannot be expressed.
            std::size_t n = std::min<std::size_t>(128, run);
            if (run - n == 1)
                --n;
            *dst++ = std::uint8_t(257 - n);
            *dst++ = value;
            run -= n;
        }
    }
    return dst;
}

struct Strip {
    std::uint32_t left;   // first picture column drawn
    std::uint32_t width;  // columns drawn
    std::uint32_t bounds; // pixmap width, >= width
};

std::vector<Strip> stripsFor(std::uint32_t width) {
    if (width <= 2)
        return {{0, width, 3 * width}};
    std::uint32_t count = 1;
    if (width >= 49 && width <= 66)
        count = 2;
    else if (width > kMaxStrip)
        count = (width + kMaxStrip - 1) / kMaxStrip;
    std::vector<Strip> strips;
    std::uint32_t left = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t w = width / count + (i < width % count ? 1 : 0);
        strips.push_back({left, w, w});
        left += w;
    }
    return strips;
}

void writeStrip(const Image& img, const Strip& s, Writer& w, std::vector<std::uint8_t>& planes,
                std::vector<std::uint8_t>& packed) {
    const std::uint32_t height = img.height;
    const std::uint32_t rowBytes = 4 * s.bounds;
    w.be16(0x009A);     // DirectBitsRect
    w.be32(0x000000FF); // baseAddr, as QuickDraw writes it for direct pixmaps
    w.be16(rowBytes | 0x8000);
    w.rect(0, s.left, height, s.left + s.bounds);
    w.be16(0);                                   // pmVersion
    w.be16(4);                                   // packType: planes per row, PackBits
    w.be32(0);                                   // packSize
    w.be32(fixedDpi(img.resolution.x, img));     // hRes
    w.be32(fixedDpi(img.resolution.y, img));     // vRes
    w.be16(16);                                  // pixelType RGBDirect
    w.be16(32);                                  // pixelSize
    w.be16(3);                                   // cmpCount: no alpha plane stored
    w.be16(8);                                   // cmpSize
    w.be32(0);                                   // planeBytes
    w.be32(0);                                   // pmTable
    w.be32(0);                                   // pmReserved
    w.rect(0, s.left, height, s.left + s.width); // srcRect
    w.rect(0, s.left, height, s.left + s.width); // dstRect
    w.be16(0);                                   // transfer mode srcCopy

    const std::size_t planeLength = s.bounds;
    planes.assign(3 * planeLength, 0);
    const bool wideCount = rowBytes > 250;
    for (std::uint32_t y = 0; y < height; ++y) {
        pollStop();
        const std::uint8_t* src = img.row(y) + std::size_t(s.left) * 3;
        std::uint8_t* r = planes.data();
        std::uint8_t* g = r + planeLength;
        std::uint8_t* b = g + planeLength;
        for (std::uint32_t x = 0; x < s.width; ++x, src += 3) {
            r[x] = src[0];
            g[x] = src[1];
            b[x] = src[2];
        }
        if (s.bounds != s.width) {
            // Narrow picture, bounds = 3 * width: planes as picttoppm reads them in the first
            // third, the rest of each plane repeats its own samples.
            const std::size_t n = s.width;
            std::copy(g, g + n, r + n);
            std::copy(b, b + n, r + 2 * n);
            for (std::size_t k = 1; k < 3; ++k) {
                std::copy(g, g + n, g + k * n);
                std::copy(b, b + n, b + k * n);
            }
        }
        std::uint8_t* end = packBits(planes.data(), planes.size(), packed.data() + 2);
        const std::size_t length = std::size_t(end - (packed.data() + 2));
        if (wideCount) {
            packed[0] = std::uint8_t(length >> 8);
            packed[1] = std::uint8_t(length);
            w.put(std::span(packed.data(), end));
        } else {
            packed[1] = std::uint8_t(length);
            w.put(std::span(packed.data() + 1, end));
        }
    }
    w.padToEven();
}

} // namespace

bool writePict(const Image& img, Sink& out) {
    if (img.channels != 3 || img.bitDepth != 8 || img.width == 0 || img.height == 0 ||
        img.width > kMaxCoordinate || img.height > kMaxCoordinate ||
        img.pixels.size() < img.rowBytes() * img.height)
        return false;

    // The picture size field is filled in at the end.
    const std::uint64_t base = out.size();

    Writer w(out);
    w.put(std::vector<std::uint8_t>(512, 0)); // application header, unused
    w.be16(0);                                // picture size, low 16 bits
    w.rect(0, 0, img.height, img.width);      // picFrame
    w.be16(0x0011);                           // version opcode
    w.be16(0x02FF);                           // version 2
    w.be16(0x0C00);                           // extended version 2 header
    w.be16(0xFFFE);
    w.be16(0);
    w.be32(fixedDpi(img.resolution.x, img)); // hRes
    w.be32(fixedDpi(img.resolution.y, img)); // vRes
    w.rect(0, 0, img.height, img.width);     // optimal source rectangle
    w.be32(0);
    w.be16(0x0001); // clip region: the frame
    w.be16(10);
    w.rect(0, 0, img.height, img.width);

    std::vector<std::uint8_t> planes;
    std::vector<std::uint8_t> packed;
    for (const Strip& s : stripsFor(img.width)) {
        const std::size_t raw = 3 * std::size_t(s.bounds);
        packed.resize(2 + raw + raw / 128 + 2);
        writeStrip(img, s, w, planes, packed);
        if (out.failed())
            return false;
    }
    w.be16(0x00FF); // EndOfPicture
    const std::uint32_t size = std::uint32_t((w.written() - 512) & 0xFFFF);
    const std::array<std::uint8_t, 2> field{std::uint8_t(size >> 8), std::uint8_t(size)};
    return out.writeAt(base + 512, field) && out.flush();
}

} // namespace engine
