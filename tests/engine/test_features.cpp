// Picture features that must survive a conversion: orientation applied to the pixels, CMYK
// and YCCK turned into the right RGB, the ICC profile carried into JPEG, PNG and TIFF, alpha
// composited over white for types without alpha, and the first page of a multi-page TIFF.
#include "engine_test_support.h"
#include "jpegwriter.h"
#include "pixelops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include <jpeglib.h>
#include <tiffio.h>

namespace enginetest {
namespace {

std::string corpus(const std::string& path) {
    return kCorpusDir + "/" + path;
}

std::array<std::uint32_t, 4> pixelAt(const Image& img, std::uint32_t x, std::uint32_t y) {
    std::array<std::uint32_t, 4> p{};
    for (int c = 0; c < img.channels; ++c)
        p[c] = sample(img, (std::size_t(y) * img.width + x) * img.channels + c);
    return p;
}

// ---------------------------------------------------------------------------------------------
// Orientation

// Each file shows the same picture stored in one of the eight orientations; upright, they
// must agree with the one stored upright (JPEG: up to its coding noise).
TEST(Orientation, ExifOrientationIsAppliedToThePixels) {
    for (const char* kind : {"Landscape", "Portrait"}) {
        const Image upright = decodeOk(corpus("exif-orientation/" + std::string(kind) + "_1.jpg"));
        for (int n = 0; n <= 8; ++n) {
            const Image img = decodeOk(
                corpus("exif-orientation/" + std::string(kind) + "_" + std::to_string(n) + ".jpg"));
            ASSERT_EQ(img.width, upright.width) << kind << " " << n;
            ASSERT_EQ(img.height, upright.height) << kind << " " << n;
            EXPECT_LT(meanDifference(img, upright), 5.0) << kind << " " << n;
        }
    }
}

// The eight fax files were encoded separately and differ in a few pixels; a wrong orientation
// would differ in about half of them.
TEST(Orientation, TiffOrientationIsApplied) {
    const Image upright = decodeOk(corpus("pillow/g4_orientation_1.tif"));
    const bool haveImageMagick = haveProgram("convert");
    for (int n = 2; n <= 8; ++n) {
        const std::string path = corpus("pillow/g4_orientation_" + std::to_string(n) + ".tif");
        const Image img = decodeOk(path);
        ASSERT_EQ(img.width, upright.width) << n;
        ASSERT_EQ(img.height, upright.height) << n;
        std::size_t different = 0;
        for (std::size_t i = 0; i < img.pixels.size(); ++i)
            different += img.pixels[i] != upright.pixels[i];
        EXPECT_LT(different, img.pixels.size() / 100) << "orientation " << n;
        if (haveImageMagick) { // exactly what ImageMagick's -auto-orient makes of the file
            const auto gray = runCommand("convert " + shellQuote(path) +
                                         " -auto-orient -depth 8 gray:- 2>/dev/null");
            ASSERT_TRUE(gray.has_value());
            Image theirs = img;
            theirs.pixels.assign(gray->begin(), gray->end());
            EXPECT_EQ(differs(theirs, img), std::nullopt) << "orientation " << n;
        }
    }
}

TEST(Orientation, ConvertedFilesAreUpright) {
    TempDir dir;
    const Image upright = decodeOk(corpus("exif-orientation/Portrait_1.jpg"));
    for (Target target : {Target::Png, Target::Jpeg, Target::Tiff, Target::Bmp}) {
        const std::string out = dir.file("upright" + extension(target));
        ASSERT_TRUE(convertTo(target, corpus("exif-orientation/Portrait_6.jpg"), out).ok);
        const Image back = decodeOk(out);
        EXPECT_EQ(back.width, upright.width) << targetName(target);
        EXPECT_EQ(back.height, upright.height) << targetName(target);
        // The output carries no orientation of its own to be applied twice.
        EXPECT_LT(meanDifference(back, upright), 4.0) << targetName(target);
    }
}

// ---------------------------------------------------------------------------------------------
// CMYK

// Writes a CMYK JPEG the way Photoshop does: inverted samples (255 = no ink) and an Adobe
// segment; stored as YCCK when asked.
bool writeCmykJpeg(const std::string& path, std::uint32_t width, std::uint32_t height,
                   const std::vector<std::uint8_t>& inks, bool ycck) {
    std::vector<std::uint8_t> stored(inks.size());
    for (std::size_t i = 0; i < inks.size(); ++i)
        stored[i] = std::uint8_t(255 - inks[i]);
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.components = 4;
    recipe.input = JCS_CMYK;
    recipe.stored = ycck ? JCS_YCCK : JCS_CMYK;
    recipe.quality = 95;
    recipe.adobeMarker = true;
    return writeLibjpegFile(path, recipe, stored.data());
}

// Four 16x16 blocks of ink and the RGB each must give: R = (1-C)(1-K) and so on.
struct InkBlock {
    std::uint8_t c, m, y, k;
    std::uint8_t r, g, b;
};
const InkBlock kInkBlocks[] = {
    {255, 0, 0, 0, 0, 255, 255},   // cyan
    {0, 255, 255, 0, 255, 0, 0},   // red
    {0, 0, 0, 128, 127, 127, 127}, // half black
    {0, 0, 0, 0, 255, 255, 255},   // paper
};

std::vector<std::uint8_t> inkPicture() {
    std::vector<std::uint8_t> inks(64 * 16 * 4);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const InkBlock& b = kInkBlocks[x / 16];
            std::uint8_t* p = &inks[(y * 64 + x) * 4];
            p[0] = b.c;
            p[1] = b.m;
            p[2] = b.y;
            p[3] = b.k;
        }
    return inks;
}

TEST(Cmyk, JpegCmykAndYcckBecomeRgb) {
    TempDir dir;
    for (bool ycck : {false, true}) {
        const std::string path = dir.file(ycck ? "ycck.jpg" : "cmyk.jpg");
        ASSERT_TRUE(writeCmykJpeg(path, 64, 16, inkPicture(), ycck));
        const Image img = decodeOk(path);
        ASSERT_EQ(img.channels, 3);
        for (int i = 0; i < 4; ++i) {
            const auto p = pixelAt(img, i * 16 + 8, 8);
            const InkBlock& b = kInkBlocks[i];
            EXPECT_NEAR(p[0], b.r, 4) << (ycck ? "YCCK" : "CMYK") << " block " << i;
            EXPECT_NEAR(p[1], b.g, 4) << (ycck ? "YCCK" : "CMYK") << " block " << i;
            EXPECT_NEAR(p[2], b.b, 4) << (ycck ? "YCCK" : "CMYK") << " block " << i;
        }
    }
}

TEST(Cmyk, AdobeJpegMatchesImageMagick) {
    if (!haveProgram("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = corpus("pillow/pil_sample_cmyk.jpg");
    const Image ours = decodeOk(path);
    const auto rgb =
        runCommand("convert " + shellQuote(path) + " -colorspace sRGB -depth 8 rgb:- 2>/dev/null");
    ASSERT_TRUE(rgb.has_value());
    Image theirs = ours;
    theirs.pixels.assign(rgb->begin(), rgb->end());
    ASSERT_EQ(theirs.pixels.size(), ours.pixels.size());
    EXPECT_LT(meanDifference(ours, theirs), 1.0);
    EXPECT_LE(maxDifference(ours, theirs), 3u);
}

bool writeCmykTiff(const std::string& path, int bits, const std::vector<std::uint8_t>& inks) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint8_t> data;
    if (bits == 8) {
        data = inks;
    } else {
        data.resize(inks.size() * 2);
        for (std::size_t i = 0; i < inks.size(); ++i) {
            const std::uint16_t v = std::uint16_t(inks[i] * 257);
            std::memcpy(&data[i * 2], &v, 2);
        }
    }
    const bool ok = TIFFWriteEncodedStrip(t, 0, data.data(), tmsize_t(data.size())) >= 0;
    TIFFClose(t);
    return ok;
}

TEST(Cmyk, TiffCmykBecomesRgbAt8And16Bits) {
    TempDir dir;
    for (int bits : {8, 16}) {
        const std::string path = dir.file("cmyk" + std::to_string(bits) + ".tif");
        ASSERT_TRUE(writeCmykTiff(path, bits, inkPicture()));
        const Image img = decodeOk(path);
        ASSERT_EQ(img.channels, 3);
        ASSERT_EQ(img.bitDepth, bits);
        const std::uint32_t scale = bits == 16 ? 257 : 1;
        for (int i = 0; i < 4; ++i) {
            const auto p = pixelAt(img, i * 16 + 3, 5);
            const InkBlock& b = kInkBlocks[i];
            // (255 - 128) * 255 / 255 = 127 at 8 bits; 16 bits rounds the same way.
            EXPECT_NEAR(p[0], b.r * scale, scale) << bits << "-bit block " << i;
            EXPECT_NEAR(p[1], b.g * scale, scale) << bits << "-bit block " << i;
            EXPECT_NEAR(p[2], b.b * scale, scale) << bits << "-bit block " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// ICC profiles

TEST(Icc, ProfileIsCarriedIntoJpegPngAndTiff) {
    TempDir dir;
    const std::string source = corpus("libjpeg-turbo/vgl_5674_0098.png");
    const Image src = decodeOk(source);
    ASSERT_GT(src.icc.size(), 128u);
    for (Target target : {Target::Jpeg, Target::Png, Target::Tiff}) {
        const std::string out = dir.file("icc" + extension(target));
        ASSERT_TRUE(convertTo(target, source, out).ok) << targetName(target);
        EXPECT_TRUE(decodeOk(out).icc == src.icc) << targetName(target);
        // Carried along again from the converted file.
        const Target next = target == Target::Png ? Target::Tiff : Target::Png;
        const std::string again = dir.file("again-" + targetName(target) + extension(next));
        ASSERT_TRUE(convertTo(next, out, again).ok);
        EXPECT_TRUE(decodeOk(again).icc == src.icc) << targetName(target);
    }
    if (haveProgram("identify")) {
        const auto length = runCommand("identify -format '%[profile:icc]' " +
                                       shellQuote(dir.file("icc.jpg")) + " 2>/dev/null");
        ASSERT_TRUE(length.has_value());
        EXPECT_FALSE(length->empty()) << "ImageMagick finds no profile in the JPEG";
    }
}

TEST(Icc, ColourProfileIsDroppedWhenThePictureBecomesGray) {
    TempDir dir;
    const std::string source = corpus("libjpeg-turbo/vgl_5674_0098.png");
    const std::string pgm = dir.file("gray.pgm");
    ASSERT_TRUE(convertTo(Target::Pgm, source, pgm).ok);
    // The PGM has no profile to carry; and an RGB profile never lands on gray JPEG or PNG.
    Image gray = decodeOk(pgm);
    gray.icc = decodeOk(source).icc;
    for (Target target : {Target::Jpeg, Target::Png, Target::Tiff}) {
        const std::string out = dir.file("gray" + extension(target));
        ASSERT_TRUE(writeImage(gray, target, out));
        EXPECT_TRUE(decodeOk(out).icc.empty()) << targetName(target);
    }
}

// ---------------------------------------------------------------------------------------------
// TIFF samples beyond the common ones: 12 bits kept as 16, CIE L*a*b* through lcms2, LogLuv at
// 16 bits.

// A one-strip TIFF of `width` x 1 pixels from `setup`'s fields and `row`'s bytes (for LogLuv,
// floats that libtiff encodes).
bool writeTiffRow(const std::string& path, std::uint32_t width,
                  const std::function<void(TIFF*)>& setup, std::vector<std::uint8_t> row) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    setup(t);
    const bool ok = TIFFWriteEncodedStrip(t, 0, row.data(), tmsize_t(row.size())) >= 0;
    TIFFClose(t);
    return ok;
}

template <typename T> std::vector<std::uint8_t> bytesOf(const std::vector<T>& values) {
    std::vector<std::uint8_t> b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// 12-bit samples packed most significant bit first, two to three bytes.
std::vector<std::uint8_t> packed12(const std::vector<unsigned>& samples) {
    std::vector<std::uint8_t> b((samples.size() * 12 + 7) / 8);
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (int k = 0; k < 12; ++k)
            if (samples[i] >> (11 - k) & 1)
                b[(i * 12 + k) / 8] |= std::uint8_t(0x80 >> ((i * 12 + k) % 8));
    return b;
}

TEST(TiffSamples, TwelveBitLabAndLogLuvAsPeersReadThem) {
    TempDir dir;
    const auto fields = [](int photometric, int bits, int spp, int compression = COMPRESSION_NONE,
                           int format = SAMPLEFORMAT_UINT) {
        return [=](TIFF* t) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
            TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
            if (compression == COMPRESSION_SGILOG)
                TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        };
    };
    // The sRGB colours expected, 16-bit, with how far each sample may be off: lcms2's transform
    // against published L*a*b* (D50) values of sRGB's primaries, and LogLuv's steps of colour (0.5
    // %).
    const struct {
        const char* what;
        std::uint32_t width;
        std::function<void(TIFF*)> setup;
        std::vector<std::uint8_t> row;
        int channels, bitDepth;
        std::vector<std::uint32_t> expected; // per pixel and channel, at the output's depth
        std::uint32_t tolerance;
    } cases[] = {
        {"12-bit gray",
         4,
         fields(PHOTOMETRIC_MINISBLACK, 12, 1),
         packed12({0, 1, 2048, 4095}),
         1,
         16,
         {0, 16, 32776, 65535},
         0},
        {"12-bit RGB",
         2,
         fields(PHOTOMETRIC_RGB, 12, 3),
         packed12({4095, 0, 1365, 100, 2000, 3000}),
         3,
         16,
         {65535, 0, 21845, 1600, 32007, 48011},
         0},
        // White, L* 50 gray, sRGB red (54.29, 80.80, 69.89) and blue (29.57, 68.30, -112.03).
        {"8-bit CIELab",
         4,
         fields(PHOTOMETRIC_CIELAB, 8, 3),
         {255, 0, 0, 128, 0, 0, 138, 81, 70, 75, std::uint8_t(68), std::uint8_t(-112)},
         3,
         8,
         {255, 255, 255, 119, 119, 119, 255, 0, 0, 0, 0, 255},
         3},
        {"16-bit ICCLab",
         2,
         fields(PHOTOMETRIC_ICCLAB, 16, 3),
         bytesOf(std::vector<std::uint16_t>{35579, 53453, 50659, 19379, 50253, 4088}),
         3,
         16,
         {65535, 0, 0, 0, 0, 65535},
         3 * 257},
        // Equal-energy white, a gray of 18 % and one of 1 %.
        {"LogLuv",
         3,
         fields(PHOTOMETRIC_LOGLUV, 32, 3, COMPRESSION_SGILOG, SAMPLEFORMAT_IEEEFP),
         bytesOf(std::vector<float>{1, 1, 1, 0.18f, 0.18f, 0.18f, 0.01f, 0.01f, 0.01f}),
         3,
         16,
         {65535, 65535, 65535, 30230, 30230, 30230, 6588, 6588, 6588},
         400},
        {"LogL",
         2,
         fields(PHOTOMETRIC_LOGL, 32, 1, COMPRESSION_SGILOG, SAMPLEFORMAT_IEEEFP),
         bytesOf(std::vector<float>{0.18f, 1}),
         1,
         16,
         {30230, 65535},
         400},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(std::string(c.what) + ".tif");
        ASSERT_TRUE(writeTiffRow(path, c.width, c.setup, c.row)) << c.what;
        const Image img = decodeOk(path);
        ASSERT_EQ(img.channels, c.channels) << c.what;
        ASSERT_EQ(img.bitDepth, c.bitDepth) << c.what;
        ASSERT_EQ(img.width, c.width) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(double(sample(img, i)), double(c.expected[i]), double(c.tolerance))
                << c.what << ", sample " << i;
        // Every target takes it.
        const engine::Result r =
            convertTo(Target::Png, path, dir.file(std::string(c.what) + ".png"));
        EXPECT_TRUE(r.ok) << c.what << ": " << r.reason;
    }
}

// ---------------------------------------------------------------------------------------------
// Alpha

// Four 16x16 blocks: transparent red, transparent black, half-transparent blue, opaque green.
Image alphaPicture(int bitDepth) {
    Image img;
    img.width = 64;
    img.height = 16;
    img.channels = 4;
    img.bitDepth = bitDepth;
    img.pixels.assign(img.rowBytes() * img.height, 0);
    const std::uint32_t m = bitDepth == 16 ? 65535 : 255;
    const std::uint32_t blocks[4][4] = {{m, 0, 0, 0},
                                        {0, 0, 0, 0},
                                        {0, 0, m, (m + 1) / 2},
                                        {10 * m / 255, 200 * m / 255, 30 * m / 255, m}};
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c) {
                const std::size_t i = (std::size_t(y) * 64 + x) * 4 + c;
                if (bitDepth == 16) {
                    const auto v = std::uint16_t(blocks[x / 16][c]);
                    std::memcpy(&img.pixels[i * 2], &v, 2);
                } else {
                    img.pixels[i] = std::uint8_t(blocks[x / 16][c]);
                }
            }
    return img;
}

TEST(Alpha, CompositedOverWhiteForTypesWithoutAlpha) {
    TempDir dir;
    for (int bits : {8, 16}) {
        const std::string source = dir.file("alpha" + std::to_string(bits) + ".png");
        ASSERT_TRUE(writeImage(alphaPicture(bits), Target::Png, source));
        for (Target target : {Target::Jpeg, Target::Bmp, Target::Ppm, Target::Pgm, Target::Pbm,
                              Target::Pcx, Target::Pict}) {
            const std::string out = dir.file("flat" + std::to_string(bits) + extension(target));
            ASSERT_TRUE(convertTo(target, source, out).ok) << targetName(target);
            Image back = decodeOk(out);
            EXPECT_FALSE(back.hasAlpha()) << targetName(target);
            const std::uint32_t m = back.bitDepth == 16 ? 65535 : 255;
            const std::uint32_t tolerance = target == Target::Jpeg ? 6 * m / 255 : m / 255;
            const std::string what = targetName(target) + " from " + std::to_string(bits) + " bits";
            // Both transparent blocks are white, whatever colour lies under them.
            for (int block : {0, 1}) {
                const auto p = pixelAt(back, block * 16 + 8, 8);
                for (int c = 0; c < (back.isGray() ? 1 : 3); ++c)
                    EXPECT_NEAR(p[c], m, tolerance) << what << " block " << block;
            }
            if (target == Target::Pbm)
                continue; // dithered: only pure white is exact
            // Half-transparent blue over white is light blue; luma for gray types.
            const auto half = pixelAt(back, 40, 8);
            if (back.isGray()) {
                EXPECT_NEAR(half[0], (m * 299 / 1000 + m * 587 / 1000 + m * 114 / 1000 * 2) / 2,
                            tolerance + m / 100)
                    << what;
            } else {
                EXPECT_NEAR(half[0], m / 2, tolerance + m / 255) << what;
                EXPECT_NEAR(half[1], m / 2, tolerance + m / 255) << what;
                EXPECT_NEAR(half[2], m, tolerance) << what;
            }
        }
    }
}

TEST(Alpha, KeptByTypesWithAlpha) {
    TempDir dir;
    for (int bits : {8, 16}) {
        const Image picture = alphaPicture(bits);
        const std::string source = dir.file("alpha" + std::to_string(bits) + ".png");
        ASSERT_TRUE(writeImage(picture, Target::Png, source));
        for (Target target : {Target::Png, Target::Tiff, Target::Sgi}) {
            const std::string out = dir.file("kept" + std::to_string(bits) + extension(target));
            ASSERT_TRUE(convertTo(target, source, out).ok) << targetName(target);
            EXPECT_EQ(differs(picture, decodeOk(out)), std::nullopt)
                << targetName(target) << " at " << bits << " bits";
        }
    }
}

// Which BMPs have alpha: those that declare an alpha mask (or BI_ALPHABITFIELDS) and use it.
// A plain 32-bit BI_RGB file's fourth byte is unused, and an alpha mask over bytes that are all
// zero is a writer's slip: read as alpha, either would make the picture vanish.
TEST(Alpha, BmpAlphaOnlyWhereDeclaredAndUsed) {
    const std::pair<const char*, bool> files[] = {
        {"bmpsuite/g/rgb32.bmp", false},          // BI_RGB, fourth bytes zero
        {"bmpsuite/q/rgb32fakealpha.bmp", false}, // BI_RGB, fourth bytes not zero
        {"bmpsuite/g/rgb24.bmp", false},
        {"pillow/hopper.bmp", false},       // 24-bit with a V5 header
        {"pillow/rgb32bf-abgr.bmp", false}, // alpha mask, every alpha byte zero
        {"bmpsuite/q/rgba32-1.bmp", true},
        {"pillow/rgb32bf-rgba.bmp", true},
        {"zigimg/bmp/windows_rgba_v5.bmp", true},
        {"bmpsuite/q/rgba16-4444.bmp", true},
    };
    for (const auto& [path, alpha] : files)
        EXPECT_EQ(decodeOk(corpus(path)).hasAlpha(), alpha) << path;
}

// ---------------------------------------------------------------------------------------------
// Multi-page TIFF

TEST(MultiPage, FirstPageIsConverted) {
    TempDir dir;
    const std::string path = dir.file("pages.tif");
    {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        const std::pair<std::uint32_t, std::array<std::uint8_t, 3>> pages[] = {
            {8, {200, 10, 10}}, {16, {10, 10, 200}}, {4, {10, 200, 10}}};
        for (const auto& [side, colour] : pages) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, side / 2);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            std::vector<std::uint8_t> px(std::size_t(side) * (side / 2) * 3);
            for (std::size_t i = 0; i < px.size(); ++i)
                px[i] = colour[i % 3];
            TIFFWriteEncodedStrip(t, 0, px.data(), tmsize_t(px.size()));
            TIFFWriteDirectory(t);
        }
        TIFFClose(t);
    }
    const std::string out = dir.file("first.ppm");
    ASSERT_TRUE(convertTo(Target::Ppm, path, out).ok);
    const Image back = decodeOk(out);
    EXPECT_EQ(back.width, 8u);
    EXPECT_EQ(back.height, 4u);
    EXPECT_EQ(pixelAt(back, 3, 2), (std::array<std::uint32_t, 4>{200, 10, 10, 0}));
}

// ---------------------------------------------------------------------------------------------
// PICT: Photoshop's PICT copies of bmpsuite pictures must give the
// originals' pixels.

TEST(Pict, PhotoshopFilesMatchTheirBmpOriginals) {
    const std::pair<const char*, std::uint32_t> files[] = {
        {"pal1", 0},  {"pal4", 0},  {"pal8", 0},     {"rgb24", 0},
        {"rgb32", 0}, {"rgb16", 7}, {"rgb16-565", 7}};
    for (const auto& [name, tolerance] : files) {
        Image pict = decodeOk(corpus("pictsharp/" + std::string(name) +
                                     (std::string(name) == "pal8" ? ".pct" : ".pict")));
        Image bmp = decodeOk(corpus("bmpsuite/g/" + std::string(name) + ".bmp"));
        ASSERT_EQ(pict.width, bmp.width) << name;
        ASSERT_EQ(pict.height, bmp.height) << name;
        if (pict.channels != bmp.channels) { // gray against colour layouts
            pict = engine::prepareFor(Target::Ppm, pict);
            bmp = engine::prepareFor(Target::Ppm, bmp);
        }
        EXPECT_LE(maxDifference(pict, bmp), tolerance) << name;
        EXPECT_FALSE(bmp.hasAlpha()) << name;
    }
}

} // namespace
} // namespace enginetest
