// SGI image file (.sgi/.rgb) with RLE storage: a 512-byte header, then a table of row start
// offsets and one of row lengths (one entry per channel per row), then the encoded rows.
// Rows are counted from the bottom. Samples are 1 or 2 bytes; with 2 bytes the run counts
// are 16-bit as well. The tables are filled in at the end by writing at their position in
// the file, so the rows can be streamed out as they are encoded.
//
// ImageMagick (6.9) and GraphicsMagick (1.3) misread single-channel 16-bit files (one takes
// the samples as palette indices, the other as red only), so 16-bit gray is stored as three
// channels whose table entries all point at the same encoded row: the file is hardly larger
// and every reader gets the exact gray values.
#include "stop.h"
#include "writers.h"

#include <algorithm>
#include <array>

namespace engine {

namespace {

void putBe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
void putBe32(std::uint8_t* p, std::uint32_t v) {
    putBe16(p, v >> 16);
    putBe16(p + 2, v);
}

template <typename T> std::uint8_t* putUnit(std::uint8_t* dst, std::uint32_t v) {
    if constexpr (sizeof(T) == 1) {
        *dst = std::uint8_t(v);
    } else {
        putBe16(dst, v);
    }
    return dst + sizeof(T);
}

// Encodes one channel row of `count` samples. A count unit with the high bit set copies that
// many following samples; otherwise it repeats the next sample; a zero count ends the row.
// Runs of three or more equal samples are worth a repeat unit. `dst` needs room for
// count + count / 127 + 2 units.
template <typename T> std::uint8_t* encodeRow(const T* src, std::size_t count, std::uint8_t* dst) {
    constexpr std::size_t kMaxRun = 127;
    std::size_t i = 0;
    while (i < count) {
        // Literal stretch: up to the start of the next run of three equal samples.
        std::size_t start = i;
        while (i < count && !(i + 2 < count && src[i] == src[i + 1] && src[i] == src[i + 2]))
            ++i;
        while (start < i) {
            const std::size_t n = std::min(kMaxRun, i - start);
            dst = putUnit<T>(dst, 0x80 | std::uint32_t(n));
            for (std::size_t k = 0; k < n; ++k)
                dst = putUnit<T>(dst, src[start + k]);
            start += n;
        }
        if (i >= count)
            break;
        const T value = src[i];
        std::size_t run = 1;
        while (i + run < count && src[i + run] == value)
            ++run;
        i += run;
        while (run > 0) {
            const std::size_t n = std::min(kMaxRun, run);
            dst = putUnit<T>(dst, std::uint32_t(n));
            dst = putUnit<T>(dst, value);
            run -= n;
        }
    }
    return putUnit<T>(dst, 0);
}

template <typename T> bool writeRows(const Image& img, Sink& out) {
    const std::uint32_t width = img.width, height = img.height;
    const int channels = img.channels;
    const bool grayAsRgb = sizeof(T) == 2 && channels == 1;
    const int stored = grayAsRgb ? 3 : channels;
    const std::size_t entries = std::size_t(height) * stored;

    // Offsets in the tables count from the start of the file.
    const std::uint64_t base = out.size();
    std::array<std::uint8_t, 512> header{};
    putBe16(&header[0], 474); // magic
    header[2] = 1;            // RLE storage
    header[3] = sizeof(T);    // bytes per channel sample
    // Dimension 2 is a single-channel picture, 3 one with channels; readers such as Pillow
    // accept one channel only under dimension 2 (or 1).
    putBe16(&header[4], stored == 1 ? 2 : 3);
    putBe16(&header[6], width);
    putBe16(&header[8], height);
    putBe16(&header[10], std::uint32_t(stored));
    putBe32(&header[12], 0);                            // smallest sample value
    putBe32(&header[16], sizeof(T) == 1 ? 255 : 65535); // largest sample value
    out.put(header);
    // Tables are written at the end; zeros hold their place.
    std::vector<std::uint8_t> tables(entries * 8, 0);
    out.put(tables);

    std::uint64_t position = 512 + tables.size();
    std::vector<T> channelRow(width);
    // The most an encoded row can take: one count for every 127 samples and the end marker.
    const std::size_t maxPacked = (width + width / 127 + 2) * sizeof(T);
    for (std::uint32_t y = 0; y < height; ++y) {
        pollStop();
        const T* src = reinterpret_cast<const T*>(img.row(y));
        const std::uint32_t sgiRow = height - 1 - y;
        for (int c = 0; c < channels; ++c) {
            for (std::uint32_t x = 0; x < width; ++x)
                channelRow[x] = src[std::size_t(x) * channels + c];
            std::uint8_t* const packed = out.room(maxPacked);
            if (packed == nullptr)
                return false;
            const std::uint8_t* end = encodeRow(channelRow.data(), width, packed);
            const std::size_t length = std::size_t(end - packed);
            if (position + length > 0xFFFFFFFFu)
                return false; // offsets are 32-bit
            for (int copy = grayAsRgb ? 0 : c; copy < (grayAsRgb ? 3 : c + 1); ++copy) {
                const std::size_t entry = std::size_t(copy) * height + sgiRow;
                putBe32(&tables[entry * 4], std::uint32_t(position));
                putBe32(&tables[(entries + entry) * 4], std::uint32_t(length));
            }
            out.advance(length);
            position += length;
        }
        if (out.failed())
            return false;
    }
    return out.writeAt(base + 512, tables) && out.flush();
}

} // namespace

bool writeSgi(const Image& img, Sink& out) {
    if ((img.channels != 1 && img.channels != 3 && img.channels != 4) || img.width == 0 ||
        img.height == 0 || img.width > 0xFFFF || img.height > 0xFFFF ||
        img.pixels.size() < img.rowBytes() * img.height)
        return false;
    if (img.bitDepth == 16)
        return writeRows<std::uint16_t>(img, out);
    if (img.bitDepth == 8)
        return writeRows<std::uint8_t>(img, out);
    return false;
}

} // namespace engine
