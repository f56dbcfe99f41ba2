// Colours that do not shift: pictures with a wide-gamut profile become sRGB in the types that
// cannot carry a profile, CMYK sources go through their profile, and sRGB or JPEG/PNG/TIFF
// outputs are left as they are. The expected colours are computed here with lcms2 from the
// profiles the tests make.
#include "engine_test_support.h"
#include "jpegwriter.h"
#include "pixelops.h"
#include "targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>

namespace enginetest {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes saved(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes b(size);
    cmsSaveProfileToMem(p, b.data(), &size);
    cmsCloseProfile(p);
    return b;
}

void describe(cmsHPROFILE p, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// A matrix/shaper RGB profile with the given primaries and tone curve.
Bytes rgbProfile(const char* name, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    describe(p, name);
    return saved(p);
}

Bytes adobeRgb() {
    return rgbProfile("Wide RGB (Adobe primaries)",
                      {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                      cmsBuildGamma(nullptr, 563.0 / 256));
}

Bytes displayP3() {
    const cmsFloat64Number srgb[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return rgbProfile("Wide RGB (P3 primaries)",
                      {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                      cmsBuildParametricToneCurve(nullptr, 4, srgb));
}

Bytes linearGray() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    describe(p, "Linear gray");
    return saved(p);
}

Bytes builtInSrgb() {
    return saved(cmsCreate_sRGBProfile());
}

// A CMYK printing profile: a table from inks to Lab, from an ink model with dot gain and
// impure inks, so that through it the colours differ clearly from the plain complement.
int cmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
    double ink[4];
    for (int i = 0; i < 4; ++i)
        ink[i] = 1 - std::pow(1 - in[i] / 65535.0, 1.6); // dot gain
    const double k = 1 - ink[3];
    const double rgb[3] = {(1 - ink[0]) * (1 - 0.15 * ink[1]) * k,
                           (1 - ink[1]) * (1 - 0.25 * ink[0]) * (1 - 0.05 * ink[2]) * k,
                           (1 - ink[2]) * (1 - 0.30 * ink[1]) * (1 - 0.10 * ink[0]) * k};
    cmsCIELab lab;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), rgb, &lab, 1);
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

Bytes cmykProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1); // lcms2 stores a plain table as a version 2 lut16
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    describe(p, "Test press CMYK");
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, cmykToLab, toLab, 0);
    cmsPipelineInsertStage(table, cmsAT_BEGIN, clut);
    cmsWriteTag(p, cmsSigAToB0Tag, table);
    cmsPipelineFree(table);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return saved(p);
}

// The pixels of `src` through `profile` into sRGB (or sRGB's gray) as the engine must give them;
// with `alpha` the last channel is alpha, copied.
Image throughProfile(const Image& src, const Bytes& profile, cmsUInt32Number inFormat,
                     bool alpha = false) {
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    const bool gray = src.isGray();
    const cmsFloat64Number srgbCurve[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsHPROFILE out = gray ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : cmsCreate_sRGBProfile();
    cmsFreeToneCurve(curve);
    Image expected;
    expected.width = src.width;
    expected.height = src.height;
    expected.bitDepth = src.bitDepth;
    expected.channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    expected.pixels.resize(expected.rowBytes() * expected.height);
    const cmsUInt32Number outFormat = COLORSPACE_SH(gray ? PT_GRAY : PT_RGB) |
                                      CHANNELS_SH(gray ? 1 : 3) | BYTES_SH(src.bitDepth / 8) |
                                      EXTRA_SH(alpha ? 1 : 0);
    cmsHTRANSFORM t =
        cmsCreateTransform(in, inFormat, out, outFormat, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | (alpha ? cmsFLAGS_COPY_ALPHA : 0));
    EXPECT_NE(t, nullptr);
    if (t) {
        cmsDoTransform(t, src.pixels.data(), expected.pixels.data(), src.width * src.height);
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return expected;
}

// A smooth picture (JPEG's coding noise stays small on it) with every hue and level.
Image smooth(int channels, int bitDepth) {
    Image img;
    img.width = 48;
    img.height = 32;
    img.channels = channels;
    img.bitDepth = bitDepth;
    img.pixels.resize(img.rowBytes() * img.height);
    const unsigned max = bitDepth == 16 ? 65535 : 255;
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const double v = 0.5 + 0.5 * std::sin(x * 0.13 + y * 0.07 * (c + 1) + c * 2.1);
                const unsigned s = unsigned(std::lround(v * max));
                const std::size_t i = (std::size_t(y) * img.width + x) * channels + c;
                if (bitDepth == 16)
                    reinterpret_cast<std::uint16_t*>(img.pixels.data())[i] = std::uint16_t(s);
                else
                    img.pixels[i] = std::uint8_t(s);
            }
    return img;
}

constexpr Target kWithoutProfile[] = {Target::Pict, Target::Bmp, Target::Pcx,
                                      Target::Ppm,  Target::Pgm, Target::Sgi};

// What the output of `target` holds for sRGB pixels `expected`: the layout the type's writer
// takes (gray for PGM, 8 bits, alpha over white where the type keeps none).
Image asTarget(Target target, const Image& expected) {
    Image prepared = engine::prepareFor(target, expected);
    // SGI's writer stores 16-bit gray as three equal channels.
    if (target == Target::Sgi && prepared.bitDepth == 16 && prepared.channels == 1)
        prepared = engine::toColour(prepared);
    return prepared;
}

// ---------------------------------------------------------------------------------------------

// An RGB or gray picture with a profile other than sRGB, into each type without a place for
// a profile: its colours converted to sRGB at its own depth (mean error at most 1.5 levels of
// 255). The pictures' numbers themselves are far from that, so copying them fails.
TEST(Colour, WideGamutAndGrayProfilesBecomeSrgb) {
    struct Case {
        const char* name;
        Bytes profile;
        int channels, bitDepth;
        cmsUInt32Number format;
    };
    const Case cases[] = {
        {"Adobe RGB", adobeRgb(), 3, 8, TYPE_RGB_8},
        {"Display P3", displayP3(), 3, 8, TYPE_RGB_8},
        {"Adobe RGB 16-bit", adobeRgb(), 3, 16, TYPE_RGB_16},
        {"Adobe RGB with alpha", adobeRgb(), 4, 8, TYPE_RGBA_8},
        {"Adobe RGB 16-bit with alpha", adobeRgb(), 4, 16, TYPE_RGBA_16},
        {"linear gray", linearGray(), 1, 8, TYPE_GRAY_8},
        {"linear gray 16-bit", linearGray(), 1, 16, TYPE_GRAY_16},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Image src = smooth(c.channels, c.bitDepth);
        src.icc = c.profile;
        const std::string source = dir.file("wide.png");
        ASSERT_TRUE(writeImage(src, Target::Png, source));
        const Image srgb = throughProfile(src, c.profile, c.format, src.hasAlpha());
        const double scale = c.bitDepth == 16 ? 257 : 1;
        Image unconverted = src;
        unconverted.icc.clear();
        ASSERT_GT(meanDifference(srgb, unconverted) / scale, 5.0) << c.name;
        for (Target target : kWithoutProfile) {
            const std::string out = dir.file("out" + extension(target));
            ASSERT_TRUE(convertTo(target, source, out).ok)
                << c.name << " -> " << targetName(target);
            const Image back = decodeOk(out);
            const Image expected = asTarget(target, srgb);
            ASSERT_EQ(back.channels, expected.channels) << c.name << " -> " << targetName(target);
            ASSERT_EQ(back.bitDepth, expected.bitDepth) << c.name << " -> " << targetName(target);
            const double perLevel = back.bitDepth == 16 ? 257 : 1;
            EXPECT_LE(meanDifference(back, expected) / perLevel, 1.5)
                << c.name << " -> " << targetName(target);
            EXPECT_TRUE(back.icc.empty());
            std::remove(out.c_str());
        }
    }
}

// An sRGB picture is not transformed (its numbers are copied exactly), and JPEG, PNG and TIFF
// keep a wide-gamut profile with the picture's own numbers.
TEST(Colour, SrgbAndTypesWithAProfileAreLeftAsTheyAre) {
    TempDir dir;
    Image src = smooth(3, 8);
    src.icc = builtInSrgb();
    const std::string srgbSource = dir.file("srgb.png");
    ASSERT_TRUE(writeImage(src, Target::Png, srgbSource));
    for (Target target : {Target::Bmp, Target::Ppm, Target::Sgi}) {
        const std::string out = dir.file("srgb" + extension(target));
        ASSERT_TRUE(convertTo(target, srgbSource, out).ok);
        Image plain = src;
        plain.icc.clear();
        EXPECT_EQ(differs(plain, decodeOk(out)), std::nullopt) << targetName(target);
    }
    src.icc = adobeRgb();
    const std::string wideSource = dir.file("wide.png");
    ASSERT_TRUE(writeImage(src, Target::Png, wideSource));
    for (Target target : {Target::Png, Target::Tiff, Target::Jpeg}) {
        const std::string out = dir.file("wide" + extension(target));
        ASSERT_TRUE(convertTo(target, wideSource, out).ok);
        const Image back = decodeOk(out);
        EXPECT_EQ(back.icc, src.icc) << targetName(target);
        EXPECT_LE(meanDifference(back, src), target == Target::Jpeg ? 6.0 : 0.0)
            << targetName(target);
    }
}

// A CMYK JPEG with its profile; `adobe`: inverted samples and an Adobe segment, as Photoshop
// writes them.
bool writeCmykJpeg(const std::string& path, const Image& inks, const Bytes& profile, bool adobe) {
    Bytes stored(inks.pixels.begin(), inks.pixels.end());
    if (adobe)
        for (std::uint8_t& v : stored)
            v = std::uint8_t(255 - v);
    JpegRecipe recipe;
    recipe.width = inks.width;
    recipe.height = inks.height;
    recipe.components = 4;
    recipe.input = JCS_CMYK;
    recipe.stored = adobe ? JCS_YCCK : JCS_CMYK;
    recipe.quality = 98;
    recipe.adobeMarker = adobe;
    recipe.markers = [&profile](jpeg_compress_struct& cinfo) {
        jpeg_write_icc_profile(&cinfo, profile.data(), unsigned(profile.size()));
    };
    return writeLibjpegFile(path, recipe, stored.data());
}

bool writeCmykTiff(const std::string& path, const Image& inks, const Bytes& profile) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, inks.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, inks.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, inks.bitDepth);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, inks.height);
    TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(profile.size()), profile.data());
    const bool ok = TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(inks.pixels.data()),
                                          tmsize_t(inks.pixels.size())) >= 0;
    TIFFClose(t);
    return ok;
}

// CMYK JPEGs (plain and Adobe's inverted YCCK) and TIFFs (8 and 16 bits) with their profile,
// into BMP and PNG: the colours the profile gives (mean error at most 3), where the plain
// complement of the inks is far off.
TEST(Colour, CmykGoesThroughItsProfile) {
    const Bytes profile = cmykProfile();
    struct Case {
        const char* name;
        int bitDepth;
        enum { Jpeg, AdobeJpeg, Tiff } kind;
    };
    const Case cases[] = {{"CMYK JPEG", 8, Case::Jpeg},
                          {"Adobe YCCK JPEG", 8, Case::AdobeJpeg},
                          {"CMYK TIFF", 8, Case::Tiff},
                          {"CMYK TIFF 16-bit", 16, Case::Tiff}};
    TempDir dir;
    for (const Case& c : cases) {
        Image inks = smooth(4, c.bitDepth);
        inks.channels = 4; // C, M, Y, K (the layout is what matters here)
        const std::string source = dir.file(c.kind == Case::Tiff ? "cmyk.tif" : "cmyk.jpg");
        ASSERT_TRUE(c.kind == Case::Tiff
                        ? writeCmykTiff(source, inks, profile)
                        : writeCmykJpeg(source, inks, profile, c.kind == Case::AdobeJpeg));
        Image expected =
            throughProfile(inks, profile, c.bitDepth == 16 ? TYPE_CMYK_16 : TYPE_CMYK_8);
        expected.channels = 3;
        const double scale = c.bitDepth == 16 ? 257 : 1;
        const Image back = decodeOk(source);
        ASSERT_EQ(back.channels, 3) << c.name;
        {
            // The plain complement (what a reader ignoring the profile gives) is far off.
            Image complement = expected;
            const auto* in = inks.pixels.data();
            for (std::size_t i = 0, n = std::size_t(inks.width) * inks.height; i < n; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const double ink =
                        c.bitDepth == 16
                            ? reinterpret_cast<const std::uint16_t*>(in)[i * 4 + j] / 65535.0
                            : in[i * 4 + j] / 255.0;
                    const double k =
                        c.bitDepth == 16
                            ? reinterpret_cast<const std::uint16_t*>(in)[i * 4 + 3] / 65535.0
                            : in[i * 4 + 3] / 255.0;
                    const double v = (1 - ink) * (1 - k) * (c.bitDepth == 16 ? 65535 : 255);
                    if (c.bitDepth == 16)
                        reinterpret_cast<std::uint16_t*>(complement.pixels.data())[i * 3 + j] =
                            std::uint16_t(std::lround(v));
                    else
                        complement.pixels[i * 3 + j] = std::uint8_t(std::lround(v));
                }
            }
            ASSERT_GT(meanDifference(complement, expected) / scale, 10.0) << c.name;
        }
        for (Target target : {Target::Bmp, Target::Png}) {
            const std::string out = dir.file("out" + extension(target));
            ASSERT_TRUE(convertTo(target, source, out).ok) << c.name;
            const Image converted = decodeOk(out);
            const Image want = target == Target::Bmp ? engine::to8Bit(expected) : expected;
            ASSERT_EQ(converted.bitDepth, want.bitDepth) << c.name << " -> " << targetName(target);
            const double perLevel = converted.bitDepth == 16 ? 257 : 1;
            EXPECT_LE(meanDifference(converted, want) / perLevel, 3.0)
                << c.name << " -> " << targetName(target);
            EXPECT_TRUE(converted.icc.empty()) << c.name << " -> " << targetName(target);
            std::remove(out.c_str());
        }
        std::remove(source.c_str());
    }
}

// A damaged profile is no reason to fail: the picture converts with its numbers as they are.
TEST(Colour, DamagedProfilesLeaveThePixelsAlone) {
    Bytes broken = adobeRgb();
    std::fill(broken.begin() + 132, broken.end(), 0xEE); // the tag table and the tags
    Bytes brokenCmyk = cmykProfile();
    std::fill(brokenCmyk.begin() + 128, brokenCmyk.end(), 0xFF);
    TempDir dir;
    Image src = smooth(3, 8);
    src.icc = broken;
    const std::string source = dir.file("broken.png");
    ASSERT_TRUE(writeImage(src, Target::Png, source));
    const std::string out = dir.file("out.bmp");
    ASSERT_TRUE(convertTo(Target::Bmp, source, out).ok);
    Image plain = src;
    plain.icc.clear();
    EXPECT_EQ(differs(plain, decodeOk(out)), std::nullopt);

    Image inks = smooth(4, 8);
    const std::string cmyk = dir.file("broken.tif");
    ASSERT_TRUE(writeCmykTiff(cmyk, inks, brokenCmyk));
    const std::string cmykOut = dir.file("cmyk.bmp");
    ASSERT_TRUE(convertTo(Target::Bmp, cmyk, cmykOut).ok);
    EXPECT_EQ(decodeOk(cmykOut).channels, 3);
}

} // namespace
} // namespace enginetest
