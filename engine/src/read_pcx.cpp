// Reader for PCX: 1, 2, 4 and 8 bits a pixel in one to four planes, run-length coded or stored.
// Rows are decoded one at a time into a buffer of one scan line and from there straight into
// the picture; palette pictures first land as 8-bit indices in the picture's own buffer.
#include "buffers.h"
#include "metadata.h"
#include "reader_support.h"
#include "readers.h"
#include "stop.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// The run-length stream of the pixel data. Runs may cross the end of a plane or a row, as some
// writers let them.
class Runs {
public:
    Runs(const std::uint8_t* begin, const std::uint8_t* end, bool coded)
        : p_(begin), end_(end), coded_(coded) {}

    // Fills `out` with the next bytes; false when the data ends first.
    bool read(std::uint8_t* out, std::size_t n) {
        if (!coded_) {
            if (std::size_t(end_ - p_) < n)
                return false;
            std::memcpy(out, p_, n);
            p_ += n;
            return true;
        }
        while (n > 0) {
            if (left_ == 0) {
                if (p_ == end_)
                    return false;
                const std::uint8_t c = *p_++;
                if ((c & 0xC0) == 0xC0) {
                    if (p_ == end_)
                        return false;
                    left_ = c & 0x3F;
                    value_ = *p_++;
                    continue;
                }
                left_ = 1;
                value_ = c;
            }
            const std::size_t k = std::min<std::size_t>(left_, n);
            std::memset(out, value_, k);
            out += k;
            n -= k;
            left_ -= unsigned(k);
        }
        return true;
    }
    const std::uint8_t* position() const { return p_; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool coded_;
    unsigned left_ = 0;
    std::uint8_t value_ = 0;
};

} // namespace

namespace {

DecodeStatus readPcxPixels(std::span<const std::uint8_t> d, Image& out);

} // namespace

DecodeStatus readPcx(std::span<const std::uint8_t> d, Image& out) {
    const DecodeStatus s = readPcxPixels(d, out);
    if (s == DecodeStatus::Ok) // the horizontal and vertical dots per inch
        out.resolution = resolutionIn(d[12] | d[13] << 8, d[14] | d[15] << 8, 2);
    return s;
}

namespace {

DecodeStatus readPcxPixels(std::span<const std::uint8_t> d, Image& out) {
    if (d.size() < 128 || d[0] != 0x0A)
        return DecodeStatus::Corrupt;
    const unsigned encoding = d[2], bits = d[3], planes = d[65];
    const unsigned xmin = le16(&d[4]), ymin = le16(&d[6]), xmax = le16(&d[8]), ymax = le16(&d[10]);
    if (xmax < xmin || ymax < ymin)
        return DecodeStatus::Corrupt;
    const std::uint32_t width = xmax - xmin + 1;
    const std::uint32_t height = ymax - ymin + 1;
    const std::size_t lineBytes = le16(&d[66]);
    {
        // Run-length coding stores at most 63 bytes in two; a byte holds 8 / bits pixels.
        const std::uint64_t carried = encoding == 1 ? (d.size() - 128) * 63 / 2 + 64 : d.size();
        const std::uint64_t perByte = std::max<unsigned>(1, 8 / std::max<unsigned>(1, bits));
        if (DecodeStatus s =
                judgeDeclared(width, height, carried * perByte / std::max<unsigned>(1, planes));
            s != DecodeStatus::Ok)
            return s;
    }
    if (encoding > 1)
        return DecodeStatus::Unsupported;
    const bool indexed = (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                         (bits == 1 && planes >= 2 && planes <= 4);
    const bool direct = bits == 8 && (planes == 3 || planes == 4);
    if (!indexed && !direct)
        return DecodeStatus::Unsupported;
    if (lineBytes == 0 || lineBytes < (std::size_t(width) * bits + 7) / 8)
        return DecodeStatus::Corrupt;

    // The palette: 16 colours in the header, or 256 after a 12 at the end of the file.
    Palette palette;
    const std::uint8_t* dataEnd = d.data() + d.size();
    if (bits == 8 && planes == 1) {
        if (d.size() >= 128 + 769 && d[d.size() - 769] == 12) {
            const std::uint8_t* p = dataEnd - 768;
            for (unsigned i = 0; i < 256; ++i)
                palette.colours[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
            dataEnd -= 769;
        } else { // no palette: levels of gray
            for (unsigned i = 0; i < 256; ++i)
                palette.colours[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
        }
    } else if (bits == 1 && planes == 1 &&
               std::all_of(&d[16], &d[22], [](std::uint8_t v) { return v == 0; })) {
        palette.colours[1] = {255, 255, 255}; // no colours given: black and white
    } else {
        for (unsigned i = 0; i < 16; ++i)
            palette.colours[i] = {d[16 + 3 * i], d[17 + 3 * i], d[18 + 3 * i]};
    }

    out.width = width;
    out.height = height;
    out.bitDepth = 8;
    out.channels = direct ? int(planes) : 3;
    out.pixels = takeBuffer(out.rowBytes() * height);
    Bytes line(lineBytes * planes);
    Runs runs(d.data() + 128, dataEnd, encoding == 1);
    ReadPages pages(d);
    const unsigned mask = (1u << bits) - 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        pollStop();
        const std::uint8_t* before = runs.position();
        if (!runs.read(line.data(), line.size())) {
            out = Image{};
            return DecodeStatus::Corrupt;
        }
        pages.consumed(before, runs.position());
        if (direct) {
            std::uint8_t* o = out.row(y);
            for (std::uint32_t x = 0; x < width; ++x)
                for (unsigned c = 0; c < planes; ++c)
                    *o++ = line[c * lineBytes + x];
            continue;
        }
        std::uint8_t* o = out.pixels.data() + std::size_t(y) * width;
        if (bits == 8) {
            std::memcpy(o, line.data(), width);
        } else if (planes == 1) {
            const unsigned perByte = 8 / bits;
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned shift = 8 - bits * (x % perByte + 1);
                o[x] = std::uint8_t(line[x / perByte] >> shift & mask);
            }
        } else { // one bit of the index in each plane
            for (std::uint32_t x = 0; x < width; ++x) {
                unsigned v = 0;
                for (unsigned c = 0; c < planes; ++c)
                    v |= unsigned(line[c * lineBytes + x / 8] >> (7 - x % 8) & 1) << c;
                o[x] = std::uint8_t(v);
            }
        }
    }
    if (direct) {
        if (planes == 4) { // an alpha plane that hides everything is not meant as alpha
            bool visible = false;
            for (std::size_t i = 3; i < out.pixels.size() && !visible; i += 4)
                visible = out.pixels[i] != 0;
            if (!visible) {
                std::uint8_t* p = out.pixels.data();
                for (std::size_t i = 0, n = std::size_t(width) * height; i < n; ++i)
                    std::memmove(p + 3 * i, p + 4 * i, 3);
                out.pixels.resize(std::size_t(width) * height * 3);
                out.channels = 3;
            }
        }
        return DecodeStatus::Ok;
    }
    palette.expand(out);
    return DecodeStatus::Ok;
}

} // namespace

} // namespace engine
