// How large a picture the engine decodes, and what a file's headers declare against that: the
// one place that reads sizes from headers before a reader runs.
#pragma once

#include "decode.h"

#include <cstdint>
#include <span>

namespace engine {

// Progressive JPEGs with more scans than this are refused: every scan makes the decoder pass
// over the whole picture again, and real encoders write at most a few dozen.
inline constexpr int kMaxJpegScans = 100;

// The largest picture the engine decodes. 16384 x 16384 (268 million pixels) is well inside it;
// a picture that declares more fails before its pixels are allocated. At 8 bytes a pixel
// (16-bit RGBA) this bounds the decoded buffer at 2.4 GB.
inline constexpr std::uint64_t kMaxPixels = 300'000'000;
inline bool sizeWithinLimit(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPixels && height <= kMaxPixels &&
           width * height <= kMaxPixels;
}

// No single working buffer of a reader (a strip, a tile, a row band) may exceed this: what a
// picture at the pixel limit needs at 8 bytes a pixel.
inline constexpr std::uint64_t kMaxBufferBytes = kMaxPixels * 8;

// For the formats without a compression of their own that bounds it (BMP, PCX, SGI, PICT,
// PAM, plain PNM): whether a picture of the size its header declares fits the limit and the
// `carried` pixels the file's bytes can hold at most, given the strongest compression the
// format has (each reader computes that from the header it has parsed). Corrupt for an empty
// size or a file far too short, TooLarge beyond the pixel limit, Ok otherwise. A few hundred
// bytes that declare a huge picture fail here before anything is allocated.
DecodeStatus judgeDeclared(std::uint64_t width, std::uint64_t height, std::uint64_t carried);
// The most pixels one byte can stand for in a compressed form whose bound is not computed
// exactly (BMP RLE with skips, JPEG or PNG inside BMP, PICT with its many opcodes). Deflate,
// the densest of them, reaches about 1032 bytes of output per byte; photos and drawings stay
// far below.
inline constexpr std::uint64_t kPixelsPerByte = 1024;
// The most pixels any one picture decoded from a file of `fileBytes` bytes may have: a small
// file cannot carry a huge picture, whatever its headers or the pictures nested in it declare.
std::uint64_t pixelsCarriedBy(std::uint64_t fileBytes);

// The pixels of all pages of one TIFF together, for a file of `fileBytes` bytes. Each page is
// bounded by the limit above; together they are bounded by what the file can carry: Group 4
// codes a blank bilevel row below another in one bit, so a blank page of a 600 dpi scan
// (4960 pixels a row) carries about 40000 pixels a byte, and 65536 leaves room above that. A
// file of any size may hold pages up to the limit of one picture.
inline constexpr std::uint64_t kPagePixelsPerByte = 65536;
inline std::uint64_t pagePixelsCarriedBy(std::uint64_t fileBytes) {
    return fileBytes > kMaxPixels / kPagePixelsPerByte ? fileBytes * kPagePixelsPerByte
                                                       : kMaxPixels;
}

// The decoded size the header of `data` declares, counted as four bytes a pixel (eight for
// 16-bit samples), and never more than the file's bytes can carry. When the header cannot be
// read, the most the file could carry; nothing for a picture beyond the limit, which fails
// before anything is allocated.
std::uint64_t declaredPictureBytes(std::span<const std::uint8_t> data, Format format);

} // namespace engine
