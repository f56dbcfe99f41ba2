// Large legitimate pictures: every reader takes memory in proportion to the picture it
// decodes, not to a budget shared by the process or to working buffers several times the
// picture, so files inside the pixel limit are read on a machine with the memory for them and
// one file's reading never fails another's. The files are written here, a few megabytes each
// on disk for pictures of hundreds of megabytes.
#include "engine_test_support.h"
#include "source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

namespace enginetest {
namespace {

using Bytes = std::vector<std::uint8_t>;

void le16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void le32(Bytes& b, std::uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
void be16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
void be32(Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

// A run-length coded PCX of `planes` planes of `bits` bits; sample values change along each
// row every 63 bytes, the longest run PCX has.
Bytes pcx(std::uint32_t width, std::uint32_t height, unsigned bits, unsigned planes) {
    Bytes b(128, 0);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = std::uint8_t(bits);
    b[8] = std::uint8_t((width - 1) & 0xFF);
    b[9] = std::uint8_t((width - 1) >> 8);
    b[10] = std::uint8_t((height - 1) & 0xFF);
    b[11] = std::uint8_t((height - 1) >> 8);
    b[65] = std::uint8_t(planes);
    const std::uint32_t line = (width * bits + 15) / 16 * 2;
    b[66] = std::uint8_t(line & 0xFF);
    b[67] = std::uint8_t(line >> 8);
    for (std::uint32_t y = 0; y < height; ++y)
        for (unsigned p = 0; p < planes; ++p)
            for (std::uint32_t x = 0; x < line;) {
                const std::uint32_t run = std::min<std::uint32_t>(63, line - x);
                b.push_back(std::uint8_t(0xC0 | run));
                b.push_back(std::uint8_t((x / 63 + y + p * 85) & 0xFF));
                x += run;
            }
    if (bits == 8 && planes == 1) {
        b.push_back(12);
        for (unsigned i = 0; i < 768; ++i)
            b.push_back(std::uint8_t(i / 3));
    }
    return b;
}

// A run-length coded RGB SGI picture, every row coded on its own.
Bytes sgiRgb(std::uint32_t width, std::uint32_t height) {
    Bytes b;
    be16(b, 474);
    b.push_back(1);
    b.push_back(1);
    be16(b, 3);
    be16(b, width);
    be16(b, height);
    be16(b, 3);
    be32(b, 0);
    be32(b, 255);
    b.resize(512, 0);
    const std::size_t rows = std::size_t(height) * 3;
    const std::size_t tables = b.size();
    b.resize(tables + rows * 8, 0);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::uint32_t start = std::uint32_t(b.size());
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t run = std::min<std::uint32_t>(127, width - x);
            b.push_back(std::uint8_t(run));
            b.push_back(std::uint8_t((x / 127 + i) & 0xFF));
            x += run;
        }
        b.push_back(0);
        const std::uint32_t length = std::uint32_t(b.size()) - start;
        for (int k = 0; k < 4; ++k) {
            b[tables + i * 4 + k] = std::uint8_t(start >> (24 - 8 * k));
            b[tables + rows * 4 + i * 4 + k] = std::uint8_t(length >> (24 - 8 * k));
        }
    }
    return b;
}

// An RLE8 BMP with a gray palette.
Bytes bmpRle8(std::uint32_t width, std::uint32_t height) {
    Bytes b = {'B', 'M'};
    le32(b, 0);
    le32(b, 0);
    le32(b, 14 + 40 + 1024);
    le32(b, 40);
    le32(b, width);
    le32(b, height);
    le16(b, 1);
    le16(b, 8);
    le32(b, 1); // RLE8
    le32(b, 0);
    le32(b, 2835);
    le32(b, 2835);
    le32(b, 256);
    le32(b, 0);
    for (unsigned i = 0; i < 256; ++i)
        le32(b, i * 0x010101u);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t run = std::min<std::uint32_t>(255, width - x);
            b.push_back(std::uint8_t(run));
            b.push_back(std::uint8_t((x / 255 + y) & 0xFF));
            x += run;
        }
        b.push_back(0);
        b.push_back(0);
    }
    b.push_back(0);
    b.push_back(1);
    return b;
}

// A version 2 PICT of DirectBitsRect strips at most 4000 pixels wide, 32-bit pixels packed
// as planes of red, green and blue (pack type 4).
Bytes pict(std::uint32_t width, std::uint32_t height) {
    Bytes b(512, 0);
    be16(b, 0);
    for (std::uint32_t v : {0u, 0u, height, width})
        be16(b, v);
    for (std::uint32_t v : {0x0011u, 0x02FFu, 0x0C00u, 0xFFFEu, 0u})
        be16(b, v);
    be32(b, 0x00480000);
    be32(b, 0x00480000);
    for (std::uint32_t v : {0u, 0u, height, width})
        be16(b, v);
    be32(b, 0);
    be16(b, 0x0001); // clip region
    be16(b, 10);
    for (std::uint32_t v : {0u, 0u, height, width})
        be16(b, v);
    for (std::uint32_t left = 0; left < width; left += 4000) {
        const std::uint32_t w = std::min<std::uint32_t>(4000, width - left);
        be16(b, 0x009A);
        be32(b, 0xFF);
        be16(b, 0x8000 | (w * 4));
        for (std::uint32_t v : {0u, left, height, left + w})
            be16(b, v);
        be16(b, 0);          // version
        be16(b, 4);          // pack type
        be32(b, 0);          // pack size
        be32(b, 0x00480000); // resolution
        be32(b, 0x00480000);
        be16(b, 16); // direct pixels
        be16(b, 32); // pixel size
        be16(b, 3);  // components
        be16(b, 8);  // component size
        be32(b, 0);
        be32(b, 0);
        be32(b, 0);
        for (int k = 0; k < 2; ++k) // source and destination
            for (std::uint32_t v : {0u, left, height, left + w})
                be16(b, v);
        be16(b, 0); // copy
        for (std::uint32_t y = 0; y < height; ++y) {
            Bytes row;
            for (int plane = 0; plane < 3; ++plane)
                for (std::uint32_t x = 0; x < w;) {
                    const std::uint32_t run = std::min<std::uint32_t>(128, w - x);
                    row.push_back(std::uint8_t(257 - run));
                    row.push_back(std::uint8_t((x / 128 + y + plane * 85) & 0xFF));
                    x += run;
                }
            be16(b, std::uint32_t(row.size()));
            b.insert(b.end(), row.begin(), row.end());
        }
        if (b.size() % 2)
            b.push_back(0);
    }
    be16(b, 0x00FF);
    return b;
}

struct Outcome {
    bool finished = false;
    std::string output;
    long maxRssKb = 0;
};

// Runs `body` in a child process and reports what it printed and its peak resident memory.
Outcome inChild(const std::function<std::string()>& body) {
    const ChildOutcome child =
        runInChild([&body](int fd) { writeText(fd, body()); }, 300, RLIM_INFINITY);
    return {child.finished(), child.output, child.maxRssKb};
}

// Decodes a file as a conversion does: mapped, not read.
engine::DecodeStatus decodeMapped(const std::string& path, Image& img) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    engine::SourceMapping mapping;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !mapping.map(fd, std::uint64_t(st.st_size)))
        return engine::DecodeStatus::Unrecognised;
    ::close(fd);
    return engine::decodeImage(mapping.bytes(), img);
}

std::string describe(engine::DecodeStatus s, const Image& img) {
    std::ostringstream o;
    o << int(s) << ' ' << img.width << 'x' << img.height << 'x' << img.channels;
    return o.str();
}

// Files from 144 to 289 million pixels in the formats without a compression of their own that
// bounds them: each is read, and reading it takes at most 1.5 times the picture as 8-bit RGB.
TEST(LargePictures, AreReadWithMemoryInProportionToThePicture) {
    TempDir dir;
    const struct {
        const char* name;
        std::function<Bytes()> make;
        std::uint32_t width, height;
        int channels;
    } cases[] = {
        {"rgb.sgi", [] { return sgiRgb(15000, 15000); }, 15000, 15000, 3},
        {"rgb.pcx", [] { return pcx(16000, 16000, 8, 3); }, 16000, 16000, 3},
        {"gray.pcx", [] { return pcx(17000, 17000, 8, 1); }, 17000, 17000, 1},
        {"rle8.bmp", [] { return bmpRle8(17000, 17000); }, 17000, 17000, 1},
        {"direct.pic", [] { return pict(12000, 12000); }, 12000, 12000, 3},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        writeFile(path, c.make());
        const Outcome o = inChild([&] {
            Image img;
            return describe(decodeMapped(path, img), img);
        });
        ASSERT_TRUE(o.finished) << c.name;
        std::ostringstream expected;
        expected << 0 << ' ' << c.width << 'x' << c.height << 'x' << c.channels;
        EXPECT_EQ(o.output, expected.str()) << c.name;
        const double rgbKb = double(c.width) * c.height * 3 / 1024;
        EXPECT_LT(double(o.maxRssKb), 1.5 * rgbKb)
            << c.name << " peaked at " << o.maxRssKb / 1024 << " MB";
        fs::remove(path);
    }
}

// A small file is read while a large one is: neither shares a budget with the other.
TEST(LargePictures, OneReadNeverFailsAnother) {
    TempDir dir;
    const std::string large = dir.file("large.pcx"), small = dir.file("small.pcx");
    writeFile(large, pcx(16384, 16384, 8, 1));
    writeFile(small, pcx(4000, 3000, 1, 1));
    const Outcome o = inChild([&] {
        std::atomic<bool> done{false};
        std::string largeResult;
        std::thread reader([&] {
            Image img;
            largeResult = describe(decodeMapped(large, img), img);
            done = true;
        });
        int smallReads = 0, smallFailures = 0;
        while (!done || smallReads < 10) {
            Image img;
            if (decodeMapped(small, img) != engine::DecodeStatus::Ok)
                ++smallFailures;
            ++smallReads;
        }
        reader.join();
        return largeResult + ", " + std::to_string(smallFailures) + " small ones failed";
    });
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.output, "0 16384x16384x1, 0 small ones failed");
}

// A strip whose pixels carry many more samples than the picture keeps (32 samples a pixel, of
// which the picture is one gray channel) is decoded without a buffer for the whole strip.
TEST(LargePictures, TiffStripIsNotHeldWhole) {
    TempDir dir;
    const std::string path = dir.file("samples.tif");
    const std::uint32_t side = 2000, samples = 32;
    {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, side);
        std::vector<std::uint8_t> row(std::size_t(side) * samples);
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = std::uint8_t(i / samples + y);
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
        TIFFClose(t);
    }
    const Outcome o = inChild([&] {
        Image img;
        const engine::DecodeStatus s = decodeMapped(path, img);
        return describe(s, img) + " " +
               std::to_string(s == engine::DecodeStatus::Ok ? int(img.row(7)[5]) : -1);
    });
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.output, "0 2000x2000x1 12");
    // The strip alone would be 128 MB; the picture is 4 MB.
    EXPECT_LT(o.maxRssKb, 64 * 1024) << "peaked at " << o.maxRssKb / 1024 << " MB";
}

} // namespace
} // namespace enginetest
