/*
 * Checks an embedded ICC profile's header against its own length and against an image's channel
 * count.
 */
#include "image.h"

#include <cstring>

namespace engine {

bool iccFits(std::span<const std::uint8_t> icc, int channels) {
    if (icc.size() < 132)
        return false;
    // The first four bytes state the profile's length, big-endian; a truncated or padded copy
    // fails the equality check below.
    const std::uint32_t declared = std::uint32_t(icc[0]) << 24 | std::uint32_t(icc[1]) << 16 |
                                   std::uint32_t(icc[2]) << 8 | icc[3];
    if (declared != icc.size() || std::memcmp(icc.data() + 36, "acsp", 4) != 0)
        return false;
    const char* space = reinterpret_cast<const char*>(icc.data() + 16);
    // Gray with alpha (2 channels) still needs GRAY.
    if (channels >= 3)
        return std::memcmp(space, "RGB ", 4) == 0;
    return std::memcmp(space, "GRAY", 4) == 0;
}

} // namespace engine
