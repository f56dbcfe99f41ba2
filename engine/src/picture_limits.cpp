// What a file's headers declare, read before any reader runs, for two purposes:
//  - the sanity check of the old formats (checkDeclaredSize): the size a header declares
//    against the bytes the file holds. Each format's densest encoding bounds how many pixels
//    its bytes can carry; a file far below that bound is cut short or crafted, and fails at
//    once, before the picture's buffer is reserved or a row is decoded;
//  - the decoded size a conversion is admitted with (declaredPictureBytes), read leniently from
//    every format: a header it cannot read only means the most the file could carry.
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
// The most pixels one byte can stand for in a compressed form whose bound we do not compute
// exactly (BMP RLE with skips, JPEG or PNG inside BMP, PICT with its many opcodes). Deflate,
// the densest of them, reaches about 1032 bytes of output per byte; photos and drawings stay
// far below.
constexpr std::uint64_t kPixelsPerByte = 1024;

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
// The sanity check of the old formats

// Ok when `pixels` fit the pixel limit and are not more than the file can carry.
DecodeStatus judge(std::uint64_t width, std::uint64_t height, std::uint64_t carried) {
    if (width == 0 || height == 0)
        return DecodeStatus::Corrupt;
    if (!sizeWithinLimit(width, height))
        return DecodeStatus::TooLarge;
    const std::uint64_t pixels = width * height;
    return pixels <= kAlwaysAllowed || pixels <= carried ? DecodeStatus::Ok : DecodeStatus::Corrupt;
}

DecodeStatus checkBmp(std::span<const std::uint8_t> d) {
    if (d.size() < 26)
        return DecodeStatus::Corrupt;
    const std::uint32_t headerSize = le32(&d[14]);
    std::int64_t width, height;
    std::uint32_t bits, compression = 0;
    if (headerSize == 12) { // OS/2 1.x: 16-bit sizes
        width = le16(&d[18]);
        height = std::int16_t(le16(&d[20]));
        bits = le16(&d[24]);
    } else {
        if (d.size() < 34)
            return DecodeStatus::Corrupt;
        width = std::int32_t(le32(&d[18]));
        height = std::int32_t(le32(&d[22]));
        bits = le16(&d[28]);
        compression = le32(&d[30]);
    }
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return DecodeStatus::Corrupt;
    if (height < 0)
        height = -height;
    const std::uint64_t size = d.size();
    // Uncompressed rows (and bit fields): every pixel is stored.
    const bool stored = compression == 0 || compression == 3 || compression == 6;
    if (stored && bits >= 1 && bits <= 64) {
        const std::uint64_t perByte = std::max<std::uint64_t>(1, 8 / bits);
        return judge(std::uint64_t(width), std::uint64_t(height), size * perByte);
    }
    return judge(std::uint64_t(width), std::uint64_t(height), size * kPixelsPerByte);
}

DecodeStatus checkPcx(std::span<const std::uint8_t> d) {
    if (d.size() < 128)
        return DecodeStatus::Corrupt;
    const std::uint32_t xmin = le16(&d[4]), ymin = le16(&d[6]);
    const std::uint32_t xmax = le16(&d[8]), ymax = le16(&d[10]);
    if (xmax < xmin || ymax < ymin)
        return DecodeStatus::Corrupt;
    const std::uint64_t width = xmax - xmin + 1, height = ymax - ymin + 1;
    const unsigned bits = d[3], planes = std::max<unsigned>(1, d[65]);
    // Run-length coding stores at most 63 bytes in two; a byte holds 8 / bits pixels.
    const std::uint64_t bytesCarried = d[2] == 1 ? (d.size() - 128) * 63 / 2 + 64 : d.size();
    const std::uint64_t pixelsPerByte = std::max<unsigned>(1, 8 / std::max<unsigned>(1, bits));
    return judge(width, height, bytesCarried * pixelsPerByte / planes);
}

DecodeStatus checkSgi(std::span<const std::uint8_t> d) {
    if (d.size() < 512)
        return DecodeStatus::Corrupt;
    const unsigned rle = d[2], bytesPerSample = d[3], dimension = be16(&d[4]);
    std::uint64_t width = be16(&d[6]), height = be16(&d[8]), channels = be16(&d[10]);
    if (dimension == 1) {
        height = 1;
        channels = 1;
    } else if (dimension == 2) {
        channels = 1;
    } else if (dimension != 3) {
        return DecodeStatus::Corrupt;
    }
    if (channels == 0 || (bytesPerSample != 1 && bytesPerSample != 2))
        return DecodeStatus::Corrupt;
    const std::uint64_t body = d.size() - 512;
    if (!rle)
        return judge(width, height, body / (channels * bytesPerSample));
    // Two tables of one 4-byte entry per row and channel; a run unit of up to 127 samples is
    // two units long. Rows may share their encoded data, so allow some more.
    if (body < height * channels * 8)
        return DecodeStatus::Corrupt;
    return judge(width, height, body * 256 / channels);
}

DecodeStatus checkPict(std::span<const std::uint8_t> d) {
    // The frame follows the 2-byte size, after the 512-byte file header when there is one.
    const std::size_t at = pictStart(d);
    if (d.size() < at + 10)
        return DecodeStatus::Corrupt;
    const int top = std::int16_t(be16(&d[at + 2])), left = std::int16_t(be16(&d[at + 4]));
    const int bottom = std::int16_t(be16(&d[at + 6])), right = std::int16_t(be16(&d[at + 8]));
    if (bottom <= top || right <= left)
        return DecodeStatus::Corrupt;
    return judge(std::uint64_t(right - left), std::uint64_t(bottom - top),
                 std::uint64_t(d.size()) * kPixelsPerByte);
}

// Netpbm headers: white space and comments between tokens.
class Tokens {
public:
    explicit Tokens(std::span<const std::uint8_t> d, std::size_t pos) : d_(d), pos_(pos) {}
    std::string_view next() {
        while (pos_ < d_.size()) {
            const std::uint8_t c = d_[pos_];
            if (c == '#') {
                while (pos_ < d_.size() && d_[pos_] != '\n' && d_[pos_] != '\r')
                    ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos_;
            } else {
                break;
            }
        }
        const std::size_t start = pos_;
        while (pos_ < d_.size() && d_[pos_] > ' ' && d_[pos_] != '#')
            ++pos_;
        return {reinterpret_cast<const char*>(d_.data()) + start, pos_ - start};
    }
    // A decimal number of at most 9 digits; false when the token is something else.
    bool number(std::uint64_t& value) {
        const std::string_view t = next();
        if (t.empty() || t.size() > 9)
            return false;
        value = 0;
        for (char c : t) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + std::uint64_t(c - '0');
        }
        return true;
    }
    std::size_t position() const { return pos_; }

private:
    std::span<const std::uint8_t> d_;
    std::size_t pos_;
};

DecodeStatus checkPam(std::span<const std::uint8_t> d) {
    Tokens t(d, 2);
    std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    bool ended = false;
    for (int fields = 0; fields < 64 && !ended; ++fields) {
        const std::string_view key = t.next();
        bool ok = true;
        if (key == "WIDTH")
            ok = t.number(width);
        else if (key == "HEIGHT")
            ok = t.number(height);
        else if (key == "DEPTH")
            ok = t.number(depth);
        else if (key == "MAXVAL")
            ok = t.number(maxval);
        else if (key == "TUPLTYPE")
            ok = !t.next().empty();
        else if (key == "ENDHDR")
            ended = true;
        else
            ok = false;
        if (!ok)
            return DecodeStatus::Corrupt;
    }
    if (!ended || depth == 0 || depth > 4 || maxval == 0 || maxval > 65535)
        return DecodeStatus::Corrupt;
    const std::uint64_t bytesPerPixel = depth * (maxval > 255 ? 2 : 1);
    const std::uint64_t body = d.size() - std::min<std::uint64_t>(d.size(), t.position() + 1);
    return judge(width, height, body / bytesPerPixel);
}

// Plain (ASCII) PBM, PGM and PPM: every sample takes at least one character (PBM) or a digit
// and a separator.
DecodeStatus checkPlainPnm(std::span<const std::uint8_t> d) {
    if (d.size() < 3)
        return DecodeStatus::Corrupt;
    const char kind = char(d[1]);
    if (kind != '1' && kind != '2' && kind != '3')
        return DecodeStatus::Ok; // binary forms have a reader of their own
    Tokens t(d, 2);
    std::uint64_t width = 0, height = 0, maxval = 1;
    if (!t.number(width) || !t.number(height) || (kind != '1' && !t.number(maxval)))
        return DecodeStatus::Corrupt;
    if (maxval == 0 || maxval > 65535)
        return DecodeStatus::Corrupt;
    const std::uint64_t body = d.size() - t.position();
    const std::uint64_t perSample = kind == '1' ? 1 : 2;
    const std::uint64_t samplesPerPixel = kind == '3' ? 3 : 1;
    return judge(width, height, (body + 1) / perSample / samplesPerPixel);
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

DecodeStatus checkDeclaredSize(std::span<const std::uint8_t> data, Format format) {
    switch (format) {
    case Format::Bmp:
        return checkBmp(data);
    case Format::Pcx:
        return checkPcx(data);
    case Format::Sgi:
        return checkSgi(data);
    case Format::Pict:
        return checkPict(data);
    case Format::Pam:
        return checkPam(data);
    case Format::Pbm:
    case Format::Pgm:
    case Format::Ppm:
        return checkPlainPnm(data);
    default:
        return DecodeStatus::Ok;
    }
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
