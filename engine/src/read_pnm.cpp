// Reader for the netpbm formats: binary PBM, PGM and PPM (P4, P5, P6), their plain (ASCII)
// forms (P1, P2, P3) and PAM (P7) with one to four channels. Samples go straight from the file
// into the picture, which is the only buffer the size of the picture.
#include "buffers.h"
#include "reader_support.h"
#include "readers.h"
#include "stop.h"

#include <string_view>

#include <cstring>

namespace engine {

namespace {

class Header {
public:
    explicit Header(std::span<const std::uint8_t> d) : d_(d) {}

    // The next decimal number after white space and comments; false when there is none.
    bool number(std::uint32_t& value) {
        skipSpaceAndComments();
        if (pos_ >= d_.size() || d_[pos_] < '0' || d_[pos_] > '9')
            return false;
        std::uint64_t v = 0;
        while (pos_ < d_.size() && d_[pos_] >= '0' && d_[pos_] <= '9') {
            v = v * 10 + (d_[pos_++] - '0');
            if (v > 0xFFFFFFFFu)
                return false;
        }
        value = std::uint32_t(v);
        return true;
    }

    // The single white-space byte that ends the header.
    bool endOfHeader() {
        if (pos_ >= d_.size() || !isSpace(d_[pos_]))
            return false;
        ++pos_;
        return true;
    }

    std::size_t position() const { return pos_; }
    void skip(std::size_t n) { pos_ += n; }

    // The next word (up to white space or a comment) after white space and comments.
    std::string_view word() {
        skipSpaceAndComments();
        const std::size_t start = pos_;
        while (pos_ < d_.size() && !isSpace(d_[pos_]) && d_[pos_] != '#')
            ++pos_;
        return {reinterpret_cast<const char*>(d_.data()) + start, pos_ - start};
    }
    // The rest of the line, for a PAM header's TUPLTYPE.
    void skipLine() {
        while (pos_ < d_.size() && d_[pos_] != '\n')
            ++pos_;
    }
    // A plain PBM pixel: the next '0' or '1', with or without space before it.
    bool bit(unsigned& value) {
        skipSpaceAndComments();
        if (pos_ >= d_.size() || (d_[pos_] != '0' && d_[pos_] != '1'))
            return false;
        value = d_[pos_++] - '0';
        return true;
    }
    const std::uint8_t* at() const { return d_.data() + pos_; }

private:
    static bool isSpace(std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    void skipSpaceAndComments() {
        while (pos_ < d_.size()) {
            if (isSpace(d_[pos_])) {
                ++pos_;
            } else if (d_[pos_] == '#') {
                while (pos_ < d_.size() && d_[pos_] != '\n' && d_[pos_] != '\r')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    std::span<const std::uint8_t> d_;
    std::size_t pos_ = 0;
};

} // namespace

bool isRawPnm(std::span<const std::uint8_t> data) {
    return data.size() >= 2 && data[0] == 'P' &&
           (data[1] == '4' || data[1] == '5' || data[1] == '6');
}

namespace {

// Samples of `maxval` scaled to the picture's depth; false for a sample above `maxval`.
class Scale {
public:
    Scale(std::uint32_t maxval, int bitDepth)
        : maxval_(maxval), outMax_(bitDepth == 16 ? 65535 : 255) {}
    bool operator()(std::uint32_t v, std::uint32_t& scaled) const {
        if (v > maxval_)
            return false;
        scaled = maxval_ == outMax_ ? v : (v * outMax_ + maxval_ / 2) / maxval_;
        return true;
    }

private:
    std::uint32_t maxval_, outMax_;
};

void putSample(Image& img, std::size_t index, std::uint32_t v) {
    if (img.bitDepth == 16)
        reinterpret_cast<std::uint16_t*>(img.pixels.data())[index] = std::uint16_t(v);
    else
        img.pixels[index] = std::uint8_t(v);
}

// Everything a netpbm header declares, read once by parseHeader; every later step takes its
// values from here.
struct PnmHeader {
    char kind = 0; // the digit of the magic number, '1' to '7'
    std::uint32_t width = 0, height = 0;
    std::uint32_t maxval = 1;
    std::uint32_t channels = 1;
    std::size_t body = 0; // where the samples start

    bool plain() const { return kind >= '1' && kind <= '3'; }
    // Bytes of one stored row, for the binary forms and PAM.
    std::size_t storedRow() const {
        if (kind == '4')
            return (std::size_t(width) + 7) / 8;
        return std::size_t(width) * channels * (maxval > 255 ? 2 : 1);
    }
};

// Reads a PAM header's lines after the magic number. TUPLTYPE is the rest of its line, however
// many words it has; the header ends with the line after ENDHDR.
bool parsePamFields(Header& h, PnmHeader& hd) {
    std::uint32_t depth = 0, maxval = 0;
    for (;;) {
        const std::string_view key = h.word();
        bool ok = true;
        if (key == "WIDTH")
            ok = h.number(hd.width);
        else if (key == "HEIGHT")
            ok = h.number(hd.height);
        else if (key == "DEPTH")
            ok = h.number(depth);
        else if (key == "MAXVAL")
            ok = h.number(maxval);
        else if (key == "TUPLTYPE")
            h.skipLine();
        else if (key == "ENDHDR")
            break;
        else
            ok = false;
        if (!ok)
            return false;
    }
    h.skipLine();
    h.skip(1);
    if (depth == 0 || depth > 4)
        return false;
    hd.channels = depth;
    hd.maxval = maxval;
    return true;
}

// Parses the header of any netpbm form and checks what it declares against the limits and the
// bytes that follow it: Corrupt for a damaged header or too few bytes, TooLarge beyond the
// pixel limit.
DecodeStatus parseHeader(std::span<const std::uint8_t> data, PnmHeader& hd) {
    if (data.size() < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '7')
        return DecodeStatus::Unrecognised;
    hd.kind = char(data[1]);
    Header h(data);
    h.skip(2);
    if (hd.kind == '7') {
        if (!parsePamFields(h, hd))
            return DecodeStatus::Corrupt;
    } else {
        const bool bitmap = hd.kind == '1' || hd.kind == '4';
        hd.channels = hd.kind == '3' || hd.kind == '6' ? 3 : 1;
        if (!h.number(hd.width) || !h.number(hd.height) || (!bitmap && !h.number(hd.maxval)))
            return DecodeStatus::Corrupt;
        if (!hd.plain() && !h.endOfHeader())
            return DecodeStatus::Corrupt;
    }
    hd.body = h.position();
    if (hd.width == 0 || hd.height == 0 || hd.maxval == 0 || hd.maxval > 65535 ||
        hd.body > data.size())
        return DecodeStatus::Corrupt;
    if (!sizeWithinLimit(hd.width, hd.height))
        return DecodeStatus::TooLarge;
    const std::size_t bytes = data.size() - hd.body;
    if (hd.plain()) {
        // Every sample takes at least one character (PBM) or a digit and a separator.
        const std::uint64_t perSample = hd.kind == '1' ? 1 : 2;
        return judgeDeclared(hd.width, hd.height, (bytes + 1) / perSample / hd.channels);
    }
    return bytes / hd.storedRow() < hd.height ? DecodeStatus::Corrupt : DecodeStatus::Ok;
}

DecodeStatus readPlain(std::span<const std::uint8_t> data, const PnmHeader& hd, Image& out) {
    out.width = hd.width;
    out.height = hd.height;
    out.channels = int(hd.channels);
    out.bitDepth = hd.maxval > 255 ? 16 : 8;
    out.bilevel = hd.kind == '1' || hd.maxval == 1;
    out.pixels = takeBuffer(out.rowBytes() * hd.height);
    const Scale scale(hd.maxval, out.bitDepth);
    const std::size_t samples = std::size_t(hd.width) * hd.height * hd.channels;
    Header h(data);
    h.skip(hd.body);
    ReadPages pages(data);
    const std::uint8_t* consumed = h.at();
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint32_t v = 0, scaled = 0;
        const bool ok = hd.kind == '1' ? h.bit(v) : h.number(v) && scale(v, scaled);
        if (!ok) {
            out = Image{};
            return DecodeStatus::Corrupt;
        }
        if (hd.kind == '1')
            scaled = v ? 0 : 255; // a 1 is black
        putSample(out, i, scaled);
        if ((i & 0xFFFF) == 0) {
            pages.consumed(consumed, h.at());
            consumed = h.at();
        }
    }
    return DecodeStatus::Ok;
}

// P4, P5, P6 and PAM: rows of bits, bytes or big-endian 16-bit samples.
DecodeStatus readStored(std::span<const std::uint8_t> data, const PnmHeader& hd, Image& out) {
    out.width = hd.width;
    out.height = hd.height;
    out.channels = int(hd.channels);
    out.bitDepth = hd.maxval > 255 ? 16 : 8;
    out.bilevel = hd.kind == '4' || hd.maxval == 1;
    out.pixels = takeBuffer(out.rowBytes() * hd.height);
    const std::size_t inRow = hd.storedRow();
    const std::uint8_t* src = data.data() + hd.body;
    ReadPages pages(data);
    if (hd.kind == '4') {
        for (std::uint32_t y = 0; y < hd.height; ++y, src += inRow) {
            pollStop();
            std::uint8_t* d = out.row(y);
            for (std::uint32_t x = 0; x < hd.width; ++x) // a set bit is black
                d[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
            pages.consumed(src, src + inRow);
        }
        return DecodeStatus::Ok;
    }
    const bool wide = hd.maxval > 255;
    const Scale scale(hd.maxval, out.bitDepth);
    const std::size_t samples = std::size_t(hd.width) * hd.channels;
    for (std::uint32_t y = 0; y < hd.height; ++y, src += inRow) {
        pollStop();
        if (!wide && hd.maxval == 255) {
            std::memcpy(out.row(y), src, inRow);
        } else {
            for (std::size_t i = 0; i < samples; ++i) {
                std::uint32_t scaled;
                if (!scale(wide ? be16(src + 2 * i) : src[i], scaled)) {
                    out = Image{};
                    return DecodeStatus::Corrupt;
                }
                putSample(out, std::size_t(y) * samples + i, scaled);
            }
        }
        pages.consumed(src, src + inRow);
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus readPnm(std::span<const std::uint8_t> data, Image& out) {
    PnmHeader hd;
    if (DecodeStatus s = parseHeader(data, hd); s != DecodeStatus::Ok)
        return s;
    return hd.plain() ? readPlain(data, hd, out) : readStored(data, hd, out);
}

DecodeStatus readRawPnm(std::span<const std::uint8_t> data, Image& out) {
    if (!isRawPnm(data))
        return DecodeStatus::Unrecognised;
    return readPnm(data, out);
}

} // namespace engine
