// Windows BMP: BITMAPINFOHEADER, rows bottom-up, each padded to a multiple of four bytes.
// Colour is written as 24-bit BGR, gray as 8-bit indices into a 256-entry gray palette.
#include "pixelops.h"
#include "stop.h"
#include "writers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace engine {

namespace {

void putLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void putLe32(std::uint8_t* p, std::uint32_t v) {
    putLe16(p, v);
    putLe16(p + 2, v >> 16);
}

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelsPerMetre = 2835; // 72 dpi, when the source states none
constexpr std::uint64_t kMinFileSize = 66;
constexpr std::uint32_t kGrayPaletteBytes = 256 * 4; // B, G, R, reserved per entry

} // namespace

bool writeBmp(const Image& img, Sink& out) {
    if (img.bitDepth != 8 || (img.channels != 1 && img.channels != 3) || img.width == 0 ||
        img.height == 0 || img.pixels.size() < img.rowBytes() * img.height)
        return false;
    const bool gray = img.channels == 1;
    const std::uint64_t stride = (std::uint64_t(img.width) * img.channels + 3) & ~std::uint64_t(3);
    const std::uint32_t paletteSize = gray ? kGrayPaletteBytes : 0;
    const std::uint32_t dataOffset = kFileHeaderSize + kInfoHeaderSize + paletteSize;
    const std::uint64_t dataSize = stride * img.height;
    // Sizes and dimensions are signed 32-bit fields.
    if (dataOffset + dataSize > std::uint64_t(std::numeric_limits<std::int32_t>::max()) ||
        img.width > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return false;
    // GraphicsMagick rejects BMP files shorter than 66 bytes as truncated, which only the
    // smallest 24-bit pictures (1x1, 1x2, 2x1) would be; they get zero bytes after the
    // pixel data, counted in the file size.
    const std::uint64_t fileSize = std::max<std::uint64_t>(dataOffset + dataSize, kMinFileSize);

    std::array<std::uint8_t, kFileHeaderSize + kInfoHeaderSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    putLe32(&header[2], std::uint32_t(fileSize));
    putLe32(&header[10], dataOffset);
    std::uint8_t* info = &header[kFileHeaderSize];
    putLe32(info + 0, kInfoHeaderSize);
    putLe32(info + 4, img.width);
    putLe32(info + 8, img.height); // positive height: bottom-up rows
    putLe16(info + 12, 1);         // planes
    putLe16(info + 14, gray ? 8 : 24);
    putLe32(info + 16, 0); // BI_RGB, uncompressed
    putLe32(info + 20, std::uint32_t(dataSize));
    const auto perMetre = [&](double dpi) {
        return img.resolution.known()
                   ? std::uint32_t(std::clamp(std::lround(dpi / 0.0254), 1L, 0x7FFFFFFFL))
                   : kPixelsPerMetre;
    };
    putLe32(info + 24, perMetre(img.resolution.x));
    putLe32(info + 28, perMetre(img.resolution.y));
    putLe32(info + 32, gray ? 256 : 0);
    putLe32(info + 36, 0);
    out.put(header);

    if (gray) {
        std::array<std::uint8_t, kGrayPaletteBytes> palette{};
        for (std::size_t i = 0; i < 256; ++i)
            palette[i * 4 + 0] = palette[i * 4 + 1] = palette[i * 4 + 2] = std::uint8_t(i);
        out.put(palette);
    }

    // Rows go straight into the sink's buffer.
    const std::size_t rowBytes = img.rowBytes();
    for (std::uint32_t y = img.height; y-- > 0;) {
        pollStop();
        std::uint8_t* line = out.room(stride);
        if (line == nullptr)
            return false;
        const std::uint8_t* src = img.row(y);
        if (gray)
            std::copy(src, src + rowBytes, line);
        else
            swapRedBlue(src, line, img.width);
        std::fill(line + rowBytes, line + stride, std::uint8_t(0));
        out.advance(stride);
    }
    const std::array<std::uint8_t, kMinFileSize> zeros{};
    out.put(std::span(zeros.data(), fileSize - (dataOffset + dataSize)));
    return out.flush();
}

} // namespace engine
