// The old formats' readers on files as common writers make them where those depart from the
// letter of the format: netpbm headers netpbm itself reads, and PICT rows packed and counted
// the way ImageMagick and netpbm write them.
#include "engine_test_support.h"
#include "hostile_fixtures.h"

#include <gtest/gtest.h>

#include <string_view>

namespace enginetest {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

void be16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
void be32(Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

// The decoded samples of `bytes`, with the status and layout in front, for comparing whole.
std::string decoded(const Bytes& bytes) {
    Image img;
    const engine::DecodeStatus s = engine::decodeImage(bytes, img);
    std::string out = std::to_string(int(s)) + ": " + std::to_string(img.width) + "x" +
                      std::to_string(img.height) + "x" + std::to_string(img.channels) + " ";
    for (std::uint8_t v : img.pixels)
        out += std::to_string(v) + ",";
    return out;
}

TEST(Netpbm, HeadersNetpbmReads) {
    const struct {
        const char* what;
        Bytes bytes;
        const char* expected;
    } cases[] = {
        {"comment right after the magic", bytesOf("P6#c\n1 1\n255\n\1\2\3"), "0: 1x1x3 1,2,3,"},
        {"comment after a plain magic", bytesOf("P2#c\n2 1 255 7 9\n"), "0: 2x1x1 7,9,"},
        {"TUPLTYPE of several words",
         bytesOf("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE ALPHA\n"
                 "ENDHDR\n\5\6"),
         "0: 1x1x2 5,6,"},
        {"TUPLTYPE last, before ENDHDR",
         bytesOf("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB  with note\nENDHDR\n"
                 "\1\2\3"),
         "0: 1x1x3 1,2,3,"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.bytes), c.expected) << c.what;
}

// PackBits of `row` as literal runs of at most 128 bytes.
Bytes packLiterally(const Bytes& row) {
    Bytes out;
    for (std::size_t at = 0; at < row.size(); at += 128) {
        const std::size_t n = std::min<std::size_t>(128, row.size() - at);
        out.push_back(std::uint8_t(n - 1));
        out.insert(out.end(), row.begin() + std::ptrdiff_t(at),
                   row.begin() + std::ptrdiff_t(at + n));
    }
    return out;
}

enum class Count { Byte, Word };

void putRow(Bytes& b, const Bytes& packed, Count count) {
    if (count == Count::Word)
        be16(b, std::uint32_t(packed.size()));
    else
        b.push_back(std::uint8_t(packed.size()));
    b.insert(b.end(), packed.begin(), packed.end());
}

void pixMapFields(Bytes& b, unsigned packType, unsigned pixelType, unsigned pixelSize,
                  unsigned cmpCount) {
    be16(b, 0); // version
    be16(b, packType);
    be32(b, 0);          // pack size
    be32(b, 0x00480000); // resolution
    be32(b, 0x00480000);
    for (unsigned v : {pixelType, pixelSize, cmpCount, 8u})
        be16(b, v);
    b.resize(b.size() + 12, 0); // plane bytes, table, reserved
}

void rects(Bytes& b, std::uint32_t width, std::uint32_t height) {
    for (int k = 0; k < 2; ++k) // source and destination
        for (std::uint32_t v : {0u, 0u, height, width})
            be16(b, v);
    be16(b, 0); // copy
}

void end(Bytes& b) {
    if (b.size() % 2)
        b.push_back(0);
    be16(b, 0x00FF);
}

// A PackBitsRect of 8-bit indices into a table of black (0), red (1) and blue (2); index
// (x + y) % 3 at (x, y). `before` is written ahead of it.
Bytes indexedPict(std::uint32_t width, std::uint32_t height, Count count,
                  const Bytes& before = {}) {
    Bytes b = hostile::pictVersion2(width, height);
    b.insert(b.end(), before.begin(), before.end());
    be16(b, 0x0098);
    be16(b, 0x8000 | width);
    for (std::uint32_t v : {0u, 0u, height, width})
        be16(b, v);
    pixMapFields(b, 0, 0, 8, 1);
    be32(b, 0); // colour table: seed, flags, entries - 1
    be16(b, 0);
    be16(b, 2);
    const std::uint32_t colours[3][3] = {{0, 0, 0}, {0xFFFF, 0, 0}, {0, 0, 0xFFFF}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        be16(b, i);
        for (std::uint32_t c : colours[i])
            be16(b, c);
    }
    rects(b, width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row;
        for (std::uint32_t x = 0; x < width; ++x)
            row.push_back(std::uint8_t((x + y) % 3));
        putRow(b, packLiterally(row), count);
    }
    end(b);
    return b;
}

// What indexedPict draws, as RGB samples.
std::string indexedExpected(std::uint32_t width, std::uint32_t height) {
    std::string out = "0: " + std::to_string(width) + "x" + std::to_string(height) + "x3 ";
    const char* colours[] = {"0,0,0,", "255,0,0,", "0,0,255,"};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            out += colours[(x + y) % 3];
    return out;
}

// A DirectBitsRect of 32-bit pixels packed as planes (pack type 4): red x, green y, blue 7.
Bytes directPict(std::uint32_t width, std::uint32_t height, Count count) {
    Bytes b = hostile::pictVersion2(width, height);
    be16(b, 0x009A);
    be32(b, 0xFF);
    be16(b, 0x8000 | (width * 4));
    for (std::uint32_t v : {0u, 0u, height, width})
        be16(b, v);
    pixMapFields(b, 4, 16, 32, 3);
    rects(b, width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row;
        for (int plane = 0; plane < 3; ++plane)
            for (std::uint32_t x = 0; x < width; ++x)
                row.push_back(std::uint8_t(plane == 0 ? x : plane == 1 ? y : 7));
        putRow(b, packLiterally(row), count);
    }
    end(b);
    return b;
}

std::string directExpected(std::uint32_t width, std::uint32_t height) {
    std::string out = "0: " + std::to_string(width) + "x" + std::to_string(height) + "x3 ";
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            out += std::to_string(x) + "," + std::to_string(y) + ",7,";
    return out;
}

// Row counts are a word beyond 250 bytes a row by the letter, but writers switch at about 200
// bytes, or by the packed length; rows under 8 bytes are stored unpacked by the letter, but
// writers pack them too; opcodes 0x17-0x19 carry no data.
TEST(Pict, RowsAsCommonWritersStoreThem) {
    Bytes reserved;
    for (unsigned op : {0x17u, 0x18u, 0x19u})
        be16(reserved, op);
    const struct {
        const char* what;
        Bytes bytes;
        std::string expected;
    } cases[] = {
        {"201 indices a row, word counts", indexedPict(201, 2, Count::Word),
         indexedExpected(201, 2)},
        {"250 indices a row, word counts", indexedPict(250, 2, Count::Word),
         indexedExpected(250, 2)},
        {"251 indices a row, word counts", indexedPict(251, 2, Count::Word),
         indexedExpected(251, 2)},
        {"5 indices a row, packed", indexedPict(5, 3, Count::Byte), indexedExpected(5, 3)},
        {"64 pixels of 32 bits, byte counts", directPict(64, 2, Count::Byte),
         directExpected(64, 2)},
        {"66 pixels of 32 bits, byte counts", directPict(66, 2, Count::Byte),
         directExpected(66, 2)},
        {"opcodes 0x17-0x19 before the pixels", indexedPict(9, 2, Count::Byte, reserved),
         indexedExpected(9, 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.bytes), c.expected) << c.what;
}

// PICTs by ImageMagick and netpbm of the widths where their row counts and packing depart
// from the letter decode to the picture they were given. (ImageMagick's own reader takes rows
// under 8 bytes as unpacked, and so misreads them.)
TEST(Pict, WritersFilesDecodeToWhatTheyWereGiven) {
    if (!haveProgram("convert") || !haveProgram("ppmtopict"))
        GTEST_SKIP() << "ImageMagick or netpbm is not installed";
    TempDir dir;
    const struct {
        std::uint32_t width;
        const char* writer; // reads the drawing as a PPM on its input
    } cases[] = {
        {3, "convert ppm:- -type Palette PICT:-"},
        {5, "convert ppm:- -type Palette PICT:-"},
        {201, "convert ppm:- -type Palette PICT:-"},
        {250, "convert ppm:- -type Palette PICT:-"},
        {1, "convert ppm:- -type TrueColor PICT:-"},
        {63, "convert ppm:- -type TrueColor PICT:-"},
        {66, "convert ppm:- -type TrueColor PICT:-"},
        {201, "ppmtopict"},
        {250, "ppmtopict"},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.width) + " by " + c.writer;
        const std::string path = dir.file("written.pict");
        const std::string drawing = "convert -size " + std::to_string(c.width) +
                                    "x4 xc:red -fill blue -draw 'rectangle 1,1 2,2' -fill lime "
                                    "-draw 'point 0,3' -depth 8 ";
        ASSERT_TRUE(runCommand(drawing + "ppm:- | " + c.writer + " > " + shellQuote(path))) << what;
        const std::optional<std::string> drawn = runCommand(drawing + "rgb:-");
        ASSERT_TRUE(drawn) << what;
        engine::DecodeStatus status{};
        const Image ours = decodeFile(path, &status);
        ASSERT_EQ(status, engine::DecodeStatus::Ok) << what;
        ASSERT_EQ(ours.channels, 3) << what;
        EXPECT_TRUE(std::string(ours.pixels.begin(), ours.pixels.end()) == *drawn) << what;
    }
}

} // namespace
} // namespace enginetest
