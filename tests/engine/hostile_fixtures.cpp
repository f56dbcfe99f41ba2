/*
 * Builds, byte by byte, malformed, oversized and metadata-damaged picture files for the engine's
 * decoders: PNG, JPEG, TIFF, BMP, PCX, SGI, PICT and netpbm structures, using small big- and
 * little-endian writers. hugeDeclarations and crashers pair each file name with its bytes and the
 * kDamaged message; damagedMetadata pairs them with an empty one. JPEG bases come from
 * libjpegEncode and are patched afterwards. TIFFs come from buildTiff for a single directory, or
 * from chained appendDirectory calls for several. The remaining public builders take parameters:
 * progressive scan scripts, tiled gray TIFFs, lcms2 profiles with long pipelines, and directories
 * that share data.
 */
#include "hostile_fixtures.h"

#include "jpegwriter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <jpeglib.h>
#include <lcms2.h>

namespace hostile {

namespace {

// The expected message for every fixture in hugeDeclarations and crashers.
constexpr const char* kDamaged = "图像文件已损坏或不完整";

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& b, std::string_view text) {
    b.insert(b.end(), text.begin(), text.end());
}
// Only the low 16 bits of v are written. be32 and le32 split v into halves and write them in the
// order each byte order needs.
void be16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
void be32(Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
void le16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void le32(Bytes& b, std::uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
// Overwrites two bytes in place; at + 1 must already lie inside b.
void putLe16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void putBe16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

// Bitwise CRC-32 with the reflected polynomial, as PNG chunks need. 0u - (crc & 1) is all ones
// only when the low bit is set, so the polynomial is XORed only then.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The CRC covers the type and the data but not the length, which is why start is taken after the
// length is written.
void pngChunk(Bytes& b, const char* type, const Bytes& data) {
    be32(b, std::uint32_t(data.size()));
    const std::size_t start = b.size();
    append(b, std::string_view(type, 4));
    b.insert(b.end(), data.begin(), data.end());
    be32(b, crc32(b.data() + start, b.size() - start));
}

// A PNG header for a huge RGB picture and the first bytes of its compressed rows.
Bytes hugePng() {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, kHugeSide);
    be32(ihdr, kHugeSide);
    // Bit depth 8, colour type 2, then default compression, filter and interlace. The file ends
    // after IDAT with no IEND.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    pngChunk(b, "IHDR", ihdr);
    // A zlib header and the start of a fixed-Huffman block of zeros.
    pngChunk(b, "IDAT", {0x78, 0x9C, 0x62, 0x60, 0x18, 0x05, 0xA3, 0x60, 0x14, 0x8C});
    return b;
}

// A JPEG of a small picture made by libjpeg; `script` scans when not empty.
Bytes encodeJpeg(std::uint32_t width, std::uint32_t height, int components, J_COLOR_SPACE space,
                 bool progressive, const std::vector<jpeg_scan_info>& script = {}) {
    // Samples follow the fixed formula (i*7 + y*13) mod 256, so equal arguments give equal bytes.
    // A failed encode gives an empty vector.
    const std::size_t stride = std::size_t(width) * std::size_t(components);
    std::vector<std::uint8_t> samples(stride * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::size_t i = 0; i < stride; ++i)
            samples[y * stride + i] = std::uint8_t((i * 7 + y * 13) & 0xFF);
    enginetest::JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.components = components;
    recipe.input = space;
    recipe.progressive = progressive;
    recipe.script = script;
    return enginetest::libjpegEncode(recipe, samples.data()).value_or(Bytes());
}

// Rewrites the frame header of a JPEG to declare `width` x `height` pixels.
Bytes declareSize(Bytes jpeg, std::uint32_t width, std::uint32_t height) {
    // Finds the first SOF0, SOF1 or SOF2 marker. After FF Cn come the length (2 bytes) and the
    // precision (1 byte), so the height sits at +5 and the width at +7. The bound i + 9 < size
    // keeps both writes inside the buffer. A JPEG without such a marker is returned unchanged.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF &&
            (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2)) {
            putBe16(jpeg, i + 5, height);
            putBe16(jpeg, i + 7, width);
            break;
        }
    return jpeg;
}
Bytes declareSize(Bytes jpeg, std::uint32_t side) {
    return declareSize(std::move(jpeg), side, side);
}

// A little-endian TIFF: `data` right after the header, then the directory and the values that
// do not fit into their entries.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type; // 3 SHORT, 4 LONG
    // buildTiff writes every value as the count. appendDirectory gives real entries a count of 1
    // and writes only values[0]; its own type-0 entries carry count, offset and type here instead.
    std::vector<std::uint32_t> values;
};

// An entry of `count` values of `type` (LONG unless stated) already in the file at `at`.
struct SharedEntry {
    std::uint16_t tag;
    std::uint32_t count;
    std::uint32_t at;
    // The type written is this field, so it can be any TIFF type; directoriesSharingAValue uses 7.
    std::uint16_t type = 4;
};

// Appends a directory of `entries` (each small enough to sit in its entry) and `shared` to the
// little-endian TIFF `b`, linked from the 4 bytes at `link`; returns where its own link is.
std::size_t appendDirectory(Bytes& b, std::size_t link, std::vector<TiffEntry> entries,
                            const std::vector<SharedEntry>& shared) {
    // Pads to an even offset, then patches the 4-byte link (the header's at 4, or the previous
    // directory's next pointer) to point at this directory. Shared entries become type-0 entries
    // so that a single sort keeps all tags ascending. The returned position of the zero
    // next-pointer lets the caller chain another directory onto this one.
    if (b.size() & 1)
        b.push_back(0);
    const std::uint32_t ifd = std::uint32_t(b.size());
    b[link] = std::uint8_t(ifd);
    b[link + 1] = std::uint8_t(ifd >> 8);
    b[link + 2] = std::uint8_t(ifd >> 16);
    b[link + 3] = std::uint8_t(ifd >> 24);
    for (const SharedEntry& e : shared)
        entries.push_back({e.tag, 0, {e.count, e.at, e.type}});
    std::sort(entries.begin(), entries.end(),
              [](const TiffEntry& x, const TiffEntry& y) { return x.tag < y.tag; });
    le16(b, std::uint32_t(entries.size()));
    for (const TiffEntry& e : entries) {
        le16(b, e.tag);
        // Type 0 never reaches the file: the stored type is taken from values[2], followed by the
        // count and the offset.
        if (e.type == 0) { // shared: count, offset and type
            le16(b, e.values[2]);
            le32(b, e.values[0]);
            le32(b, e.values[1]);
            continue;
        }
        le16(b, e.type);
        le32(b, 1);
        // A SHORT fills two bytes and is padded to the four-byte value field.
        if (e.type == 3) {
            le16(b, e.values[0]);
            le16(b, 0);
        } else {
            le32(b, e.values[0]);
        }
    }
    const std::size_t next = b.size();
    le32(b, 0);
    return next;
}

// Layout: an 8-byte header pointing past the data, the data padded to even length, a directory of
// 2 + 12 per entry + 4 bytes, then the values too large for their entries. extra is where that
// last area starts, so offsets can be written before the values themselves. Example: 100 data
// bytes and 9 entries give ifd 108 and extra 222.
Bytes buildTiff(const Bytes& data, std::vector<TiffEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    Bytes b = {'I', 'I', 42, 0};
    const std::uint32_t ifd = std::uint32_t(8 + data.size() + (data.size() & 1));
    le32(b, ifd);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1)
        b.push_back(0);
    std::uint32_t extra = ifd + 2 + std::uint32_t(entries.size()) * 12 + 4;
    Bytes values;
    le16(b, std::uint32_t(entries.size()));
    for (const TiffEntry& e : entries) {
        le16(b, e.tag);
        le16(b, e.type);
        le32(b, std::uint32_t(e.values.size()));
        Bytes packed;
        for (std::uint32_t v : e.values)
            (e.type == 3 ? le16 : le32)(packed, v);
        if (packed.size() <= 4) {
            packed.resize(4, 0);
            b.insert(b.end(), packed.begin(), packed.end());
        } else {
            le32(b, extra + std::uint32_t(values.size()));
            values.insert(values.end(), packed.begin(), packed.end());
        }
    }
    le32(b, 0);
    b.insert(b.end(), values.begin(), values.end());
    return b;
}

// One strip of `samples` samples of `bits` bits a pixel over the whole huge picture.
Bytes hugeStripTiff(std::uint32_t samples, std::uint32_t bits) {
    // Width and length are kHugeSide, with no compression (259 = 1) and photometric 1. The single
    // strip at offset 8 is declared to cover every row (278) but has a byte count (279) of only
    // 100.
    const Bytes data(100, 0x80);
    return buildTiff(data, {{256, 4, {kHugeSide}},
                            {257, 4, {kHugeSide}},
                            {258, 3, std::vector<std::uint32_t>(samples, bits)},
                            {259, 3, {1}},
                            {262, 3, {1}},
                            {273, 4, {8}},
                            {277, 3, {samples}},
                            {278, 4, {kHugeSide}},
                            {279, 4, {100}}});
}

// A picture of `width` x `height` whose one tile is 16384 x 16384 of `bits`-bit samples.
Bytes hugeTileTiff(std::uint32_t width, std::uint32_t height, int bits) {
    // Tags 322 and 323 set the tile size and tags 324 and 325 give the one tile's offset and byte
    // count: 64 bytes for a declared 16384 x 16384 tile.
    const Bytes data(64, 0x40);
    return buildTiff(data, {{256, 4, {width}},
                            {257, 4, {height}},
                            {258, 3, {std::uint32_t(bits)}},
                            {259, 3, {1}},
                            {262, 3, {1}},
                            {277, 3, {1}},
                            {322, 4, {16384}},
                            {323, 4, {16384}},
                            {324, 4, {8}},
                            {325, 4, {64}}});
}

Bytes hugeBmp(int bits, std::uint32_t compression) {
    // 2^bits palette entries of 4 bytes each for 8 bits or fewer; 8 bits gives 1024 bytes. The
    // pixel offset written below is the 14-byte file header plus the 40-byte info header plus the
    // palette.
    const std::uint32_t palette = bits <= 8 ? 4u << bits : 0;
    Bytes b = {'B', 'M'};
    le32(b, 0); // file size, filled in below
    le32(b, 0);
    le32(b, 14 + 40 + palette);
    le32(b, 40);
    le32(b, kHugeSide);
    le32(b, kHugeSide);
    le16(b, 1);
    le16(b, std::uint32_t(bits));
    le32(b, compression);
    le32(b, 0);
    le32(b, 2835);
    le32(b, 2835);
    le32(b, 0);
    le32(b, 0);
    for (std::uint32_t i = 0; i < palette / 4; ++i)
        le32(b, i * 0x010101u);
    // Compression 1 takes pairs of count and colour: 40 runs of 255 pixels and then the 0, 0
    // end-of-line escape. Other values get 150 filler bytes.
    if (compression == 1) {
        for (int i = 0; i < 40; ++i)
            b.insert(b.end(), {0xFF, std::uint8_t(i)}); // runs of 255 pixels
        b.insert(b.end(), {0, 0});                      // end of line
    } else {
        b.resize(b.size() + 150, 0x55);
    }
    // Only the low 16 bits of the file size are patched in. The largest of these files, the RLE
    // one, is 54 + 1024 + 82 = 1160 bytes.
    const std::uint32_t size = std::uint32_t(b.size());
    b[2] = std::uint8_t(size);
    b[3] = std::uint8_t(size >> 8);
    return b;
}

// A header followed by bodyBytes copies of fill. crashers pass 0 so that the header string is the
// whole file.
Bytes text(std::string_view header, std::size_t bodyBytes, char fill) {
    Bytes b;
    append(b, header);
    b.resize(b.size() + bodyBytes, std::uint8_t(fill));
    return b;
}

Bytes padded(Bytes b, std::size_t size) {
    b.resize(size, 0x11);
    return b;
}

// Bytes 8 and 10 hold the largest x and y, so the declared size is kHugeSide square. Byte 65
// declares 3 planes and byte 66 the bytes per line. The body is 100 run pairs.
Bytes hugePcx() {
    Bytes b(128, 0);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    putLe16(b, 8, kHugeSide - 1);
    putLe16(b, 10, kHugeSide - 1);
    b[65] = 3;
    putLe16(b, 66, kHugeSide);
    putLe16(b, 68, 1);
    for (int i = 0; i < 100; ++i)
        b.insert(b.end(), {0xFF, 0x20}); // runs of 63 bytes
    return b;
}

// 474 is the SGI magic number. Byte 2 selects RLE (1) or verbatim (0) storage and byte 3 sets one
// byte per sample. Then come the dimension, width, height and channel count. The largest sample's
// low byte is at 19, inside a big-endian 32-bit field at 16.
Bytes sgiHeader(bool rle, std::uint32_t dimension, std::uint32_t width, std::uint32_t height,
                std::uint32_t channels) {
    Bytes b(512, 0);
    putBe16(b, 0, 474);
    b[2] = rle ? 1 : 0;
    b[3] = 1;
    putBe16(b, 4, dimension);
    putBe16(b, 6, width);
    putBe16(b, 8, height);
    putBe16(b, 10, channels);
    b[19] = 255; // largest sample
    return b;
}

} // namespace

// Starts after 512 zero bytes: first the picture size word and frame, then the version opcodes,
// the extended header with the frame repeated, and a clip region (10 bytes: size word plus
// rectangle) equal to the frame. Rectangles are top, left, bottom, right, so height comes before
// width.
Bytes pictVersion2(std::uint32_t width, std::uint32_t height) {
    Bytes b(512, 0);
    be16(b, 0);
    be16(b, 0); // frame: top, left, bottom, right
    be16(b, 0);
    be16(b, height);
    be16(b, width);
    be16(b, 0x0011); // version 2
    be16(b, 0x02FF);
    be16(b, 0x0C00); // extended header
    be16(b, 0xFFFE);
    be16(b, 0);
    be32(b, 0x00480000);
    be32(b, 0x00480000);
    for (std::uint32_t v : {0u, 0u, height, width})
        be16(b, v);
    be32(b, 0);
    be16(b, 0x0001); // clip region: the frame
    be16(b, 10);
    for (std::uint32_t v : {0u, 0u, height, width})
        be16(b, v);
    return b;
}

namespace {

// A DirectBitsRect opcode follows the header of a kHugeSide square picture, and the file is
// zero-padded to 622 bytes, so no real pixel map data follows.
Bytes hugePict() {
    Bytes b = pictVersion2(kHugeSide, kHugeSide);
    be16(b, 0x009A); // DirectBitsRect, cut short
    b.resize(622, 0);
    return b;
}

// A DirectBitsRect whose pixel map is a plain bitmap of 7-byte rows, 56 pixels wide: drawn as
// four-byte pixels it would take 224 bytes from each row.
Bytes pictDirectBitmap() {
    // After the opcode come the base address, row bytes of 7, bounds of 1 x 56, the source and
    // destination rectangles, mode 0, then seven data bytes, a zero byte and the final 0x00FF
    // opcode.
    Bytes b = pictVersion2(56, 1);
    be16(b, 0x009A);
    be32(b, 0xFF); // base address
    be16(b, 7);    // row bytes, without the pixel map's flag
    for (std::uint32_t v : {0u, 0u, 1u, 56u})
        be16(b, v);
    for (int k = 0; k < 2; ++k) // source and destination
        for (std::uint32_t v : {0u, 0u, 1u, 56u})
            be16(b, v);
    be16(b, 0); // copy
    for (int i = 0; i < 7; ++i)
        b.push_back(std::uint8_t(0x11 * i));
    b.push_back(0);
    be16(b, 0x00FF);
    return b;
}

// Splits total into bands sizes that differ by at most one, the larger ones first: 63 into 4 gives
// 16, 16, 16, 15. Zero bands gives an empty list.
std::vector<int> bandSizes(int total, int bands) {
    std::vector<int> sizes;
    for (int i = 0; i < bands; ++i)
        sizes.push_back(total / bands + (i < total % bands ? 1 : 0));
    return sizes;
}

} // namespace

// Each fixture declares a picture far larger than the bytes it carries (kHugeSide square unless
// stated otherwise) and expects kDamaged.
std::vector<Fixture> hugeDeclarations() {
    const Bytes rgbJpeg = encodeJpeg(16, 16, 3, JCS_RGB, false);
    const Bytes progressiveJpeg = encodeJpeg(16, 16, 3, JCS_RGB, true);
    const Bytes cmykJpeg = encodeJpeg(16, 16, 4, JCS_CMYK, false);
    // Decimal text of the side for the netpbm headers below.
    const std::string side = std::to_string(kHugeSide);
    return {
        {"huge.png", hugePng(), kDamaged},
        {"huge-baseline.jpg", declareSize(rgbJpeg, kHugeSide), kDamaged},
        {"huge-progressive.jpg", declareSize(progressiveJpeg, kHugeSide), kDamaged},
        {"huge-cmyk.jpg", declareSize(cmykJpeg, kHugeSide), kDamaged},
        // Inside the pixel limit, but the coefficients of four components rounded up to whole
        // blocks need a little more than libjpeg is allowed to hold: damage all the same, as
        // the file cannot carry such a picture, not a lack of memory.
        {"huge-progressive-cmyk.jpg",
         declareSize(encodeJpeg(16, 16, 4, JCS_CMYK, true), 65500, 4580), kDamaged},
        {"huge-strip.tif", hugeStripTiff(1, 8), kDamaged},
        // 64 bytes a pixel in one strip: 16 GB for that strip alone.
        {"huge-strip-32-samples.tif", hugeStripTiff(32, 16), kDamaged},
        {"tile-over-1x1.tif", hugeTileTiff(1, 1, 16), kDamaged},
        {"tile-over-16384x1.tif", hugeTileTiff(16384, 1, 8), kDamaged},
        {"huge-24bit.bmp", hugeBmp(24, 0), kDamaged},
        {"huge-rle8.bmp", hugeBmp(8, 1), kDamaged},
        {"huge.ppm", text("P6\n" + side + " " + side + "\n255\n", 200, 'x'), kDamaged},
        {"huge-plain.pgm", text("P2\n" + side + " " + side + "\n255\n", 200, '7'), kDamaged},
        {"huge.pam",
         text("P7\nWIDTH " + side + "\nHEIGHT " + side +
                  "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
              200, 'x'),
         kDamaged},
        {"huge.pcx", hugePcx(), kDamaged},
        {"huge-rle.sgi", padded(sgiHeader(true, 3, kHugeSide, kHugeSide, 3), 1024), kDamaged},
        {"huge-verbatim.sgi", padded(sgiHeader(false, 3, kHugeSide, kHugeSide, 3), 1024), kDamaged},
        {"huge.pict", hugePict(), kDamaged},
    };
}

// The second fixture passes an explicit length of 58 so that the string keeps its trailing NUL,
// the single sample after ENDHDR.
std::vector<Fixture> crashers() {
    return {
        // Keys after TUPLTYPE on its line belong to it: no depth, or no maxval, is damage.
        {"tupltype-then-depth.pam",
         text("P7\nWIDTH 1\nHEIGHT 1\nTUPLTYPE X DEPTH 3\nMAXVAL 255\nENDHDR\n\1\2\3", 0, 0),
         kDamaged},
        {"tupltype-then-maxval.ppm",
         text(std::string_view("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nTUPLTYPE X MAXVAL 255\nENDHDR\n\0",
                               58),
              0, 0),
         kDamaged},
        {"direct-bitmap-rows.pict", pictDirectBitmap(), kDamaged},
    };
}

namespace {

// `jpeg` with a segment inserted right after its SOI marker.
Bytes withSegment(Bytes jpeg, std::uint8_t marker, std::string_view signature, const Bytes& body) {
    // The length counts its own two bytes plus the signature and the body, but not the marker.
    // Inserting at offset 2 puts the segment right after FF D8. Signature plus body must stay
    // under 65534 bytes.
    Bytes segment = {0xFF, marker};
    be16(segment, std::uint32_t(2 + signature.size() + body.size()));
    append(segment, signature);
    segment.insert(segment.end(), body.begin(), body.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// The explicit length keeps both NUL bytes, which a plain C string literal would drop.
constexpr std::string_view kExif{"Exif\0\0", 6};

// A little-endian EXIF block of one directory at offset 8 with `entries` (tag, type, count,
// value or offset) and `next` as the following directory's offset.
Bytes exifBlock(const std::vector<std::array<std::uint32_t, 4>>& entries, std::uint32_t next,
                std::size_t count = 0) {
    // A TIFF-style header whose first directory starts at offset 8, with offsets counted from the
    // block start. A nonzero count replaces the entry count that is written, so a directory can
    // claim more entries than follow it.
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    le16(b, std::uint32_t(count ? count : entries.size()));
    for (const auto& e : entries) {
        le16(b, e[0]);
        le16(b, e[1]);
        le32(b, e[2]);
        le32(b, e[3]);
    }
    le32(b, next);
    return b;
}

// A zlib stream of stored (uncompressed) blocks holding `data`, as a PNG chunk carries it.
Bytes storedZlib(const Bytes& data) {
    // 0x78 0x01 is a valid zlib header. Each stored block carries a final flag, its length and the
    // ones' complement of that length, for at most 65535 bytes. Empty data still yields one final
    // empty block, because the loop body runs once before the check. The trailer is the big-endian
    // Adler-32 of the data.
    Bytes z = {0x78, 0x01};
    for (std::size_t at = 0;;) {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
        z.push_back(at + n == data.size() ? 1 : 0);
        le16(z, std::uint32_t(n));
        le16(z, std::uint32_t(~n & 0xFFFF));
        z.insert(z.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        at += n;
        if (at == data.size())
            break;
    }
    std::uint32_t a = 1, c = 0;
    for (std::uint8_t v : data) {
        a = (a + v) % 65521;
        c = (c + a) % 65521;
    }
    be32(z, c << 16 | a);
    return z;
}

// A PNG of an 8 x 8 gray picture (stored, uncompressed rows) with `extra` chunks before its
// data.
Bytes grayPng(const std::vector<std::pair<const char*, Bytes>>& extra) {
    // Colour type 0 (gray) at 8 bits. Each row is a filter byte followed by eight samples x*32 +
    // y. The extra chunks go between IHDR and IDAT, each with a correct CRC.
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, 8);
    be32(ihdr, 8);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    pngChunk(b, "IHDR", ihdr);
    for (const auto& [type, data] : extra)
        pngChunk(b, type, data);
    Bytes rows;
    for (int y = 0; y < 8; ++y) {
        rows.push_back(0); // filter: none
        for (int x = 0; x < 8; ++x)
            rows.push_back(std::uint8_t(x * 32 + y));
    }
    pngChunk(b, "IDAT", storedZlib(rows));
    pngChunk(b, "IEND", {});
    return b;
}

// Keyword, a NUL separator, then body exactly as given, so callers put any further chunk header
// bytes at the start of body.
Bytes textChunk(std::string_view keyword, std::string_view body) {
    Bytes b;
    append(b, keyword);
    b.push_back(0);
    append(b, body);
    return b;
}

} // namespace

// The pixel data of each fixture is built to be well formed; only metadata segments or chunks are
// damaged, and every fixture expects an empty message.
std::vector<Fixture> damagedMetadata() {
    const Bytes jpeg = encodeJpeg(16, 16, 3, JCS_RGB, false);
    // Directories that lead back to themselves: the next one, the EXIF one and the GPS one.
    const Bytes loop = exifBlock({{0x0112, 3, 1, 6}, {0x8769, 4, 1, 8}, {0x8825, 4, 1, 8}}, 8);
    // Values far beyond the block, and a count no directory has.
    const Bytes beyond = exifBlock({{0x010F, 2, 0x7FFFFFFF, 0x40}, {0x8769, 4, 1, 0xFFFFFFF0}}, 0);
    const Bytes manyEntries = exifBlock({{0x0112, 3, 1, 3}}, 0, 0xFFFF);
    // Photoshop resources whose sizes run past the segment, and IPTC datasets whose lengths do.
    Bytes resources = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0x1C, 2};
    // The same resource with size 6 holding one IPTC dataset: 0x1C, record 2, dataset 0x78, a
    // length of 0xFFFF and a single byte after it.
    Bytes iptc = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 6, 0x1C, 2, 0x78, 0xFF, 0xFF, 0};
    // A profile that says CMYK and is garbage after its header.
    Bytes profile(600, 0xA5);
    // ICC header fields: big-endian size 600 at 0, data colour space at 16, connection space at 20
    // and the acsp signature at 36. Every other byte stays 0xA5.
    profile[0] = 0;
    profile[1] = 0;
    profile[2] = 600 >> 8;
    profile[3] = 600 & 0xFF;
    std::memcpy(&profile[16], "CMYK", 4);
    std::memcpy(&profile[20], "Lab ", 4);
    std::memcpy(&profile[36], "acsp", 4);
    // An ICC APP2 segment begins with its sequence number and the total count of segments.
    Bytes iccSegment = {1, 1}; // chunk 1 of 1
    iccSegment.insert(iccSegment.end(), profile.begin(), profile.end());
    const Bytes cmyk = encodeJpeg(16, 16, 4, JCS_CMYK, false);
    Bytes rgbProfile = profile;
    std::memcpy(&rgbProfile[16], "RGB ", 4);
    std::memcpy(&rgbProfile[20], "XYZ ", 4);
    Bytes rgbIcc = {1, 1};
    rgbIcc.insert(rgbIcc.end(), rgbProfile.begin(), rgbProfile.end());

    // A big-endian header whose directory at 8 claims 0xFFFF entries, with two bytes after the
    // count.
    Bytes exifChunk = {'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF, 0, 0};
    Bytes xmpChunk = textChunk("XML:com.adobe.xmp", std::string_view("\0\0\0\0<x:xmpmeta", 15));
    Bytes iptcChunk = textChunk("Raw profile type iptc", std::string_view("\0\0", 2));
    // zTXt needs zlib data: a stored block of a text whose length runs past its digits.
    {
        // A raw profile text with a type line, a declared length of 999999, and hex digits whose
        // last two are not hex. It is wrapped in one final stored block with its Adler-32 computed
        // inline.
        const std::string body = "\niptc\n  999999\n1c0278zz";
        Bytes z = {0x78, 0x01, 0x01};
        le16(z, std::uint32_t(body.size()));
        le16(z, std::uint32_t(~body.size() & 0xFFFF));
        append(z, body);
        std::uint32_t a = 1, c = 0;
        for (char v : body) {
            a = (a + std::uint8_t(v)) % 65521;
            c = (c + a) % 65521;
        }
        be32(z, c << 16 | a);
        iptcChunk.insert(iptcChunk.end(), z.begin(), z.end());
    }
    // 64 gray samples for the 8 x 8 TIFF below. That TIFF points its EXIF directory (34665) at
    // offset 8, which is the pixel data, and its GPS directory (34853) far past the end of the
    // file. It gives tags 700 and 33723 LONG values in place of metadata bytes.
    const Bytes gray(64, 0x80);
    return {
        {"exif-loop.jpg", withSegment(jpeg, 0xE1, kExif, loop), {}},
        {"exif-beyond.jpg", withSegment(jpeg, 0xE1, kExif, beyond), {}},
        {"exif-many-entries.jpg", withSegment(jpeg, 0xE1, kExif, manyEntries), {}},
        {"photoshop-beyond.jpg", withSegment(jpeg, 0xED, {"Photoshop 3.0\0", 14}, resources), {}},
        {"iptc-beyond.jpg", withSegment(jpeg, 0xED, {"Photoshop 3.0\0", 14}, iptc), {}},
        {"icc-garbage-cmyk.jpg", withSegment(cmyk, 0xE2, {"ICC_PROFILE\0", 12}, iccSegment), {}},
        {"icc-garbage-rgb.jpg", withSegment(jpeg, 0xE2, {"ICC_PROFILE\0", 12}, rgbIcc), {}},
        {"metadata-damaged.png",
         grayPng({{"eXIf", exifChunk}, {"iTXt", xmpChunk}, {"zTXt", iptcChunk}}),
         {}},
        {"exif-pointers.tif",
         buildTiff(gray, {{256, 3, {8}},
                          {257, 3, {8}},
                          {258, 3, {8}},
                          {262, 3, {1}},
                          {273, 4, {8}},
                          {278, 3, {8}},
                          {279, 4, {64}},
                          {700, 4, {0x12345678, 1, 2}},
                          {33723, 4, {0xFFFFFFFF, 0x1C1C1C1C}},
                          {34665, 4, {8}},
                          {34853, 4, {0xFFFFFF00}}}),
         {}},
    };
}

std::vector<std::uint8_t> progressiveJpegWithScans(int scans) {
    // Builds a script of exactly scans scans on one gray component: a DC scan, then AC first scans
    // over bands from bandSizes, then AC refinement scans. With more than 63 AC scans, the first
    // scans drop one bit (Al=1) and the rest refine it (Ah=1). Example: 70 gives 63
    // single-coefficient first scans and 6 refinement bands of 11, 11, 11, 10, 10, 10. The lower
    // clamp keeps at least one AC scan.
    scans = std::clamp(scans, 2, 127);
    std::vector<jpeg_scan_info> script;
    auto add = [&](int ss, int se, int ah, int al) {
        jpeg_scan_info s{};
        s.comps_in_scan = 1;
        s.component_index[0] = 0;
        s.Ss = ss;
        s.Se = se;
        s.Ah = ah;
        s.Al = al;
        script.push_back(s);
    };
    add(0, 0, 0, 0);
    const int ac = scans - 1;
    const int first = std::min(ac, 63), refinements = ac - first;
    int k = 1;
    for (int size : bandSizes(63, first)) {
        add(k, k + size - 1, 0, refinements > 0 ? 1 : 0);
        k += size;
    }
    k = 1;
    for (int size : bandSizes(63, refinements)) {
        add(k, k + size - 1, 1, 0);
        k += size;
    }
    return encodeJpeg(64, 48, 1, JCS_GRAYSCALE, true, script);
}

unsigned tiledGrayValue(std::uint32_t x, std::uint32_t y, int bits) {
    // Masked to bits. Example: x=2, y=3, bits=4 gives 6 + 15 + 2 = 23, and 23 & 15 = 7.
    return (x * 3 + y * 5 + x * y / 3) & ((1u << bits) - 1);
}

std::vector<std::uint8_t> tiledGrayTiff(std::uint32_t width, std::uint32_t height, int bits,
                                        std::uint32_t tileWidth, std::uint32_t tileHeight) {
    // Tiles are stored row by row, each with its own offset and byte count, and pixels past the
    // image edge are 0. Samples are packed most significant bit first, which needs bits to be 1,
    // 2, 4 or 8 so that no sample straddles a byte. Example: tile width 16 at 4 bits gives 8 bytes
    // per tile row.
    const std::uint32_t across = (width + tileWidth - 1) / tileWidth;
    const std::uint32_t down = (height + tileHeight - 1) / tileHeight;
    const std::size_t rowBytes = (std::size_t(tileWidth) * bits + 7) / 8;
    Bytes data;
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t ty = 0; ty < down; ++ty)
        for (std::uint32_t tx = 0; tx < across; ++tx) {
            // buildTiff puts the data right after the 8-byte header, so each offset is known
            // before the file is assembled.
            offsets.push_back(std::uint32_t(8 + data.size()));
            counts.push_back(std::uint32_t(rowBytes * tileHeight));
            for (std::uint32_t r = 0; r < tileHeight; ++r) {
                Bytes row(rowBytes, 0);
                for (std::uint32_t c = 0; c < tileWidth; ++c) {
                    const std::uint32_t x = tx * tileWidth + c, y = ty * tileHeight + r;
                    const unsigned v = x < width && y < height ? tiledGrayValue(x, y, bits) : 0;
                    const std::size_t bit = std::size_t(c) * bits;
                    row[bit / 8] |= std::uint8_t(v << (8 - bits - bit % 8));
                }
                data.insert(data.end(), row.begin(), row.end());
            }
        }
    return buildTiff(data, {{256, 4, {width}},
                            {257, 4, {height}},
                            {258, 3, {std::uint32_t(bits)}},
                            {259, 3, {1}},
                            {262, 3, {1}},
                            {277, 3, {1}},
                            {322, 4, {tileWidth}},
                            {323, 4, {tileHeight}},
                            {324, 4, offsets},
                            {325, 4, counts}});
}

namespace {

// Closes the profile when the scope ends, so every early return in longPipelineProfile releases
// it.
struct CmsProfile {
    cmsHPROFILE h;
    ~CmsProfile() {
        if (h)
            cmsCloseProfile(h);
    }
};

// Frees the pipeline when the scope ends, including on early returns.
struct CmsPipeline {
    cmsPipeline* p;
    ~CmsPipeline() {
        if (p)
            cmsPipelineFree(p);
    }
};

} // namespace

// RGB builds a matrix-shaper profile from a fixed white point, primaries and gamma 2.2. CMYK makes
// a placeholder into a version 4 output profile with an AToB0 table. Either way, a float DToB0
// chain is added: one device-to-3 matrix followed by stages - 1 near-identity 3x3 matrices, with
// DToB1 and DToB2 linked to it. Any failure gives an empty vector.
std::vector<std::uint8_t> longPipelineProfile(int stages, bool cmyk) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    CmsProfile profile{cmyk ? cmsCreateProfilePlaceholder(nullptr)
                            : cmsCreateRGBProfile(&white, &primaries, curves)};
    cmsFreeToneCurve(gamma);
    if (!profile.h)
        return {};
    const int inputs = cmyk ? 4 : 3;
    if (cmyk) {
        cmsSetProfileVersion(profile.h, 4.3);
        cmsSetDeviceClass(profile.h, cmsSigOutputClass);
        cmsSetColorSpace(profile.h, cmsSigCmykData);
        cmsSetPCS(profile.h, cmsSigXYZData);
        // The table every CMYK profile has: curves, a grid of two points a side, curves.
        CmsPipeline lut{cmsPipelineAlloc(nullptr, 4, 3)};
        if (!lut.p ||
            !cmsPipelineInsertStage(lut.p, cmsAT_END,
                                    cmsStageAllocToneCurves(nullptr, 4, nullptr)) ||
            !cmsPipelineInsertStage(lut.p, cmsAT_END,
                                    cmsStageAllocCLut16bit(nullptr, 2, 4, 3, nullptr)) ||
            !cmsPipelineInsertStage(lut.p, cmsAT_END,
                                    cmsStageAllocToneCurves(nullptr, 3, nullptr)) ||
            !cmsWriteTag(profile.h, cmsSigAToB0Tag, lut.p))
            return {};
        cmsWriteTag(profile.h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    }
    // The float chain: a matrix that takes the device's channels in, then stages that each
    // change the values a little, so that none is left out as doing nothing.
    CmsPipeline chain{cmsPipelineAlloc(nullptr, cmsUInt32Number(inputs), 3)};
    if (!chain.p)
        return {};
    // The matrix is 3 rows by inputs columns, with 0.9 on the diagonal and 0.03 elsewhere; for
    // CMYK the fourth column is all 0.03.
    std::vector<double> in(std::size_t(inputs) * 3, 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < inputs; ++c)
            in[std::size_t(r * inputs + c)] = r == c ? 0.9 : 0.03;
    cmsPipelineInsertStage(
        chain.p, cmsAT_END,
        cmsStageAllocMatrix(nullptr, 3, cmsUInt32Number(inputs), in.data(), nullptr));
    // stages of 1 or less leaves only the input matrix.
    for (int i = 1; i < stages; ++i) {
        const double k = i % 2 ? 1.001 : 0.999;
        const double m[9] = {k, 0.0005, 0, 0, k, 0.0005, 0.0005, 0, k};
        cmsPipelineInsertStage(chain.p, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, m, nullptr));
    }
    // One chain for every intent.
    if (!cmsWriteTag(profile.h, cmsSigDToB0Tag, chain.p) ||
        !cmsLinkTag(profile.h, cmsSigDToB1Tag, cmsSigDToB0Tag) ||
        !cmsLinkTag(profile.h, cmsSigDToB2Tag, cmsSigDToB0Tag))
        return {};
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Chain of stages");
    cmsWriteTag(profile.h, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    // Saved in two passes: the first, with a null buffer, only reports the size.
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.h, nullptr, &size) || size == 0)
        return {};
    std::vector<std::uint8_t> icc(size);
    if (!cmsSaveProfileToMem(profile.h, icc.data(), &size))
        return {};
    return icc;
}

// 8 x 8 RGB. Each row is a filter byte followed by 24 samples. The iCCP body is the name, its NUL
// terminator, compression method 0, then the stored zlib stream. An empty profile omits iCCP
// altogether.
std::vector<std::uint8_t> pngWithProfile(const std::vector<std::uint8_t>& icc) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, 8);
    be32(ihdr, 8);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    pngChunk(b, "IHDR", ihdr);
    // The profile stored, not compressed: a zlib stream of stored blocks.
    Bytes iccp;
    append(iccp, "chain");
    iccp.insert(iccp.end(), {0, 0});
    const Bytes z = storedZlib(icc);
    iccp.insert(iccp.end(), z.begin(), z.end());
    if (!icc.empty())
        pngChunk(b, "iCCP", iccp);
    Bytes rows;
    for (int y = 0; y < 8; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 24; ++x)
            rows.push_back(std::uint8_t(x * 10 + y * 3));
    }
    pngChunk(b, "IDAT", storedZlib(rows));
    pngChunk(b, "IEND", {});
    return b;
}

std::vector<std::uint8_t> cmykJpegWithProfile(const std::vector<std::uint8_t>& icc) {
    std::vector<std::uint8_t> samples(16 * 16 * 4);
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t i = 0; i < 16 * 4; ++i)
            samples[y * 16 * 4 + i] = std::uint8_t((i * 11 + y * 5) & 0xFF);
    enginetest::JpegRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.components = 4;
    recipe.input = JCS_CMYK;
    // jpeg_write_icc_profile splits the profile across APP2 markers. The lambda captures icc by
    // reference, so it is valid only while this call runs.
    if (!icc.empty())
        recipe.markers = [&icc](jpeg_compress_struct& cinfo) {
            jpeg_write_icc_profile(&cinfo, icc.data(), unsigned(icc.size()));
        };
    return enginetest::libjpegEncode(recipe, samples.data()).value_or(std::vector<std::uint8_t>{});
}

std::vector<std::uint8_t> blankPagesSharingOneStrip(int pages) {
    // Group 4 codes a white row below a white row as one vertical-0 code, a single 1 bit; the
    // end of the facsimile block is two EOL codes.
    Bytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    // The one shared strip is kHugeSide/8 bytes of 0xFF followed by the three EOL bytes. Every
    // page's directory points at it with Group 4 compression (259 = 4), photometric 0, subfile
    // type 2 and page number page of pages. With pages of 0, the header's first-directory offset
    // stays 0.
    const std::uint32_t strip = std::uint32_t(b.size());
    b.insert(b.end(), kHugeSide / 8, 0xFF);
    b.insert(b.end(), {0x00, 0x10, 0x01});
    const std::uint32_t stripBytes = std::uint32_t(b.size()) - strip;
    std::size_t link = 4;
    for (int page = 0; page < pages; ++page)
        link = appendDirectory(b, link,
                               {{254, 4, {2}},
                                {256, 4, {kHugeSide}},
                                {257, 4, {kHugeSide}},
                                {258, 3, {1}},
                                {259, 3, {4}},
                                {262, 3, {0}},
                                {273, 4, {strip}},
                                {277, 3, {1}},
                                {278, 4, {kHugeSide}},
                                {279, 4, {stripBytes}},
                                {297, 3, {std::uint32_t(page), std::uint32_t(pages)}}},
                               {});
    return b;
}

std::vector<std::uint8_t> directoriesSharingAValue(int directories, std::uint32_t bytes) {
    Bytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    // One 64-byte 8 x 8 gray strip and one XMP value padded with spaces to bytes bytes (a smaller
    // bytes cuts the text). Every directory refers to both by offset, so the value is stored once
    // but every directory names it. The first directory marks a full page (254 = 0) and the rest
    // are marked 1.
    const std::uint32_t pixels = std::uint32_t(b.size());
    b.insert(b.end(), 64, 0x80);
    const std::uint32_t value = std::uint32_t(b.size());
    append(b, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    b.resize(value + bytes, ' ');
    const std::vector<TiffEntry> page = {{256, 4, {8}}, {257, 4, {8}}, {258, 3, {8}},
                                         {259, 3, {1}}, {262, 3, {1}}, {273, 4, {pixels}},
                                         {277, 3, {1}}, {278, 4, {8}}, {279, 4, {64}}};
    std::size_t link = 4;
    for (int d = 0; d < directories; ++d) {
        std::vector<TiffEntry> entries = page;
        entries.push_back({254, 4, {d == 0 ? 0u : 1u}});
        link = appendDirectory(b, link, entries, {{700, bytes, value, 7}});
    }
    return b;
}

std::vector<std::uint8_t> directoriesSharingAStripTable(int directories, std::uint32_t entries) {
    // The offset table (every entry pointing at the pixels) and the count table (every entry 1)
    // are stored once. After an 8 x 8 page, each of directories reduced images is 1 pixel wide and
    // entries rows tall with one row per strip, so each strip is one byte, and every directory
    // refers to both full tables.
    Bytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    const std::uint32_t pixels = std::uint32_t(b.size());
    b.insert(b.end(), 64, 0x80); // the page's 8 x 8 gray samples, and every strip's one
    const std::uint32_t offsets = std::uint32_t(b.size());
    for (std::uint32_t i = 0; i < entries; ++i)
        le32(b, pixels);
    const std::uint32_t counts = std::uint32_t(b.size());
    for (std::uint32_t i = 0; i < entries; ++i)
        le32(b, 1);
    const std::vector<TiffEntry> common = {
        {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}, {277, 3, {1}}};
    std::vector<TiffEntry> page = common;
    page.insert(page.end(), {{254, 4, {0}},
                             {256, 4, {8}},
                             {257, 4, {8}},
                             {273, 4, {pixels}},
                             {278, 4, {8}},
                             {279, 4, {64}}});
    std::size_t link = appendDirectory(b, 4, page, {});
    std::vector<TiffEntry> reduced = common;
    reduced.insert(reduced.end(),
                   {{254, 4, {1}}, {256, 4, {1}}, {257, 4, {entries}}, {278, 4, {1}}});
    for (int d = 0; d < directories; ++d)
        link = appendDirectory(b, link, reduced, {{273, entries, offsets}, {279, entries, counts}});
    return b;
}

} // namespace hostile
