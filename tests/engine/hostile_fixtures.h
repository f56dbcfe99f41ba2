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

// Files that are valid, or nearly so, and small, but whose cost to convert grows with a count
// they state rather than with their picture.
//
// An RGB display profile (with matrix and tone curves) whose float pipeline from device to
// connection space is a chain of `stages` stages, which lcms2 prefers and samples whole when
// it builds a transform; `cmyk` makes it a CMYK output profile of the same kind.
std::vector<std::uint8_t> longPipelineProfile(int stages, bool cmyk = false);
// A PNG of a small RGB picture carrying `icc` in its iCCP chunk (none when empty).
std::vector<std::uint8_t> pngWithProfile(const std::vector<std::uint8_t>& icc);
// A CMYK JPEG of a small picture carrying `icc` in its APP2 segments (none when empty).
std::vector<std::uint8_t> cmykJpegWithProfile(const std::vector<std::uint8_t>& icc);
// A TIFF of `pages` blank bilevel pages of kHugeSide x kHugeSide that all point at one Group 4
// strip of a few kilobytes.
std::vector<std::uint8_t> blankPagesSharingOneStrip(int pages);
// A TIFF of one small page followed by `directories` reduced-size directories, each of one
// column `entries` rows high in strips of one row, which all point at one table of `entries`
// strip offsets and one of byte counts.
std::vector<std::uint8_t> directoriesSharingAStripTable(int directories, std::uint32_t entries);
// A TIFF of one small page and `directories` - 1 reduced-size copies, each of which points at
// one XMP packet of `bytes` bytes.
std::vector<std::uint8_t> directoriesSharingAValue(int directories, std::uint32_t bytes);

} // namespace hostile
