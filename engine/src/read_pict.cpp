// Reader for QuickDraw pictures (PICT), version 1 and 2, with or without the 512-byte file
// header. The opcodes are walked one after another; those that draw pixels (BitsRect,
// BitsRgn, PackBitsRect, PackBitsRgn, DirectBitsRect, DirectBitsRgn) are drawn onto a white
// canvas of the picture's frame, row by row through a buffer of one row; every other opcode is
// skipped by its length. Pixels: 1-bit bitmaps, 1-, 2-, 4- and 8-bit pixel maps with their
// colour table, 16- and 32-bit direct pixels, stored or PackBits-compressed (pack types 0-4).
// Shapes, text and QuickTime data are not drawn: a picture without pixels is not supported.
#include "buffers.h"
#include "metadata.h"
#include "reader_support.h"
#include "readers.h"
#include "stop.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace engine {

namespace {

struct Rect {
    int top = 0, left = 0, bottom = 0, right = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// A damaged picture: thrown from deep inside the opcode walk, caught once at the top.
struct Damaged {};
struct NotSupported {};

class Reader {
public:
    Reader(std::span<const std::uint8_t> d, std::size_t pos)
        : d_(d), pos_(pos), start_(pos), pages_(d) {}

    void need(std::size_t n) const {
        if (d_.size() - pos_ < n)
            throw Damaged{};
    }
    unsigned u8() {
        need(1);
        return d_[pos_++];
    }
    unsigned u16() {
        need(2);
        const unsigned v = be16(&d_[pos_]);
        pos_ += 2;
        return v;
    }
    int s16() { return std::int16_t(u16()); }
    std::uint32_t u32() {
        need(4);
        const std::uint32_t v = be32(&d_[pos_]);
        pos_ += 4;
        return v;
    }
    Rect rect() {
        Rect r;
        r.top = s16();
        r.left = s16();
        r.bottom = s16();
        r.right = s16();
        return r;
    }
    void skip(std::size_t n) {
        need(n);
        pos_ += n;
    }
    const std::uint8_t* take(std::size_t n) {
        need(n);
        const std::uint8_t* p = &d_[pos_];
        pos_ += n;
        pages_.consumed(p, p + n);
        return p;
    }
    // Opcodes of version 2 pictures start on an even offset from the picture's start.
    void align() {
        if ((pos_ - start_) % 2 != 0)
            skip(1);
    }
    std::size_t position() const { return pos_; }
    // Goes back to a position read before, to read the same bytes another way.
    void seek(std::size_t pos) { pos_ = pos; }
    unsigned peek() const {
        need(1);
        return d_[pos_];
    }

private:
    std::span<const std::uint8_t> d_;
    std::size_t pos_;
    std::size_t start_;
    ReadPages pages_; // the pixel data passed so far
};

// PackBits of bytes (or of 2-byte words) from `in` into exactly `out.size()` bytes. Returns how
// many of the `length` bytes it used.
std::size_t unpackBits(const std::uint8_t* in, std::size_t length, std::span<std::uint8_t> out,
                       unsigned unit) {
    std::size_t i = 0, o = 0;
    while (o < out.size()) {
        if (i >= length)
            throw Damaged{};
        const int n = std::int8_t(in[i++]);
        if (n == -128)
            continue;
        if (n >= 0) {
            const std::size_t bytes = std::size_t(n + 1) * unit;
            if (length - i < bytes || out.size() - o < bytes)
                throw Damaged{};
            std::memcpy(&out[o], in + i, bytes);
            i += bytes;
            o += bytes;
        } else {
            const std::size_t count = std::size_t(1 - n);
            if (length - i < unit || out.size() - o < count * unit)
                throw Damaged{};
            for (std::size_t k = 0; k < count; ++k, o += unit)
                std::memcpy(&out[o], in + i, unit);
            i += unit;
        }
    }
    return i;
}

class Picture {
public:
    Picture(std::span<const std::uint8_t> d, std::size_t at)
        : r_(d, at), carried_(std::uint64_t(d.size()) * kPixelsPerByte) {}

    DecodeStatus read(Image& out) {
        r_.skip(2); // the low 16 bits of the picture's size
        frame_ = r_.rect();
        if (frame_.width() <= 0 || frame_.height() <= 0)
            return DecodeStatus::Corrupt;
        if (DecodeStatus s = judgeDeclared(std::uint32_t(frame_.width()),
                                           std::uint32_t(frame_.height()), carried_);
            s != DecodeStatus::Ok)
            return s;
        // Version: 0x11 0x01 for version 1; 0x0011 0x02FF for version 2.
        const unsigned first = r_.u16();
        if (first == 0x1101) {
            v2_ = false;
        } else if (first != 0x0011 || r_.u16() != 0x02FF) {
            return DecodeStatus::Corrupt;
        }
        out_ = &out;
        out.width = std::uint32_t(frame_.width());
        out.height = std::uint32_t(frame_.height());
        out.channels = 3;
        out.bitDepth = 8;
        // The canvas is allocated at the first opcode that draws on it.
        for (;;) {
            if (v2_)
                r_.align();
            const unsigned op = v2_ ? r_.u16() : r_.u8();
            if (op == 0xFF)
                break;
            opcode(op);
        }
        if (!drawn_)
            return DecodeStatus::Unsupported;
        paintRest();
        return DecodeStatus::Ok;
    }

private:
    // The canvas is white where nothing is drawn. Its rows are painted white as drawing first
    // reaches them, and the rest once the picture is complete: a damaged picture costs only the
    // rows it reached.
    void canvas() {
        if (drawn_)
            return;
        drawn_ = true;
        out_->pixels = takeBuffer(out_->rowBytes() * out_->height);
        painted_.assign(out_->height, false);
    }
    std::uint8_t* canvasRow(std::uint32_t y) {
        std::uint8_t* row = out_->row(y);
        if (!painted_[y]) {
            std::memset(row, 0xFF, out_->rowBytes());
            painted_[y] = true;
        }
        return row;
    }
    void paintRest() {
        for (std::uint32_t y = 0; y < out_->height; ++y)
            canvasRow(y);
    }

    void skipWordLength() { r_.skip(r_.u16()); }
    void skipRegion() { // the size includes its own two bytes
        const unsigned size = r_.u16();
        if (size < 2)
            throw Damaged{};
        r_.skip(size - 2);
    }
    void skipText(std::size_t before) {
        r_.skip(before);
        r_.skip(r_.u8());
    }

    void opcode(unsigned op) {
        if (op >= 0x0100) {
            if (op <= 0x7FFF)
                r_.skip((op >> 8) * 2); // reserved, and the version 2 header (0x0C00)
            else if (op >= 0x8100 || op == 0x8200 || op == 0x8201)
                r_.skip(r_.u32());
            return; // 0x8000-0x80FF: no data
        }
        switch (op) {
        case 0x00: // NOP
        case 0x17: // reserved
        case 0x18:
        case 0x19:
        case 0x1C: // HiliteMode
        case 0x1E: // DefHilite
            return;
        case 0x01: // Clip
            skipRegion();
            return;
        case 0x02:
        case 0x09:
        case 0x0A:
        case 0x10:
        case 0x20:
            r_.skip(8);
            return;
        case 0x03:
        case 0x05:
        case 0x08:
        case 0x0D:
        case 0x15:
        case 0x16:
        case 0x23:
        case 0xA0:
            r_.skip(2);
            return;
        case 0x04:
            r_.skip(1);
            return;
        case 0x06:
        case 0x07:
        case 0x0B:
        case 0x0C:
        case 0x0E:
        case 0x0F:
        case 0x21:
            r_.skip(4);
            return;
        case 0x11: // version
            r_.skip(v2_ ? 2 : 1);
            return;
        case 0x12:
        case 0x13:
        case 0x14:
            pixPattern();
            return;
        case 0x1A:
        case 0x1B:
        case 0x1D:
        case 0x1F:
        case 0x22:
            r_.skip(6);
            return;
        case 0x28:
            skipText(4);
            return;
        case 0x29:
        case 0x2A:
            skipText(1);
            return;
        case 0x2B:
            skipText(2);
            return;
        case 0x90:
        case 0x91:
        case 0x98:
        case 0x99:
        case 0x9A:
        case 0x9B:
            pixels(op);
            return;
        case 0xA1: // long comment
            r_.skip(2);
            skipWordLength();
            return;
        default:
            break;
        }
        if (op <= 0x2F || (op >= 0x92 && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF))
            skipWordLength();
        else if (op >= 0x30 && op <= 0x37)
            r_.skip(8);
        else if ((op >= 0x40 && op <= 0x47) || (op >= 0x50 && op <= 0x57))
            r_.skip(8);
        else if (op >= 0x60 && op <= 0x67)
            r_.skip(12);
        else if (op >= 0x68 && op <= 0x6F)
            r_.skip(4);
        else if ((op >= 0x70 && op <= 0x77) || (op >= 0x80 && op <= 0x87))
            skipRegion();
        else if (op >= 0xD0 && op <= 0xFE)
            r_.skip(r_.u32());
        // 0x38-0x3F, 0x48-0x4F, 0x58-0x5F, 0x78-0x7F, 0x88-0x8F, 0xB0-0xCF: no data
    }

    struct PixMap {
        unsigned rowBytes = 0;
        bool isPixMap = false;
        Rect bounds;
        unsigned packType = 0, pixelSize = 1, cmpCount = 1;
    };

    PixMap pixMap(bool direct) {
        PixMap m;
        if (direct)
            r_.skip(4); // base address
        const unsigned rowBytes = r_.u16();
        m.isPixMap = (rowBytes & 0x8000) != 0;
        m.rowBytes = rowBytes & 0x3FFF;
        m.bounds = r_.rect();
        if (m.isPixMap) {
            r_.skip(2); // version
            m.packType = r_.u16();
            r_.skip(4);                       // packSize
            const std::uint32_t h = r_.u32(); // Fixed 16.16
            const std::uint32_t v = r_.u32();
            if (out_ && !out_->resolution.known())
                // Signed: a negative one is no resolution.
                out_->resolution =
                    resolutionIn(std::int32_t(h) / 65536.0, std::int32_t(v) / 65536.0, 2);
            r_.skip(2); // pixelType
            m.pixelSize = r_.u16();
            m.cmpCount = r_.u16();
            r_.skip(2 + 4 + 4 + 4); // cmpSize, planeBytes, pmTable, pmReserved
            if (m.packType == 0)    // the default packing of the pixel size
                m.packType = m.pixelSize == 32 ? 4 : m.pixelSize == 16 ? 3 : 0;
        }
        if (m.bounds.width() <= 0 || m.bounds.height() <= 0 || m.rowBytes == 0)
            throw Damaged{};
        return m;
    }

    void colourTable(std::array<Rgb, 256>& table) {
        r_.skip(4); // seed
        const unsigned flags = r_.u16();
        const unsigned entries = r_.u16() + 1;
        if (entries > 256)
            throw Damaged{};
        for (unsigned i = 0; i < entries; ++i) {
            const unsigned value = r_.u16();
            const Rgb c = {std::uint8_t(r_.u16() >> 8), std::uint8_t(r_.u16() >> 8),
                           std::uint8_t(r_.u16() >> 8)};
            table[(flags & 0x8000) ? i : value & 0xFF] = c;
        }
    }

    static unsigned packUnit(const PixMap& m) {
        return m.pixelSize == 16 && m.packType == 3 ? 2 : 1;
    }

    // Whether the rows of `m` that follow are PackBits-compressed. Rows under 8 bytes are
    // stored as they are, but some writers pack them too: they are taken as packed when every
    // row unpacks exactly.
    bool packedRows(const PixMap& m) {
        if (m.isPixMap && m.pixelSize >= 16 && (m.packType == 1 || m.packType == 2))
            return false;
        if (m.rowBytes >= 8)
            return true;
        std::vector<std::uint8_t> row(rowLength(m, true));
        return allRowsPacked(m.bounds.height(), row, packUnit(m));
    }

    // The rows of a pixel map, each expanded into `row` (`expanded` bytes) and handed to
    // `draw` with its number.
    template <typename Draw>
    void rows(const PixMap& m, bool packed, std::size_t expanded, Draw draw) {
        std::vector<std::uint8_t> row(expanded);
        const unsigned unit = packUnit(m);
        for (int y = 0; y < m.bounds.height(); ++y) {
            pollStop();
            if (!packed) {
                const std::size_t n =
                    m.rowBytes >= 8 && m.isPixMap && m.pixelSize == 32 && m.packType == 2
                        ? std::size_t(m.bounds.width()) * 3
                        : m.rowBytes;
                const std::uint8_t* p = r_.take(n);
                std::fill(row.begin(), row.end(), 0);
                std::memcpy(row.data(), p, std::min(n, row.size()));
            } else {
                packedRow(m.rowBytes, row, unit);
            }
            draw(y, row.data());
        }
    }

    enum class Fit { None, Loose, Exact };

    // One packed row with a byte count (or a word count when `word`): Exact when the count's
    // bytes unpack into exactly the row, Loose when they fill it with bytes to spare.
    Fit tryPackedRow(bool word, std::span<std::uint8_t> row, unsigned unit) {
        try {
            const std::size_t length = word ? r_.u16() : r_.u8();
            const std::size_t used = unpackBits(r_.take(length), length, row, unit);
            return used == length ? Fit::Exact : Fit::Loose;
        } catch (const Damaged&) {
            return Fit::None;
        }
    }

    // A packed row after its count. The count is a word for rows of more than 250 bytes, but
    // common writers switch to a word at about 200 bytes, or by the packed length: so a count
    // whose first byte is zero is a word (no row packs into nothing), and a row that does not
    // unpack exactly with one size of count is read again with the other.
    void packedRow(unsigned rowBytes, std::span<std::uint8_t> row, unsigned unit) {
        const std::size_t at = r_.position();
        const bool word = rowBytes > 250 || r_.peek() == 0;
        const Fit first = tryPackedRow(word, row, unit);
        if (first == Fit::Exact)
            return;
        r_.seek(at);
        if (tryPackedRow(!word, row, unit) == Fit::Exact)
            return;
        r_.seek(at);
        if (first == Fit::None || tryPackedRow(word, row, unit) == Fit::None)
            throw Damaged{};
    }

    // Whether the next `height` rows all read as exactly packed rows with byte counts. Reads
    // nothing in the end.
    bool allRowsPacked(int height, std::span<std::uint8_t> row, unsigned unit) {
        const std::size_t at = r_.position();
        bool packed = true;
        for (int y = 0; y < height && packed; ++y)
            packed = tryPackedRow(false, row, unit) == Fit::Exact;
        r_.seek(at);
        return packed;
    }

    void pixPattern() {
        const unsigned type = r_.u16();
        r_.skip(8);
        if (type == 2) {
            r_.skip(6);
            return;
        }
        if (type != 1)
            throw Damaged{};
        const PixMap m = pixMap(false);
        std::array<Rgb, 256> table{};
        colourTable(table);
        const bool packed = packedRows(m);
        rows(m, packed, rowLength(m, packed), [](int, const std::uint8_t*) {});
    }

    // The bytes of one row once unpacked: 32-bit pixels packed as planes drop the unused one.
    static std::size_t rowLength(const PixMap& m, bool packed) {
        if (m.isPixMap && m.pixelSize == 32 && m.packType == 4 && packed)
            return std::size_t(m.bounds.width()) * (m.cmpCount == 4 ? 4 : 3);
        return m.rowBytes;
    }

    void pixels(unsigned op) {
        const bool direct = op == 0x9A || op == 0x9B;
        const PixMap m = pixMap(direct);
        std::array<Rgb, 256> table{};
        if (!m.isPixMap) { // a bitmap: 0 white, 1 black
            table[0] = {255, 255, 255};
        } else if (!direct) {
            if (m.pixelSize != 1 && m.pixelSize != 2 && m.pixelSize != 4 && m.pixelSize != 8)
                throw NotSupported{};
            colourTable(table);
        } else if (m.pixelSize != 16 && m.pixelSize != 32) {
            throw NotSupported{};
        }
        const Rect src = r_.rect();
        const Rect dst = r_.rect();
        r_.skip(2); // transfer mode
        if (op == 0x91 || op == 0x99 || op == 0x9B)
            skipRegion();
        if (src.width() != dst.width() || src.height() != dst.height())
            throw NotSupported{}; // scaled drawing
        const unsigned bits = m.isPixMap ? m.pixelSize : 1;
        const bool packed = packedRows(m);
        const std::size_t expanded = rowLength(m, packed);
        const std::size_t width = std::size_t(m.bounds.width());
        if (direct && !m.isPixMap)
            throw Damaged{}; // direct pixels come in a pixel map
        // Every layout's row must hold what drawing takes from it.
        enum class Layout { Indexed, Rgb555, Xrgb, Rgb, Planes } layout = Layout::Indexed;
        std::size_t needed = (width * bits + 7) / 8;
        if (direct && bits == 16) {
            layout = Layout::Rgb555;
            needed = width * 2;
        } else if (direct && ((m.rowBytes < 8 && !packed) || m.packType == 1)) {
            layout = Layout::Xrgb;
            needed = width * 4;
        } else if (direct && m.packType == 2) {
            layout = Layout::Rgb;
            needed = width * 3;
        } else if (direct) {
            layout = Layout::Planes;
            needed = width * (m.cmpCount == 4 ? 4 : 3);
        }
        if (expanded < needed)
            throw Damaged{};
        canvas();
        // Which columns of the bounds land on the canvas, and where.
        const int firstX = std::max({src.left, m.bounds.left, src.left + frame_.left - dst.left});
        const int endX = std::min({src.right, m.bounds.right, src.left + frame_.right - dst.left});
        const int dx = dst.left - src.left - frame_.left;
        const int dy = dst.top - src.top - frame_.top;
        Image& img = *out_;
        rows(m, packed, expanded, [&](int y, const std::uint8_t* row) {
            const int by = m.bounds.top + y;
            if (by < src.top || by >= src.bottom || by + dy < 0 || by + dy >= int(img.height))
                return;
            std::uint8_t* o = canvasRow(std::uint32_t(by + dy));
            for (int bx = firstX; bx < endX; ++bx) {
                const int x = bx - m.bounds.left;
                std::uint8_t* p = o + std::size_t(bx + dx) * 3;
                switch (layout) {
                case Layout::Indexed: {
                    const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
                    const unsigned index =
                        row[x / perByte] >> (8 - bits * (x % perByte + 1)) & mask;
                    std::memcpy(p, table[index].data(), 3);
                    break;
                }
                case Layout::Rgb555: {
                    const unsigned v = be16(row + 2 * x);
                    p[0] = std::uint8_t(((v >> 10 & 31) * 255 + 15) / 31);
                    p[1] = std::uint8_t(((v >> 5 & 31) * 255 + 15) / 31);
                    p[2] = std::uint8_t(((v & 31) * 255 + 15) / 31);
                    break;
                }
                case Layout::Xrgb:
                    std::memcpy(p, row + 4 * x + 1, 3);
                    break;
                case Layout::Rgb:
                    std::memcpy(p, row + 3 * x, 3);
                    break;
                case Layout::Planes: { // red, green, blue (after alpha when there are four)
                    const std::uint8_t* s = row + (m.cmpCount == 4 ? width : 0) + x;
                    p[0] = s[0];
                    p[1] = s[width];
                    p[2] = s[2 * width];
                    break;
                }
                }
            }
        });
    }

    Reader r_;
    std::uint64_t carried_; // the most pixels the file's bytes can carry
    Rect frame_;
    std::vector<bool> painted_; // the canvas rows painted white so far
    bool v2_ = true;
    bool drawn_ = false;
    Image* out_ = nullptr;
};

} // namespace

DecodeStatus readPict(std::span<const std::uint8_t> d, Image& out) {
    // The frame follows the 512-byte file header when there is one.
    const std::size_t at = pictStart(d);
    try {
        Picture picture(d, at);
        const DecodeStatus s = picture.read(out);
        if (s != DecodeStatus::Ok)
            out = Image{};
        return s;
    } catch (const Damaged&) {
        out = Image{};
        return DecodeStatus::Corrupt;
    } catch (const NotSupported&) {
        out = Image{};
        return DecodeStatus::Unsupported;
    }
}

} // namespace engine
