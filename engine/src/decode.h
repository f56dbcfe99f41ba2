// Reading pictures: a file's bytes decoded into an Image by the reader of its format.
// format.h recognises the format, picture_limits.h bounds what a file may declare, readers.h
// holds the readers and orientation.h turns their pixels upright.
#pragma once

#include "format.h"
#include "image.h"

#include <cstdint>
#include <span>

namespace engine {

enum class DecodeStatus {
    Ok,
    Unrecognised, // not one of the formats we read
    Unsupported,  // a variant of a known format that we do not decode (e.g. 12-bit JPEG)
    Corrupt,      // damaged or truncated data
    TooLarge,     // the declared size is beyond the memory limit
    OutOfMemory,
    TooManyScans, // a progressive JPEG with more scans than any real encoder writes
    TooManyPages, // a TIFF with more pages than kMaxTiffPages (tiffpages.h)
};

// Decodes the first picture of `data`, whose format is found from its content.
DecodeStatus decodeImage(std::span<const std::uint8_t> data, Image& out);
// The same for `data` already known to be of `format` (sniffFormat).
DecodeStatus decodeImage(std::span<const std::uint8_t> data, Format format, Image& out);

// Drops a colour profile beyond the bounds of colour.h from a decoded picture: it is then as
// if the file had none.
void dropProfileBeyondBounds(Image& img);

} // namespace engine
