// Reader for the binary netpbm formats P4, P5 and P6. These are the ones that get very large
// (scans, renders, the output of other tools); read here they cost one buffer the size of the
// picture, where GraphicsMagick's pixel cache would take 8 to 10 bytes a pixel and many times
// longer. The plain (ASCII) forms and PAM still go through GraphicsMagick.
#include "buffers.h"
#include "decode.h"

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
        for (std::uint32_t y = 0; y < height; ++y, src += inRow) {
            std::uint8_t* d = out.row(y);
            for (std::uint32_t x = 0; x < width; ++x) // a set bit is black
                d[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
        }
        return DecodeStatus::Ok;
    }
    const std::uint32_t outMax = out.bitDepth == 16 ? 65535 : 255;
    const std::size_t samples = std::size_t(width) * channels;
    for (std::uint32_t y = 0; y < height; ++y, src += inRow) {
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
