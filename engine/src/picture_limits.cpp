// What a file's headers declare, for two purposes:
//  - the sanity check of the old formats (judgeDeclared): the size a header declares against
//    the bytes the file holds. Each format's densest encoding bounds how many pixels its bytes
//    can carry; a file far below that bound is cut short or crafted, and fails at once, before
//    the picture's buffer is reserved or a row is decoded. Each reader parses its header once
//    and passes the bound it implies;
//  - the decoded size a conversion is admitted with (declaredPictureBytes), read leniently from
//    every format before its reader runs: a header it cannot read only means the most the file
//    could carry, and a wrong guess only affects how many pictures are decoded side by side.
#include "picture_limits.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace engine {

namespace {

// Pictures up to this many pixels pass whatever the file's size: their cache is small.
constexpr std::uint64_t kAlwaysAllowed = std::uint64_t(1) << 20;

std::uint32_t be16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}
std::uint32_t be32(const std::uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}
std::uint32_t le16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t le32(const std::uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

// ---------------------------------------------------------------------------------------------
// The declared decoded size, for admission

struct Declared {
    std::uint64_t width = 0, height = 0;
    bool wide = false; // 16-bit samples
};

Declared png(std::span<const std::uint8_t> d) {
    if (d.size() < 25 || std::memcmp(&d[12], "IHDR", 4) != 0)
        return {};
    return {be32(&d[16]), be32(&d[20]), d[24] == 16};
}

Declared jpeg(std::span<const std::uint8_t> d) {
    std::size_t i = 2;
    while (i + 10 <= d.size()) {
        if (d[i] != 0xFF)
            return {};
        const std::uint8_t marker = d[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += 2;
            continue;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return {be16(&d[i + 7]), be16(&d[i + 5]), false};
        if (marker == 0xDA)
            return {};
        i += 2 + be16(&d[i + 2]);
    }
    return {};
}

Declared tiff(std::span<const std::uint8_t> d) {
    if (d.size() < 8)
        return {};
    const bool little = d[0] == 'I';
    const auto u16 = [&](std::size_t at) { return little ? le16(&d[at]) : be16(&d[at]); };
    const auto u32 = [&](std::size_t at) { return little ? le32(&d[at]) : be32(&d[at]); };
    const std::size_t ifd = u32(4);
    if (ifd + 2 > d.size())
        return {};
    Declared out;
    const std::size_t entries = u16(ifd);
    for (std::size_t e = 0; e < entries && ifd + 2 + 12 * (e + 1) <= d.size(); ++e) {
        const std::size_t at = ifd + 2 + 12 * e;
        const std::uint32_t tag = u16(at), type = u16(at + 2), count = u32(at + 4);
        const std::uint32_t value = type == 3 ? u16(at + 8) : u32(at + 8);
        if (tag == 256)
            out.width = value;
        else if (tag == 257)
            out.height = value;
        else if (tag == 258 && type == 3) {
            std::uint32_t bits = value;
            if (count > 2) {
                const std::uint32_t offset = u32(at + 8);
                bits = offset + 2 <= d.size() ? u16(offset) : 8;
            }
            out.wide = bits > 8;
        }
    }
    return out;
}

Declared bmp(std::span<const std::uint8_t> d) {
    if (d.size() < 26)
        return {};
    if (le32(&d[14]) == 12)
        return {le16(&d[18]), le16(&d[20]), false};
    const auto height = std::int32_t(le32(&d[22]));
    return {std::uint64_t(std::int32_t(le32(&d[18])) < 0 ? 0 : le32(&d[18])),
            std::uint64_t(height < 0 ? -std::int64_t(height) : height), false};
}

// P1-P6: the numbers after the magic, comments skipped; P7 (PAM): its header lines.
Declared pnm(std::span<const std::uint8_t> d) {
    const std::string_view text(reinterpret_cast<const char*>(d.data()),
                                std::min<std::size_t>(d.size(), 4096));
    if (text.size() < 3 || text[0] != 'P')
        return {};
    if (text[1] == '7') {
        Declared out;
        const auto field = [&](std::string_view name) -> std::uint64_t {
            const std::size_t at = text.find(name);
            return at == std::string_view::npos
                       ? 0
                       : std::strtoull(std::string(text.substr(at + name.size(), 12)).c_str(),
                                       nullptr, 10);
        };
        out.width = field("\nWIDTH ");
        out.height = field("\nHEIGHT ");
        out.wide = field("\nMAXVAL ") > 255;
        return out;
    }
    std::uint64_t numbers[3] = {};
    const int wanted = text[1] == '1' || text[1] == '4' ? 2 : 3;
    std::size_t i = 2;
    for (int n = 0; n < wanted; ++n) {
        while (i < text.size() &&
               (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '#')) {
            if (text[i] == '#')
                while (i < text.size() && text[i] != '\n')
                    ++i;
            else
                ++i;
        }
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
               numbers[n] < kMaxPixels)
            numbers[n] = numbers[n] * 10 + std::uint64_t(text[i++] - '0');
    }
    return {numbers[0], numbers[1], wanted == 3 && numbers[2] > 255};
}

Declared pcx(std::span<const std::uint8_t> d) {
    if (d.size() < 12 || le16(&d[8]) < le16(&d[4]) || le16(&d[10]) < le16(&d[6]))
        return {};
    return {le16(&d[8]) - le16(&d[4]) + 1, le16(&d[10]) - le16(&d[6]) + 1, false};
}

Declared sgi(std::span<const std::uint8_t> d) {
    if (d.size() < 10)
        return {};
    return {be16(&d[6]), be16(&d[8]), d[3] == 2};
}

// The picture frame, after the 512 bytes of header a PICT file may start with.
Declared pict(std::span<const std::uint8_t> d) {
    for (std::size_t at : {std::size_t(514), std::size_t(2)}) {
        if (at + 8 > d.size())
            continue;
        const auto top = std::int16_t(be16(&d[at])), left = std::int16_t(be16(&d[at + 2]));
        const auto bottom = std::int16_t(be16(&d[at + 4])), right = std::int16_t(be16(&d[at + 6]));
        if (bottom > top && right > left)
            return {std::uint64_t(right - left), std::uint64_t(bottom - top), false};
    }
    return {};
}

} // namespace

std::uint64_t pixelsCarriedBy(std::uint64_t fileBytes) {
    return std::min(kMaxPixels, std::max(kAlwaysAllowed, fileBytes * kPixelsPerByte));
}

DecodeStatus judgeDeclared(std::uint64_t width, std::uint64_t height, std::uint64_t carried) {
    if (width == 0 || height == 0)
        return DecodeStatus::Corrupt;
    if (!sizeWithinLimit(width, height))
        return DecodeStatus::TooLarge;
    const std::uint64_t pixels = width * height;
    return pixels <= kAlwaysAllowed || pixels <= carried ? DecodeStatus::Ok : DecodeStatus::Corrupt;
}

std::uint64_t declaredPictureBytes(std::span<const std::uint8_t> data, Format format) {
    Declared declared;
    switch (format) {
    case Format::Png:
        declared = png(data);
        break;
    case Format::Jpeg:
        declared = jpeg(data);
        break;
    case Format::Tiff:
        declared = tiff(data);
        break;
    case Format::Bmp:
        declared = bmp(data);
        break;
    case Format::Pbm:
    case Format::Pgm:
    case Format::Ppm:
    case Format::Pam:
        declared = pnm(data);
        break;
    case Format::Pcx:
        declared = pcx(data);
        break;
    case Format::Sgi:
        declared = sgi(data);
        break;
    case Format::Pict:
        declared = pict(data);
        break;
    case Format::Unknown:
        return 0; // fails at once
    }
    // Beyond the limit it fails before its pixels are allocated; and no file holds more pixels
    // than its bytes can carry, whatever its header says.
    std::uint64_t pixels = kMaxPixels;
    if (declared.width > 0 && declared.height > 0) {
        if (!sizeWithinLimit(declared.width, declared.height))
            return 0;
        pixels = declared.width * declared.height;
    }
    pixels = std::min(pixels, pixelsCarriedBy(data.size()));
    return pixels * (declared.wide ? 8 : 4);
}

} // namespace engine
