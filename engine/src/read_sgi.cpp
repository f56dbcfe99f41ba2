// Reader for SGI images: 8 or 16 bits a sample, one to four channels (gray, gray and alpha,
// RGB, RGBA), stored verbatim or run-length coded. The file holds each channel as a plane of
// rows from the bottom up; every row of every plane is decoded straight into its place in the
// picture.
#include "buffers.h"
#include "reader_support.h"
#include "readers.h"
#include "stop.h"

#include <cstring>
#include <memory>
#include <vector>

namespace engine {

namespace {

// Samples of one row of one plane, written every `step` samples into `out`.
template <typename T> struct RowOut {
    T* out;
    std::size_t step;
    void put(std::size_t x, unsigned v) { out[x * step] = T(v); }
};

// Decodes one run-length coded row of `width` samples of `bytes` bytes each from [p, end).
// False when the row is damaged: it runs past the end of its data or past the row's end, or
// stops before the row is full.
template <typename T>
bool expandRow(const std::uint8_t* p, const std::uint8_t* end, unsigned bytes, std::size_t width,
               RowOut<T> row) {
    std::size_t x = 0;
    auto next = [&](unsigned& v) {
        if (std::size_t(end - p) < bytes)
            return false;
        v = bytes == 2 ? be16(p) : *p;
        p += bytes;
        return true;
    };
    while (x < width) {
        unsigned unit;
        if (!next(unit))
            return false;
        const std::size_t count = unit & 0x7F;
        if (count == 0)
            break;
        if (count > width - x)
            return false;
        if (unit & 0x80) {
            for (std::size_t i = 0; i < count; ++i) {
                unsigned v;
                if (!next(v))
                    return false;
                row.put(x++, v);
            }
        } else {
            unsigned v;
            if (!next(v))
                return false;
            for (std::size_t i = 0; i < count; ++i)
                row.put(x++, v);
        }
    }
    return x == width;
}

} // namespace

DecodeStatus readSgi(std::span<const std::uint8_t> d, Image& out) {
    if (d.size() < 512)
        return DecodeStatus::Corrupt;
    const bool rle = d[2] == 1;
    const unsigned bytes = d[3], dimension = be16(&d[4]);
    const std::uint32_t width = be16(&d[6]);
    const std::uint32_t height = dimension == 1 ? 1 : be16(&d[8]);
    const unsigned planes = dimension == 3 ? be16(&d[10]) : 1;
    if (dimension < 1 || dimension > 3 || planes == 0 || (bytes != 1 && bytes != 2))
        return DecodeStatus::Corrupt;
    {
        const std::uint64_t stored = d.size() - 512;
        // Run-length coding: two tables of one 4-byte entry per row and plane; a run unit of up
        // to 127 samples is two units long, and rows may share their encoded data.
        if (rle && stored < std::uint64_t(height) * planes * 8)
            return DecodeStatus::Corrupt;
        const std::uint64_t carried = rle ? stored * 256 / planes : stored / (planes * bytes);
        if (DecodeStatus s = judgeDeclared(width, height, carried); s != DecodeStatus::Ok)
            return s;
    }
    if (be32(&d[104]) != 0) // colour-map files and screen dumps
        return DecodeStatus::Unsupported;
    // Channels past the fourth have no meaning we could show.
    const unsigned channels = planes > 4 ? 4 : planes;

    out.width = width;
    out.height = height;
    out.channels = int(channels);
    out.bitDepth = bytes == 2 ? 16 : 8;
    out.pixels = takeBuffer(out.rowBytes() * height);
    const std::size_t body = d.size() - 512;
    const std::size_t rowBytes = std::size_t(width) * bytes;
    ReadPages pages(d);

    auto decode = [&]<typename T>(T*) -> bool {
        if (!rle) { // plane after plane, as the file holds them
            ReadPages pages(d);
            for (unsigned c = 0; c < channels; ++c) {
                for (std::uint32_t y = 0; y < height; ++y) {
                    pollStop();
                    RowOut<T> row{reinterpret_cast<T*>(out.row(height - 1 - y)) + c, channels};
                    const std::size_t at = (std::size_t(c) * height + y) * rowBytes;
                    if (at + rowBytes > body)
                        return false;
                    const std::uint8_t* p = d.data() + 512 + at;
                    for (std::size_t x = 0; x < width; ++x)
                        row.put(x, bytes == 2 ? be16(p + 2 * x) : p[x]);
                    pages.consumed(p, p + rowBytes);
                }
            }
            return true;
        }
        // Coded rows one picture row at a time, all channels of it; writers put the coded rows
        // of a channel after one another or those of a picture row together, so the rows of
        // each channel are passed in order.
        const std::size_t tables = std::size_t(height) * planes * 4;
        const std::uint8_t* starts = d.data() + 512;
        std::vector<std::unique_ptr<ReadPages>> pages;
        for (unsigned c = 0; c < channels; ++c)
            pages.push_back(std::make_unique<ReadPages>(d));
        for (std::uint32_t y = 0; y < height; ++y) {
            pollStop();
            for (unsigned c = 0; c < channels; ++c) {
                RowOut<T> row{reinterpret_cast<T*>(out.row(height - 1 - y)) + c, channels};
                const std::size_t index = std::size_t(c) * height + y;
                const std::uint32_t start = be32(starts + index * 4);
                const std::uint32_t length = be32(starts + tables + index * 4);
                if (start < 512 + 2 * tables || start > d.size() || length > d.size() - start)
                    return false;
                const std::uint8_t* p = d.data() + start;
                if (!expandRow(p, p + length, bytes, width, row))
                    return false;
                pages[c]->consumed(p, p + length);
            }
        }
        return true;
    };
    if (rle && body / 8 < std::size_t(height) * planes)
        return DecodeStatus::Corrupt;
    const bool ok = bytes == 2 ? decode(static_cast<std::uint16_t*>(nullptr))
                               : decode(static_cast<std::uint8_t*>(nullptr));
    if (!ok) {
        out = Image{};
        return DecodeStatus::Corrupt;
    }
    return DecodeStatus::Ok;
}

} // namespace engine
