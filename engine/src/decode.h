// Reading pictures: recognising a file's format from its content and decoding it into an Image.
#pragma once

#include "image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

enum class Format { Unknown, Jpeg, Png, Tiff, Bmp, Pbm, Pgm, Ppm, Pam, Pcx, Sgi, Pict };

// The format of a file from its first bytes; never from its name.
Format sniffFormat(std::span<const std::uint8_t> data);

enum class DecodeStatus {
    Ok,
    Unrecognised, // not one of the formats we read
    Unsupported,  // a variant of a known format that we do not decode (e.g. 12-bit JPEG)
    Corrupt,      // damaged or truncated data
    TooLarge,     // the declared size is beyond the memory limit
    OutOfMemory,
    TooManyScans, // a progressive JPEG with more scans than any real encoder writes
};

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

// Decodes the first picture of `data`.
DecodeStatus decodeImage(std::span<const std::uint8_t> data, Image& out);

// The individual readers; `data` must be of the reader's format.
DecodeStatus readJpeg(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readPng(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readTiff(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readBmp(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readPcx(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readSgi(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readPict(std::span<const std::uint8_t> data, Image& out);
// PBM, PGM and PPM, binary and plain, and PAM.
DecodeStatus readPnm(std::span<const std::uint8_t> data, Image& out);
// Binary PBM, PGM and PPM (P4, P5, P6).
bool isRawPnm(std::span<const std::uint8_t> data);
DecodeStatus readRawPnm(std::span<const std::uint8_t> data, Image& out);
// For the formats without a compression of their own that bounds it (BMP, PCX, SGI, PICT,
// PAM, plain PNM): whether the header is sound and the file holds enough bytes for the
// picture it declares, given the strongest compression the format has. Corrupt for a damaged
// header or a file far too short, TooLarge beyond the pixel limit, Ok otherwise. A few hundred
// bytes that declare a huge picture fail here before anything is allocated.
DecodeStatus checkDeclaredSize(std::span<const std::uint8_t> data, Format format);
// The most pixels any one picture decoded from a file of `fileBytes` bytes may have: a small
// file cannot carry a huge picture, whatever its headers or the pictures nested in it declare.
std::uint64_t pixelsCarriedBy(std::uint64_t fileBytes);

// Turns the stored pixels upright: `orientation` is the EXIF/TIFF value 1-8; others count as 1.
void applyOrientation(Image& img, int orientation);
// The Orientation value of an EXIF block (the APP1 payload after "Exif\0\0", i.e. starting with
// the TIFF header); 1 when absent or out of range.
int exifOrientation(std::span<const std::uint8_t> tiffBlock);

// True when `icc` looks like a complete ICC profile for pixels of the given channel count
// (its colour space is RGB for 3-4 channels, GRAY for 1-2).
bool iccFits(std::span<const std::uint8_t> icc, int channels);

} // namespace engine
