// Format recognition from a file's first bytes.
#include "format.h"

#include <algorithm>
#include <initializer_list>

namespace engine {

namespace {

// Compares the first bytes exactly; data shorter than the magic never matches.
bool startsWith(std::span<const std::uint8_t> d, std::initializer_list<std::uint8_t> magic) {
    return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin());
}

// Big-endian: the bytes 0x01 0xDA give 474.
unsigned be16(const std::uint8_t* p) {
    return unsigned(p[0]) << 8 | p[1];
}

// What may follow a netpbm magic number: white space or a comment.
bool isPnmSeparator(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '#';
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

// Returns the first match in this order. A picture after a 512-byte prefix is tried before PCX,
// and a picture at offset 0, whose test is only a frame and an opcode, comes last.
Format sniffFormat(std::span<const std::uint8_t> d) {
    if (startsWith(d, {0xFF, 0xD8, 0xFF}))
        return Format::Jpeg;
    if (startsWith(d, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}))
        return Format::Png;
    if (startsWith(d, {'I', 'I', 42, 0}) || startsWith(d, {'M', 'M', 0, 42}) ||
        startsWith(d, {'I', 'I', 43, 0}) || startsWith(d, {'M', 'M', 0, 43}))
        return Format::Tiff;
    // BMP also requires at least 26 bytes.
    if (d.size() >= 26 && (startsWith(d, {'B', 'M'}) || startsWith(d, {'B', 'A'})))
        return Format::Bmp;
    // "P6\n" gives Ppm, while "P6x" or "P8 " matches no netpbm format.
    if (d.size() >= 3 && d[0] == 'P' && isPnmSeparator(d[2])) {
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
    // Needs 512 bytes, 474 big-endian first, byte 2 at most 1 and byte 3 equal to 1 or 2.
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

// Returns 512 when a picture is found after the 512-byte prefix, otherwise 0, even if there is no
// picture at 0 either.
std::size_t pictStart(std::span<const std::uint8_t> data) {
    return pictAt(data, 512) ? 512 : 0;
}

} // namespace engine
