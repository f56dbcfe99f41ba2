// ZSoft PCX version 5 with RLE. Colour is 24-bit as three 8-bit planes per scanline; gray is
// one 8-bit plane with a 256-entry gray palette appended after the 0x0C marker. Each plane of
// each scanline is run-length encoded on its own and is padded to an even byte count.
#include "stop.h"
#include "writers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

namespace {

void putLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Writes the PCX run-length encoding of `count` bytes to `dst` (room for 2 * count bytes)
// and returns the end: a byte with both top bits set is a repeat count (1-63) for the byte
// after it; any other byte stands for itself.
std::uint8_t* encodePlane(const std::uint8_t* data, std::size_t count, std::uint8_t* dst) {
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t value = data[i];
        std::size_t run = 1;
        while (run < 63 && i + run < count && data[i + run] == value)
            ++run;
        if (run > 1 || value >= 0xC0)
            *dst++ = std::uint8_t(0xC0 | run);
        *dst++ = value;
        i += run;
    }
    return dst;
}

} // namespace

bool writePcx(const Image& img, Sink& out) {
    if (img.bitDepth != 8 || (img.channels != 1 && img.channels != 3) || img.width == 0 ||
        img.height == 0 || img.pixels.size() < img.rowBytes() * img.height)
        return false;
    const std::uint32_t bytesPerLine = (img.width + 1) & ~1u;
    if (bytesPerLine > 0xFFFF || img.height > 0x10000)
        return false;
    const int planes = img.channels;

    std::array<std::uint8_t, 128> header{};
    header[0] = 0x0A; // ZSoft
    header[1] = 5;    // version 3.0 and later, 24-bit capable
    header[2] = 1;    // RLE
    header[3] = 8;    // bits per pixel per plane
    putLe16(&header[8], img.width - 1);
    putLe16(&header[10], img.height - 1);
    // Dots per inch: the source's, or 72 when it states none.
    const auto dpi = [&](double v) {
        return img.resolution.known() ? std::uint16_t(std::clamp(std::lround(v), 1L, 65535L))
                                      : std::uint16_t(72);
    };
    putLe16(&header[12], dpi(img.resolution.x));
    putLe16(&header[14], dpi(img.resolution.y));
    header[65] = std::uint8_t(planes);
    putLe16(&header[66], bytesPerLine);
    putLe16(&header[68], planes == 1 ? 2 : 1); // palette interpretation: gray or colour
    out.put(header);

    std::vector<std::uint8_t> plane(bytesPerLine, 0); // the pad byte of odd widths stays 0
    const std::size_t maxPacked = std::size_t(bytesPerLine) * 2 * planes;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        pollStop();
        const std::uint8_t* src = img.row(y);
        // Encoded straight into the sink's buffer.
        std::uint8_t* const packed = out.room(maxPacked);
        if (packed == nullptr)
            return false;
        std::uint8_t* end = packed;
        if (planes == 1) {
            std::copy(src, src + img.width, plane.begin());
            end = encodePlane(plane.data(), bytesPerLine, end);
        } else {
            for (int c = 0; c < 3; ++c) {
                for (std::uint32_t x = 0; x < img.width; ++x)
                    plane[x] = src[std::size_t(x) * 3 + c];
                end = encodePlane(plane.data(), bytesPerLine, end);
            }
        }
        out.advance(std::size_t(end - packed));
    }

    if (planes == 1) {
        std::array<std::uint8_t, 1 + 768> palette{};
        palette[0] = 0x0C;
        for (unsigned i = 0; i < 256; ++i)
            palette[1 + i * 3] = palette[2 + i * 3] = palette[3 + i * 3] = std::uint8_t(i);
        out.put(palette);
    }
    return out.flush();
}

} // namespace engine
