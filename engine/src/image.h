// The engine's decoded picture: what every reader produces and every writer consumes.
#pragma once

#include "buffers.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

// How many pixels a source states per inch, across and down; 0 when it states none (or only
// an aspect ratio).
struct Resolution {
    double x = 0, y = 0;
    bool known() const { return x > 0 && y > 0; }
};

// The source's metadata blocks as bytes, each empty when absent. They are read as found and
// brought into shape only when written (metadata.h): a damaged block is then left out.
struct Metadata {
    std::vector<std::uint8_t> exif; // TIFF-structured (byte-order mark first), no "Exif\0\0"
    std::vector<std::uint8_t> xmp;  // the XMP packet
    std::vector<std::uint8_t> iptc; // IPTC-IIM datasets
    // Photoshop's image resources other than IPTC, as an APP13 segment holds them
    std::vector<std::uint8_t> photoshop;
    bool empty() const { return exif.empty() && xmp.empty() && iptc.empty() && photoshop.empty(); }
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;              // 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA (alpha not premultiplied)
    int bitDepth = 8;              // 8 or 16; 16-bit samples are std::uint16_t in native byte order
    bool bilevel = false;          // the source held only two levels (1-bit), samples are 0 or max
    Bytes pixels;                  // rows top to bottom, tightly packed, no padding
    std::vector<std::uint8_t> icc; // embedded ICC profile, empty when none
    Resolution resolution;
    Metadata metadata;

    std::size_t bytesPerSample() const { return bitDepth == 16 ? 2 : 1; }
    std::size_t rowBytes() const { return std::size_t(width) * channels * bytesPerSample(); }
    bool hasAlpha() const { return channels == 2 || channels == 4; }
    bool isGray() const { return channels <= 2; }
    std::uint8_t* row(std::uint32_t y) { return pixels.data() + y * rowBytes(); }
    const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + y * rowBytes(); }
};

// True when `icc` looks like a complete ICC profile for pixels of the given channel count
// (its colour space is RGB for 3-4 channels, GRAY for 1-2).
bool iccFits(std::span<const std::uint8_t> icc, int channels);

} // namespace engine
