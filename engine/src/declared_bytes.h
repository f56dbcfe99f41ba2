// What a picture will take in memory once decoded, from its header alone.
#pragma once

#include "decode.h"

#include <cstdint>
#include <span>

namespace engine {

// The decoded size the header of `data` declares, counted as four bytes a pixel (eight for
// 16-bit samples), and never more than the file's bytes can carry. When the header cannot be
// read, the most the file could carry; nothing for a picture beyond the limit, which fails
// before anything is allocated.
std::uint64_t declaredPictureBytes(std::span<const std::uint8_t> data, Format format);

} // namespace engine
