// Conversions between the pixel layouts of Image, used to bring a decoded picture into the
// form a writer accepts. Each returns a new Image (icc and bilevel carried over where they
// still apply) and never fails for a well-formed input.
#pragma once

#include "image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Composite the alpha channel over white and drop it; images without alpha are returned as is.
Image flattenOverWhite(const Image& in);
// 16-bit samples to 8-bit with rounding (v * 255 + 32767) / 65535; 8-bit images unchanged.
Image to8Bit(const Image& in);
// Colour to gray by Rec. 601 luma (0.299 R + 0.587 G + 0.114 B), alpha kept; gray unchanged.
Image toGray(const Image& in);
// Gray to RGB (gray+alpha to RGBA); colour unchanged.
Image toColour(const Image& in);
// Floyd-Steinberg dither of an 8-bit gray image without alpha to one bit per pixel, packed
// MSB first, each row padded to a whole byte; a set bit is black (as PBM stores it).
// Bilevel sources come out exact.
std::vector<std::uint8_t> ditherToBits(const Image& gray8);

// Copies `pixels` 3-byte pixels from `src` to `dst` with the first and third byte of each
// swapped: RGB to BGR and back. The two may not overlap.
void swapRedBlue(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels);

} // namespace engine
