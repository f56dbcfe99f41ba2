// Reader for the everyday BMP layouts: uncompressed 24-bit, 32-bit (plain or with the standard
// 8-bit masks) and 8-bit palette, bottom-up or top-down. They are what screenshots and most
// programs write, and they can be large; read here they cost one buffer the size of the
// picture, where GraphicsMagick reads the whole pixel array into a buffer of its own and then
// into its 8-byte-a-pixel cache (3.4 times the picture as RGBA at 16384 x 16384). Every other
// variant (RLE, OS/2, 1-, 2-, 4- and 16-bit, other masks, embedded JPEG or PNG) goes to
// GraphicsMagick.
#include "buffers.h"
#include "decode.h"

#include <array>
#include <cstring>

namespace engine {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
unsigned le16(const std::uint8_t* p) {
    return p[0] | p[1] << 8;
}

} // namespace

std::optional<DecodeStatus> readSimpleBmp(std::span<const std::uint8_t> d, Image& out) {
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M')
        return std::nullopt;
    const std::uint32_t offset = le32(&d[10]);
    const std::uint32_t headerSize = le32(&d[14]);
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        return std::nullopt;
    if (d.size() < 14 + std::size_t(headerSize))
        return std::nullopt;
    const auto width = std::int32_t(le32(&d[18]));
    const auto rawHeight = std::int32_t(le32(&d[22]));
    const unsigned planes = le16(&d[26]);
    const unsigned bits = le16(&d[28]);
    const std::uint32_t compression = le32(&d[30]);
    const std::uint32_t coloursUsed = le32(&d[46]);
    if (planes != 1 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return std::nullopt;
    const bool topDown = rawHeight < 0;
    const std::uint32_t height = std::uint32_t(topDown ? -std::int64_t(rawHeight) : rawHeight);

    bool alpha = false;
    if (bits == 24 && compression == 0) {
    } else if (bits == 32 && compression == 0) {
        // The fourth byte of plain 32-bit pixels is unused, unless a V3 or later header
        // declares an alpha mask anyway: GraphicsMagick's reading decides those.
        if (headerSize >= 56 && le32(&d[14 + 52]) != 0)
            return std::nullopt;
    } else if (bits == 32 && compression == 3) {
        // Masks inside V2 and later headers, or right after a 40-byte header.
        const std::size_t at = 14 + 40;
        if (d.size() < at + 12)
            return std::nullopt;
        const std::uint32_t r = le32(&d[at]), g = le32(&d[at + 4]), b = le32(&d[at + 8]);
        const std::uint32_t a = headerSize >= 56 ? le32(&d[at + 12]) : 0;
        if (r != 0x00FF0000 || g != 0x0000FF00 || b != 0x000000FF || (a != 0 && a != 0xFF000000))
            return std::nullopt;
        alpha = a != 0;
    } else if (bits == 8 && compression == 0) {
    } else {
        return std::nullopt;
    }

    // The palette of an 8-bit picture: BGRX entries after the info header.
    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    std::uint32_t entries = 0;
    if (bits == 8) {
        entries = coloursUsed == 0 ? 256 : coloursUsed;
        const std::size_t at = 14 + std::size_t(headerSize);
        if (entries > 256 || at + std::size_t(entries) * 4 > offset)
            return std::nullopt;
        if (d.size() < at + std::size_t(entries) * 4)
            return DecodeStatus::Corrupt;
        for (std::uint32_t i = 0; i < entries; ++i)
            palette[i] = {d[at + i * 4 + 2], d[at + i * 4 + 1], d[at + i * 4]};
    }

    if (!sizeWithinLimit(std::uint32_t(width), height))
        return DecodeStatus::TooLarge;
    const std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
    const std::size_t used = std::size_t(width) * bits / 8;
    if (offset < 14 + headerSize || offset > d.size() ||
        (d.size() - offset) / stride < height - 1 ||
        d.size() - offset - stride * (height - 1) < used)
        return DecodeStatus::Corrupt; // pixels cut short
    auto sourceRow = [&](std::uint32_t y) {
        const std::uint32_t stored = topDown ? y : height - 1 - y;
        return d.data() + offset + std::size_t(stored) * stride;
    };

    out.width = std::uint32_t(width);
    out.height = height;
    out.bitDepth = 8;
    if (bits == 8) {
        // Indices beyond the palette, or a palette that is not gray where it is used, are
        // left to GraphicsMagick's judgement and its gray detection.
        std::array<bool, 256> seen{};
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* s = sourceRow(y);
            for (std::int32_t x = 0; x < width; ++x)
                seen[s[x]] = true;
        }
        bool gray = true, bilevel = true;
        for (unsigned i = 0; i < 256; ++i) {
            if (!seen[i])
                continue;
            if (i >= entries)
                return std::nullopt;
            const auto& p = palette[i];
            gray = gray && p[0] == p[1] && p[1] == p[2];
            bilevel = bilevel && gray && (p[0] == 0 || p[0] == 255);
        }
        out.channels = gray ? 1 : 3;
        out.bilevel = gray && bilevel;
        out.pixels = takeBuffer(out.rowBytes() * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* s = sourceRow(y);
            std::uint8_t* o = out.row(y);
            if (gray) {
                for (std::int32_t x = 0; x < width; ++x)
                    o[x] = palette[s[x]][0];
            } else {
                for (std::int32_t x = 0; x < width; ++x, o += 3)
                    std::memcpy(o, palette[s[x]].data(), 3);
            }
        }
        return DecodeStatus::Ok;
    }

    if (alpha) {
        // An alpha mask over bytes that are all zero is a writer's slip, not a picture that
        // is entirely transparent.
        bool visible = false;
        for (std::uint32_t y = 0; y < height && !visible; ++y) {
            const std::uint8_t* s = sourceRow(y);
            for (std::int32_t x = 0; x < width && !visible; ++x)
                visible = s[x * 4 + 3] != 0;
        }
        alpha = visible;
    }
    out.channels = alpha ? 4 : 3;
    out.pixels = takeBuffer(out.rowBytes() * height);
    const unsigned step = bits / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* s = sourceRow(y);
        std::uint8_t* o = out.row(y);
        for (std::int32_t x = 0; x < width; ++x, s += step) {
            *o++ = s[2];
            *o++ = s[1];
            *o++ = s[0];
            if (alpha)
                *o++ = s[3];
        }
    }
    return DecodeStatus::Ok;
}

} // namespace engine
