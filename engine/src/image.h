// The engine's decoded picture: what every reader produces and every writer consumes.
#pragma once

#include "buffers.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;              // 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA (alpha not premultiplied)
    int bitDepth = 8;              // 8 or 16; 16-bit samples are std::uint16_t in native byte order
    bool bilevel = false;          // the source held only two levels (1-bit), samples are 0 or max
    Bytes pixels;                  // rows top to bottom, tightly packed, no padding
    std::vector<std::uint8_t> icc; // embedded ICC profile, empty when none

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
