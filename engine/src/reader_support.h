// Small pieces the readers of the old formats share: byte-order helpers, the pages of the
// source a reader has finished with, and palettes.
#pragma once

#include "image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

inline unsigned le16(const std::uint8_t* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(le16(p)) | std::uint32_t(le16(p + 2)) << 16;
}
inline unsigned be16(const std::uint8_t* p) {
    return unsigned(p[0]) << 8 | unsigned(p[1]);
}
inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(be16(p)) << 16 | be16(p + 2);
}

// Lets go of the source's pages once a reader has passed them. A mapped file's pages count
// towards the process's memory while they stay mapped; for an uncompressed picture they would
// double what reading it costs. The source is read in one direction (forwards, or backwards
// for bottom-up rows); every `consumed` call names a range next to the previous ones, and
// every few megabytes the range read so far is handed back. Only ranges of the file mapping
// being decoded on this thread are affected: bytes in ordinary memory are left alone.
class ReadPages {
public:
    explicit ReadPages(std::span<const std::uint8_t> data) : data_(data) {}
    ReadPages(const ReadPages&) = delete;
    ReadPages& operator=(const ReadPages&) = delete;

    void consumed(const std::uint8_t* begin, const std::uint8_t* end) {
        if (lo_ == nullptr) {
            lo_ = begin;
            hi_ = end;
        } else {
            lo_ = begin < lo_ ? begin : lo_;
            hi_ = end > hi_ ? end : hi_;
        }
        if (std::size_t(hi_ - lo_) >= kChunk)
            flush();
    }

private:
    static constexpr std::size_t kChunk = std::size_t(8) << 20;
    void flush();

    std::span<const std::uint8_t> data_;
    const std::uint8_t* lo_ = nullptr;
    const std::uint8_t* hi_ = nullptr;
};

using Rgb = std::array<std::uint8_t, 3>;

// A palette of up to 256 colours; entries past the ones a file gives are black.
struct Palette {
    std::array<Rgb, 256> colours{};

    // Pixels of 8-bit indices, written into the first width * height bytes of `img`'s pixel
    // buffer, become gray (1 channel) when every colour they use is gray, RGB otherwise; the
    // buffer must hold width * height * 3 bytes. Sets channels and bilevel.
    void expand(Image& img) const;
};

} // namespace engine
