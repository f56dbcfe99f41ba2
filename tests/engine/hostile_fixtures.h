// Crafted files for every reader: small files that declare huge pictures, tiles and strips
// larger than their picture, and JPEGs with too many scans. The tests convert them; the
// fuzzers start from them as seeds (write_hostile_fixtures writes them to a folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

struct Fixture {
    std::string name;                // a file name, with the extension of its format
    std::vector<std::uint8_t> bytes; // the whole file
    std::string reason;              // what converting it must say; empty: it converts
};

// The side of the square picture the huge fixtures declare: 256 million pixels, inside the
// engine's pixel limit, so that only memory that follows the data keeps them cheap.
inline constexpr std::uint32_t kHugeSide = 16000;

// Each file is at most a few kilobytes.
std::vector<Fixture> hugeDeclarations();
// Small files that once ended the process or drew memory past a row into the picture.
std::vector<Fixture> crashers();
// The start of a version 2 PICT of `width` x `height` (512-byte file header, frame, header
// opcode and a clip region of the frame), up to its first drawing opcode.
std::vector<std::uint8_t> pictVersion2(std::uint32_t width, std::uint32_t height);
// Small JPEG, PNG and TIFF files whose metadata blocks and colour profiles are damaged or
// hostile (directory loops, values beyond their block, lengths beyond their segment, a
// profile of garbage): each converts, without the damaged block.
std::vector<Fixture> damagedMetadata();
// Progressive JPEGs of 64 x 48 pixels with exactly `scans` scans (at least 2, at most 127).
std::vector<std::uint8_t> progressiveJpegWithScans(int scans);
// A tiled, uncompressed, min-is-black TIFF of `width` x `height` samples of `bits` bits (1, 2
// or 4), with tiles `tileWidth` pixels wide and `tileHeight` rows high; sample (x, y) is
// value(x, y) masked to `bits` bits.
std::vector<std::uint8_t> tiledGrayTiff(std::uint32_t width, std::uint32_t height, int bits,
                                        std::uint32_t tileWidth, std::uint32_t tileHeight);
unsigned tiledGrayValue(std::uint32_t x, std::uint32_t y, int bits);

} // namespace hostile
