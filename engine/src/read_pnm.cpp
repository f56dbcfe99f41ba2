// Reader for the netpbm formats: binary PBM, PGM and PPM (P4, P5, P6), their plain (ASCII)
// forms (P1, P2, P3) and PAM (P7) with one to four channels. Samples go straight from the file
// into the picture, which is the only buffer the size of the picture.
#include "buffers.h"
#include "reader_support.h"
#include "readers.h"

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

DecodeStatus readPlainPnm(std::span<const std::uint8_t> data, Image& out) {
    // The check reads which of the three plain kinds it is from the magic number.
    if (DecodeStatus s = checkDeclaredSize(data, Format::Ppm); s != DecodeStatus::Ok)
        return s;
    const char kind = char(data[1]);
    Header h(data);
    h.skip(2);
    std::uint32_t width = 0, height = 0, maxval = 1;
    if (!h.number(width) || !h.number(height) || (kind != '1' && !h.number(maxval)))
        return DecodeStatus::Corrupt;
    if (width == 0 || height == 0 || maxval == 0 || maxval > 65535)
        return DecodeStatus::Corrupt;
    if (!sizeWithinLimit(width, height))
        return DecodeStatus::TooLarge;
    out.width = width;
    out.height = height;
    out.channels = kind == '3' ? 3 : 1;
    out.bitDepth = maxval > 255 ? 16 : 8;
    out.bilevel = kind == '1' || maxval == 1;
    out.pixels = takeBuffer(out.rowBytes() * height);
    const Scale scale(maxval, out.bitDepth);
    const std::size_t samples = std::size_t(width) * height * out.channels;
    ReadPages pages(data);
    const std::uint8_t* consumed = h.at();
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint32_t v = 0, scaled = 0;
        const bool ok = kind == '1' ? h.bit(v) : h.number(v) && scale(v, scaled);
        if (!ok) {
            out = Image{};
            return DecodeStatus::Corrupt;
        }
        if (kind == '1')
            scaled = v ? 0 : 255; // a 1 is black
        putSample(out, i, scaled);
        if ((i & 0xFFFF) == 0) {
            pages.consumed(consumed, h.at());
            consumed = h.at();
        }
    }
    return DecodeStatus::Ok;
}

DecodeStatus readPam(std::span<const std::uint8_t> data, Image& out) {
    if (DecodeStatus s = checkDeclaredSize(data, Format::Pam); s != DecodeStatus::Ok)
        return s;
    Header h(data);
    h.skip(2);
    std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    for (;;) {
        const std::string_view key = h.word();
        bool ok = true;
        if (key == "WIDTH")
            ok = h.number(width);
        else if (key == "HEIGHT")
            ok = h.number(height);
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
            return DecodeStatus::Corrupt;
    }
    h.skipLine();
    h.skip(1);
    // checkDeclaredSize has vouched for the fields and for the bytes after the header.
    out.width = width;
    out.height = height;
    out.channels = int(depth);
    out.bitDepth = maxval > 255 ? 16 : 8;
    out.bilevel = depth == 1 && maxval == 1;
    const std::size_t inSample = maxval > 255 ? 2 : 1;
    const std::size_t samples = std::size_t(width) * depth;
    const std::size_t inRow = samples * inSample;
    if (h.position() > data.size() || (data.size() - h.position()) / inRow < height)
        return DecodeStatus::Corrupt;
    out.pixels = takeBuffer(out.rowBytes() * height);
    const Scale scale(maxval, out.bitDepth);
    const std::uint8_t* src = h.at();
    ReadPages pages(data);
    for (std::uint32_t y = 0; y < height; ++y, src += inRow) {
        if (inSample == 1 && maxval == 255) {
            std::memcpy(out.row(y), src, inRow);
        } else {
            for (std::size_t i = 0; i < samples; ++i) {
                std::uint32_t scaled;
                if (!scale(inSample == 2 ? be16(src + 2 * i) : src[i], scaled)) {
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
    if (isRawPnm(data))
        return readRawPnm(data, out);
    if (data.size() >= 2 && data[0] == 'P' && data[1] == '7')
        return readPam(data, out);
    if (data.size() >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '3')
        return readPlainPnm(data, out);
    return DecodeStatus::Unrecognised;
}

DecodeStatus readRawPnm(std::span<const std::uint8_t> data, Image& out) {
    if (!isRawPnm(data))
        return DecodeStatus::Unrecognised;
    const char kind = char(data[1]);
    Header h(data);
    h.skip(2);
    std::uint32_t width = 0, height = 0, maxval = 1;
    if (!h.number(width) || !h.number(height) || (kind != '4' && !h.number(maxval)) ||
        !h.endOfHeader())
        return DecodeStatus::Corrupt;
    if (width == 0 || height == 0 || maxval == 0 || maxval > 65535)
        return DecodeStatus::Corrupt;
    if (!sizeWithinLimit(width, height))
        return DecodeStatus::TooLarge;

    const int channels = kind == '6' ? 3 : 1;
    const std::size_t inSample = maxval > 255 ? 2 : 1;
    const std::size_t inRow =
        kind == '4' ? (std::size_t(width) + 7) / 8 : std::size_t(width) * channels * inSample;
    const std::size_t start = h.position();
    if (data.size() - start < inRow * height)
        return DecodeStatus::Corrupt; // truncated
    const std::uint8_t* src = data.data() + start;

    out.width = width;
    out.height = height;
    out.channels = channels;
    out.bitDepth = maxval > 255 ? 16 : 8;
    out.bilevel = kind == '4' || maxval == 1;
    out.pixels = takeBuffer(out.rowBytes() * height);

    if (kind == '4') {
        ReadPages pages(data);
        for (std::uint32_t y = 0; y < height; ++y, src += inRow) {
            if (y > 0)
                pages.consumed(src - inRow, src);
            std::uint8_t* d = out.row(y);
            for (std::uint32_t x = 0; x < width; ++x) // a set bit is black
                d[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
        }
        return DecodeStatus::Ok;
    }
    const std::uint32_t outMax = out.bitDepth == 16 ? 65535 : 255;
    const std::size_t samples = std::size_t(width) * channels;
    ReadPages pages(data);
    for (std::uint32_t y = 0; y < height; ++y, src += inRow) {
        if (y > 0)
            pages.consumed(src - inRow, src);
        if (inSample == 1 && maxval == 255) {
            std::memcpy(out.row(y), src, inRow);
            continue;
        }
        std::uint8_t* d8 = out.row(y);
        auto* d16 = reinterpret_cast<std::uint16_t*>(d8);
        for (std::size_t i = 0; i < samples; ++i) {
            std::uint32_t v =
                inSample == 2 ? std::uint32_t(src[2 * i]) << 8 | src[2 * i + 1] : src[i];
            if (v > maxval) {
                out = Image{};
                return DecodeStatus::Corrupt;
            }
            if (maxval != outMax)
                v = (v * outMax + maxval / 2) / maxval;
            if (out.bitDepth == 16)
                d16[i] = std::uint16_t(v);
            else
                d8[i] = std::uint8_t(v);
        }
    }
    return DecodeStatus::Ok;
}

} // namespace engine
