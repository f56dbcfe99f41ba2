// Turning decoded pixels upright by the orientation a file records.
#pragma once

#include "image.h"

#include <cstdint>
#include <span>

namespace engine {

// Turns the stored pixels upright: `orientation` is the EXIF/TIFF value 1-8; others count as 1.
void applyOrientation(Image& img, int orientation);
// The Orientation value of an EXIF block (the APP1 payload after "Exif\0\0", i.e. starting with
// the TIFF header); 1 when absent or out of range.
int exifOrientation(std::span<const std::uint8_t> tiffBlock);
// The same, 0 when the block states no orientation (or one out of range).
int exifOrientationStated(std::span<const std::uint8_t> tiffBlock);

} // namespace engine
