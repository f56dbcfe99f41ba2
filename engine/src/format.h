// Which of the formats the engine reads a file is in, from its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

enum class Format { Unknown, Jpeg, Png, Tiff, Bmp, Pbm, Pgm, Ppm, Pam, Pcx, Sgi, Pict };

// The format of a file from its first bytes; never from its name.
Format sniffFormat(std::span<const std::uint8_t> data);

// Where the picture of a file of Format::Pict starts: after the 512-byte file header when one
// precedes it (looked for first, as sniffFormat does), else at the beginning.
std::size_t pictStart(std::span<const std::uint8_t> data);

} // namespace engine
