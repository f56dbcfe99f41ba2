// What a photo carries besides its pixels: the EXIF, XMP and IPTC blocks kept in JPEG, PNG and
// TIFF outputs (brought up to date for the converted picture), damaged blocks left out, and
// the resolution carried into every type with a field for it.
#include "engine_test_support.h"
#include "hostile_fixtures.h"
#include "jpegwriter.h"
#include "metadata.h"
#include "orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include <jpeglib.h>
#include <lcms2.h>
#include <libdeflate.h>
#include <libexif/exif-data.h>
#include <tiffio.h>

namespace enginetest {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

bool contains(const Bytes& haystack, std::string_view needle) {
    return std::string_view(reinterpret_cast<const char*>(haystack.data()), haystack.size())
               .find(needle) != std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// Fixtures: an EXIF block made with libexif, an XMP packet, IPTC datasets, and a JPEG carrying
// them made with libjpeg.

struct ExifUnref {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifHandle = std::unique_ptr<ExifData, ExifUnref>;

void addEntry(ExifData* d, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned components,
              const Bytes& value) {
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* e = exif_entry_new_mem(mem);
    e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, ExifLong(value.size())));
    std::memcpy(e->data, value.data(), value.size());
    e->size = unsigned(value.size());
    e->tag = tag;
    e->format = format;
    e->components = components;
    exif_content_add_entry(d->ifd[ifd], e);
    exif_entry_unref(e);
    exif_mem_unref(mem);
}

Bytes shortValue(ExifByteOrder o, ExifShort v) {
    Bytes b(2);
    exif_set_short(b.data(), o, v);
    return b;
}

Bytes rationals(ExifByteOrder o, std::initializer_list<std::pair<ExifLong, ExifLong>> values) {
    Bytes b(values.size() * 8);
    std::size_t at = 0;
    for (auto [n, d] : values) {
        exif_set_rational(b.data() + at, o, ExifRational{n, d});
        at += 8;
    }
    return b;
}

Bytes text(std::string_view s) {
    Bytes b = bytesOf(s);
    b.push_back(0);
    return b;
}

constexpr std::string_view kMake = "Vellotan Test Camera";
constexpr std::string_view kTaken = "2024:05:06 07:08:09";

// A camera's EXIF block: Orientation 6, make, date taken, a stale pixel size, a GPS position,
// 300 x 150 dpi and a thumbnail; TIFF-structured, without "Exif\0\0".
Bytes cameraExif(ExifByteOrder o, std::uint16_t orientation = 6) {
    ExifHandle d(exif_data_new());
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(d.get(), o);
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_MAKE, EXIF_FORMAT_ASCII, kMake.size() + 1, text(kMake));
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1,
             shortValue(o, orientation));
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, EXIF_FORMAT_RATIONAL, 1,
             rationals(o, {{300, 1}}));
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, EXIF_FORMAT_RATIONAL, 1,
             rationals(o, {{150, 1}}));
    addEntry(d.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_FORMAT_ASCII,
             kTaken.size() + 1, text(kTaken));
    addEntry(d.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_SHORT, 1,
             shortValue(o, 4000));
    addEntry(d.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_SHORT, 1,
             shortValue(o, 3000));
    addEntry(d.get(), EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE_REF), EXIF_FORMAT_ASCII, 2,
             text("N"));
    addEntry(d.get(), EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE), EXIF_FORMAT_RATIONAL, 3,
             rationals(o, {{52, 1}, {31, 1}, {1234, 100}}));
    // A thumbnail: libexif writes it with its IFD1 entries.
    Bytes thumbnail(3000, 0x55);
    thumbnail[0] = 0xFF;
    thumbnail[1] = 0xD8;
    d->data = static_cast<unsigned char*>(std::malloc(thumbnail.size()));
    std::memcpy(d->data, thumbnail.data(), thumbnail.size());
    d->size = unsigned(thumbnail.size());
    unsigned char* buffer = nullptr;
    unsigned size = 0;
    exif_data_save_data(d.get(), &buffer, &size);
    Bytes out(buffer + 6, buffer + size);
    std::free(buffer);
    return out;
}

constexpr std::string_view kXmpMarker = "vellotan-xmp-marker";
const Bytes kXmp =
    bytesOf("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
            "xmlns:dc='http://purl.org/dc/elements/1.1/' tiff:Orientation='6'>"
            "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>vellotan-xmp-marker</rdf:li></rdf:Alt>"
            "</dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>");

constexpr std::string_view kCaption = "Caption of the test photo";
// Record version, then a caption of odd length (a TIFF pads it).
Bytes iptcDatasets() {
    Bytes b;
    b.reserve(12 + kCaption.size());
    for (std::uint8_t v : {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x02, 0x78, 0x00})
        b.push_back(v);
    b.push_back(std::uint8_t(kCaption.size()));
    b.insert(b.end(), kCaption.begin(), kCaption.end());
    return b;
}

struct JpegExtras {
    Bytes exif, xmp, photoshop; // segment payloads after their signatures
    std::uint8_t densityUnit = 0;
    std::uint16_t xDensity = 1, yDensity = 1;
};

// A 64 x 32 RGB JPEG with the given segments.
bool writeJpegWith(const std::string& path, const JpegExtras& extras) {
    const Image img = pattern(64, 32, 3, 8);
    JpegRecipe recipe;
    recipe.width = img.width;
    recipe.height = img.height;
    recipe.densityUnit = extras.densityUnit;
    recipe.xDensity = extras.xDensity;
    recipe.yDensity = extras.yDensity;
    recipe.markers = [&extras](jpeg_compress_struct& cinfo) {
        const auto segment = [&cinfo](int marker, std::string_view signature, const Bytes& body) {
            if (body.empty())
                return;
            Bytes payload = bytesOf(signature);
            payload.insert(payload.end(), body.begin(), body.end());
            jpeg_write_marker(&cinfo, marker, payload.data(), unsigned(payload.size()));
        };
        segment(JPEG_APP0 + 1, engine::kExifSignature, extras.exif);
        segment(JPEG_APP0 + 1, engine::kXmpSignature, extras.xmp);
        segment(JPEG_APP0 + 13, engine::kPhotoshopSignature, extras.photoshop);
    };
    return writeLibjpegFile(path, recipe, img.pixels.data());
}

// The Photoshop resources of an APP13 segment: a caption-less resource first, then IPTC.
Bytes photoshopResources(const Bytes& iptc) {
    Bytes b = {'8', 'B', 'I', 'M', 0x04, 0x0C, 3, 'a', 'b', 'c', 0, 0, 0, 1, 0xAA, 0};
    const Bytes head = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, std::uint8_t(iptc.size())};
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), iptc.begin(), iptc.end());
    if (iptc.size() % 2)
        b.push_back(0);
    return b;
}

std::string cameraJpeg(const TempDir& dir, const std::string& name, ExifByteOrder order) {
    JpegExtras extras;
    extras.exif = cameraExif(order);
    extras.xmp = kXmp;
    extras.photoshop = photoshopResources(iptcDatasets());
    extras.densityUnit = 1;
    extras.xDensity = 300;
    extras.yDensity = 150;
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeJpegWith(path, extras));
    return path;
}

// ---------------------------------------------------------------------------------------------
// Reading back

std::string asciiEntry(ExifData* d, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_content_get_entry(d->ifd[ifd], tag);
    if (!e || e->format != EXIF_FORMAT_ASCII || !e->data)
        return {};
    return std::string(reinterpret_cast<const char*>(e->data),
                       strnlen(reinterpret_cast<const char*>(e->data), e->size));
}

long numberEntry(ExifData* d, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_content_get_entry(d->ifd[ifd], tag);
    if (!e || !e->data)
        return -1;
    const ExifByteOrder o = exif_data_get_byte_order(d);
    if (e->format == EXIF_FORMAT_SHORT)
        return exif_get_short(e->data, o);
    if (e->format == EXIF_FORMAT_LONG)
        return long(exif_get_long(e->data, o));
    return -1;
}

// Checks the blocks of a decoded output of the camera photo; a message when they are wrong.
std::string checkCameraBlocks(const Image& out) {
    std::ostringstream problems;
    const engine::Metadata& meta = out.metadata;
    ExifHandle d(exif_data_new());
    Bytes framed = bytesOf(engine::kExifSignature);
    framed.insert(framed.end(), meta.exif.begin(), meta.exif.end());
    exif_data_load_data(d.get(), framed.data(), unsigned(framed.size()));
    if (meta.exif.empty())
        problems << "no EXIF; ";
    if (numberEntry(d.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION) != 1)
        problems << "Orientation is not 1; ";
    if (asciiEntry(d.get(), EXIF_IFD_0, EXIF_TAG_MAKE) != kMake)
        problems << "no make; ";
    if (asciiEntry(d.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL) != kTaken)
        problems << "no date taken; ";
    if (numberEntry(d.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION) != long(out.width) ||
        numberEntry(d.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION) != long(out.height))
        problems << "pixel size not the output's; ";
    if (asciiEntry(d.get(), EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE_REF)) != "N" ||
        !exif_content_get_entry(d->ifd[EXIF_IFD_GPS], ExifTag(EXIF_TAG_GPS_LATITUDE)))
        problems << "no GPS position; ";
    if (d->size != 0 || d->ifd[EXIF_IFD_1]->count != 0)
        problems << "thumbnail kept; ";
    if (!contains(meta.xmp, kXmpMarker) || !contains(meta.xmp, "tiff:Orientation='1'"))
        problems << "XMP missing or its orientation not 1; ";
    if (!contains(meta.iptc, kCaption))
        problems << "no IPTC caption; ";
    return problems.str();
}

constexpr Target kWithBlocks[] = {Target::Jpeg, Target::Png, Target::Tiff};

// ---------------------------------------------------------------------------------------------
// Metadata

// The camera photo (turned upright by its Orientation 6) into each type with a place for the
// blocks, and each of those outputs on into the three again: the blocks survive both steps,
// up to date, in either byte order of the EXIF block.
TEST(Metadata, CameraBlocksAreKeptInJpegPngAndTiff) {
    TempDir dir;
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        const std::string tag = order == EXIF_BYTE_ORDER_INTEL ? "ii" : "mm";
        const std::string source = cameraJpeg(dir, tag + ".jpg", order);
        for (Target first : kWithBlocks) {
            const std::string once = dir.file(tag + "-once" + extension(first));
            ASSERT_TRUE(convertTo(first, source, once).ok) << targetName(first);
            const Image out = decodeOk(once);
            ASSERT_EQ(out.width, 32u); // upright
            ASSERT_EQ(out.height, 64u);
            EXPECT_EQ(checkCameraBlocks(out), "") << tag << " -> " << targetName(first);
            for (Target second : kWithBlocks) {
                const std::string twice =
                    dir.file(tag + "-" + targetName(first) + "-twice" + extension(second));
                ASSERT_TRUE(convertTo(second, once, twice).ok);
                EXPECT_EQ(checkCameraBlocks(decodeOk(twice)), "")
                    << tag << " -> " << targetName(first) << " -> " << targetName(second);
            }
        }
    }
}

#ifndef _WIN32
// Another reader's view of the same outputs.
TEST(Metadata, ExiftoolReadsTheKeptBlocks) {
    if (!haveProgram("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    const std::string source = cameraJpeg(dir, "camera.jpg", EXIF_BYTE_ORDER_MOTOROLA);
    for (Target target : kWithBlocks) {
        const std::string out = dir.file("out" + extension(target));
        ASSERT_TRUE(convertTo(target, source, out).ok);
        const auto read = runCommand(
            "exiftool -s3 -n -f -EXIF:Orientation -EXIF:Make -EXIF:DateTimeOriginal "
            "-EXIF:ExifImageWidth -EXIF:ExifImageHeight -GPS:GPSLatitudeRef "
            "-XMP-tiff:Orientation -XMP-dc:Title -IPTC:Caption-Abstract -EXIF:ThumbnailLength " +
            shellQuote(out));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, "1\n" + std::string(kMake) + "\n" + std::string(kTaken) +
                             "\n32\n64\nN\n1\n" + std::string(kXmpMarker) + "\n" +
                             std::string(kCaption) + "\n-\n")
            << targetName(target);
    }
}
#endif

// Damaged and hostile blocks are left out; the picture converts all the same.
TEST(Metadata, DamagedBlocksAreLeftOut) {
    const Bytes good = cameraExif(EXIF_BYTE_ORDER_INTEL, 1);
    // An EXIF block whose first directory points at itself as its next one, and one whose
    // entries claim values far beyond the block.
    Bytes loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                  0,   1,   0,  0, 0, 1, 0, 0, 0, 8, 0,    0,    0};
    Bytes beyond = {'M', 'M',  0,    42,   0,    0,    0,    8, 0,   2,    0x01, 0x0F, 0,
                    2,   0x7F, 0xFF, 0xFF, 0xFF, 0,    0,    0, 100, 0x87, 0x69, 0,    4,
                    0,   0,    0,    1,    0xFF, 0xFF, 0xFF, 0, 0,   0,    0,    0};
    Bytes truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 3));
    Bytes notTiff = bytesOf("this is not an EXIF block at all");
    Bytes badIptc = {0x1C, 0x02, 0x78, 0xFF, 0xF0, 'x'};
    Bytes hugeResource = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0x1C};
    // What becomes of the EXIF block: dropped, kept whole, or what libexif could read of it
    // (the entries before the damage), written well-formed.
    enum class Exif { Dropped, Kept, Salvaged };
    struct Case {
        const char* name;
        JpegExtras extras;
        Exif exif;
    };
    const Case cases[] = {
        {"directory loop", {loop, {}, {}}, Exif::Salvaged},
        {"values beyond the block", {beyond, {}, {}}, Exif::Dropped},
        {"truncated EXIF", {truncated, {}, {}}, Exif::Salvaged},
        {"not TIFF", {notTiff, {}, {}}, Exif::Dropped},
        {"XMP without a packet", {good, bytesOf("<html>no xmp</html>"), {}}, Exif::Kept},
        {"IPTC lengths beyond", {good, {}, photoshopResources(badIptc)}, Exif::Kept},
        {"resource beyond the segment", {good, {}, hugeResource}, Exif::Kept},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string source = dir.file("hostile.jpg");
        ASSERT_TRUE(writeJpegWith(source, c.extras)) << c.name;
        for (Target target : kWithBlocks) {
            const std::string out = dir.file("out" + extension(target));
            const engine::Result r = convertTo(target, source, out);
            ASSERT_TRUE(r.ok) << c.name << " -> " << targetName(target) << ": " << r.reason;
            const Image back = decodeOk(out);
            EXPECT_EQ(back.width, 64u) << c.name;
            const Bytes& exif = back.metadata.exif;
            if (c.exif == Exif::Salvaged) {
                EXPECT_TRUE(exif.empty() || !engine::exifForOutput(exif, 64, 32).empty()) << c.name;
            } else {
                EXPECT_EQ(!exif.empty(), c.exif == Exif::Kept)
                    << c.name << " -> " << targetName(target);
            }
            EXPECT_TRUE(back.metadata.xmp.empty()) << c.name;
            EXPECT_TRUE(back.metadata.iptc.empty()) << c.name;
            std::remove(out.c_str());
        }
        std::remove(source.c_str());
    }
}

// A TIFF whose EXIF and GPS pointers lead into its own header, past its end, and whose IPTC
// tag holds no datasets: the picture converts, without those blocks.
TEST(Metadata, DamagedTiffDirectoriesAreLeftOut) {
    TempDir dir;
    const std::string source = dir.file("hostile.tif");
    {
        TIFF* t = TIFFOpen(source.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_EXIFIFD, std::uint64_t(2));
        TIFFSetField(t, TIFFTAG_GPSIFD, std::uint64_t(0xFFFFFF00u));
        std::uint32_t junk[4] = {0x01020304, 0x05060708, 0, 0};
        TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, 4, junk);
        std::vector<std::uint8_t> row(8, 128);
        for (std::uint32_t y = 0; y < 8; ++y)
            TIFFWriteScanline(t, row.data(), y, 0);
        TIFFClose(t);
    }
    for (Target target : kWithBlocks) {
        const std::string out = dir.file("out" + extension(target));
        ASSERT_TRUE(convertTo(target, source, out).ok) << targetName(target);
        const Image back = decodeOk(out);
        EXPECT_TRUE(back.metadata.empty()) << targetName(target);
    }
}

// The crafted files (the fuzzers' seeds too): each converts into the types with a place for
// the blocks and into BMP, which takes its colours through the profile.
TEST(Metadata, CraftedFilesConvert) {
    TempDir dir;
    for (const hostile::Fixture& f : hostile::damagedMetadata()) {
        const std::string source = dir.file(f.name);
        writeFile(source, f.bytes);
        for (Target target : {Target::Jpeg, Target::Png, Target::Tiff, Target::Bmp}) {
            const std::string out = dir.file("out" + extension(target));
            const engine::Result r = convertTo(target, source, out);
            EXPECT_TRUE(r.ok) << f.name << " -> " << targetName(target) << ": " << r.reason;
            std::remove(out.c_str());
        }
    }
}

// An EXIF block too large for one JPEG segment loses its maker note first.
TEST(Metadata, LargeMakerNoteGoesFirst) {
    ExifHandle d(exif_data_new());
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    const ExifByteOrder o = exif_data_get_byte_order(d.get());
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_MAKE, EXIF_FORMAT_ASCII, kMake.size() + 1, text(kMake));
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1, shortValue(o, 3));
    addEntry(d.get(), EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, 70000,
             Bytes(70000, 0x42));
    unsigned char* buffer = nullptr;
    unsigned size = 0;
    exif_data_save_data(d.get(), &buffer, &size);
    const Bytes big(buffer + 6, buffer + size);
    std::free(buffer);
    ASSERT_GT(big.size(), engine::kMaxExifBytes);
    const Bytes kept = engine::exifForOutput(big, 10, 20);
    ASSERT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), engine::kMaxExifBytes);
    EXPECT_TRUE(contains(kept, kMake));
    EXPECT_FALSE(contains(kept, "BBBBBBBB"));
}

// ---------------------------------------------------------------------------------------------
// Resolution

constexpr Target kWithResolution[] = {Target::Jpeg, Target::Png, Target::Tiff,
                                      Target::Bmp,  Target::Pcx, Target::Pict};

// 300 x 150 dpi from each type with a field into each, read back by the engine's readers; the
// JPEG source states it in its EXIF block only, the others in their own fields.
TEST(Resolution, CarriedIntoEveryTypeWithAField) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> sources;
    {
        ExifHandle d(exif_data_new());
        exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        const ExifByteOrder o = exif_data_get_byte_order(d.get());
        addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, EXIF_FORMAT_RATIONAL, 1,
                 rationals(o, {{300, 1}}));
        addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, EXIF_FORMAT_RATIONAL, 1,
                 rationals(o, {{150, 1}}));
        unsigned char* buffer = nullptr;
        unsigned size = 0;
        exif_data_save_data(d.get(), &buffer, &size);
        JpegExtras extras;
        extras.exif.assign(buffer + 6, buffer + size);
        std::free(buffer);
        sources.emplace_back("jpeg (EXIF)", dir.file("exif.jpg"));
        ASSERT_TRUE(writeJpegWith(sources.back().second, extras));
    }
    Image img = pattern(40, 30, 3, 8);
    img.resolution = {300, 150};
    for (Target target : kWithResolution) {
        sources.emplace_back(targetName(target), dir.file("source" + extension(target)));
        ASSERT_TRUE(writeImage(img, target, sources.back().second)) << targetName(target);
    }
    for (const auto& [name, source] : sources) {
        for (Target target : kWithResolution) {
            const std::string out = dir.file("out" + extension(target));
            ASSERT_TRUE(convertTo(target, source, out).ok) << name << " -> " << targetName(target);
            const Image back = decodeOk(out);
            // Pixels per metre (PNG, BMP) hold 150 dpi as 150.01.
            EXPECT_NEAR(back.resolution.x, 300, 0.05) << name << " -> " << targetName(target);
            EXPECT_NEAR(back.resolution.y, 150, 0.05) << name << " -> " << targetName(target);
#ifndef _WIN32
            // ImageMagick does not read a PICT file's resolution.
            if (target != Target::Pict && haveProgram("identify")) {
                const auto seen =
                    runCommand("identify -units PixelsPerInch -format '%[fx:round(resolution.x)] "
                               "%[fx:round(resolution.y)]' " +
                               shellQuote(out) + " 2>/dev/null");
                EXPECT_EQ(seen.value_or("?"), "300 150") << name << " -> " << targetName(target);
            }
#endif
            std::remove(out.c_str());
        }
    }
}

// A picture turned upright by its orientation swaps its two resolutions; a source that states
// none, or only an aspect ratio, leaves the fields as they are without it.
TEST(Resolution, FollowsTheOrientationAndIsLeftOutWhenUnknown) {
    TempDir dir;
    const std::string camera = cameraJpeg(dir, "camera.jpg", EXIF_BYTE_ORDER_INTEL);
    const Image turned = decodeOk(camera);
    EXPECT_NEAR(turned.resolution.x, 150, 0.01);
    EXPECT_NEAR(turned.resolution.y, 300, 0.01);

    JpegExtras aspect; // JFIF without a unit: 2:1 pixels, no resolution
    aspect.xDensity = 2;
    const std::string source = dir.file("aspect.jpg");
    ASSERT_TRUE(writeJpegWith(source, aspect));
    EXPECT_FALSE(decodeOk(source).resolution.known());
    for (Target target : {Target::Png, Target::Tiff}) {
        const std::string out = dir.file("out" + extension(target));
        ASSERT_TRUE(convertTo(target, source, out).ok);
        EXPECT_FALSE(decodeOk(out).resolution.known()) << targetName(target);
    }
}

// ---------------------------------------------------------------------------------------------
// Blocks kept as the camera wrote them, orientation stated elsewhere, one resolution

void put16le(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
    put16le(b, at, std::uint16_t(v));
    put16le(b, at + 2, std::uint16_t(v >> 16));
}
std::uint16_t get16(const Bytes& b, std::size_t at, bool big) {
    return big ? std::uint16_t(b[at] << 8 | b[at + 1]) : std::uint16_t(b[at] | b[at + 1] << 8);
}
std::uint32_t get32(const Bytes& b, std::size_t at, bool big) {
    return big ? std::uint32_t(get16(b, at, true)) << 16 | get16(b, at + 2, true)
               : get16(b, at, false) | std::uint32_t(get16(b, at + 2, false)) << 16;
}

// Writes a little-endian directory entry at `at`.
void entryAt(Bytes& b, std::size_t at, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
             std::uint32_t value) {
    put16le(b, at, tag);
    put16le(b, at + 2, type);
    put32le(b, at + 4, count);
    put32le(b, at + 8, value);
}

constexpr std::string_view kLens = "VELLOTAN-LENS-42";

// A camera's EXIF block laid out by hand the way cameras do: a gap after the first directory
// (which a re-layout closes), then the EXIF directory and a maker note whose string value is
// found by an offset counted from the block's TIFF header, then a thumbnail directory.
Bytes makerNoteExif() {
    Bytes b(600, 0);
    b[0] = b[1] = 'I';
    put16le(b, 2, 42);
    put32le(b, 4, 8);
    // The first directory at 8: 6 entries, then the next directory (the thumbnail's).
    put16le(b, 8, 6);
    entryAt(b, 10, 0x010F, 2, std::uint32_t(kMake.size() + 1), 86); // Make
    entryAt(b, 22, 0x0112, 3, 1, 6);                                // Orientation
    entryAt(b, 34, 0x011A, 5, 1, 108);                              // XResolution
    entryAt(b, 46, 0x011B, 5, 1, 116);                              // YResolution
    entryAt(b, 58, 0x0128, 3, 1, 2);                                // inches
    entryAt(b, 70, 0x8769, 4, 1, 380);                              // the EXIF directory
    put32le(b, 82, 470);
    std::copy(kMake.begin(), kMake.end(), b.begin() + 86);
    put32le(b, 108, 300);
    put32le(b, 112, 1);
    put32le(b, 116, 300);
    put32le(b, 120, 1);
    std::fill(b.begin() + 124, b.begin() + 380, 0xEE); // the gap
    // The EXIF directory at 380: the stale pixel size and the maker note.
    put16le(b, 380, 3);
    entryAt(b, 382, 0x927C, 7, 48, 422);
    entryAt(b, 394, 0xA002, 3, 1, 4000);
    entryAt(b, 406, 0xA003, 3, 1, 3000);
    put32le(b, 418, 0);
    // The maker note at 422: a vendor directory of two entries, its string at 452.
    put16le(b, 422, 2);
    entryAt(b, 424, 0x0001, 2, std::uint32_t(kLens.size() + 1), 452);
    entryAt(b, 436, 0x0002, 3, 1, 0x1234);
    put32le(b, 448, 0);
    std::copy(kLens.begin(), kLens.end(), b.begin() + 452);
    // The thumbnail directory at 470 and its JPEG at 500.
    put16le(b, 470, 2);
    entryAt(b, 472, 0x0201, 4, 1, 500);
    entryAt(b, 484, 0x0202, 4, 1, 100);
    put32le(b, 496, 0);
    b[500] = 0xFF;
    b[501] = 0xD8;
    return b;
}

// A directory's entries of a TIFF-structured block (an EXIF block or a classic TIFF file):
// tag -> offset of the entry.
std::map<std::uint16_t, std::size_t> entriesAt(const Bytes& b, std::size_t ifd, bool big) {
    std::map<std::uint16_t, std::size_t> out;
    if (ifd + 2 > b.size())
        return out;
    const unsigned n = get16(b, ifd, big);
    for (unsigned i = 0; i < n && ifd + 2 + 12 * (i + 1) <= b.size(); ++i)
        out[get16(b, ifd + 2 + 12 * i, big)] = ifd + 2 + 12 * i;
    return out;
}

// What a reader that knows the vendor makes of the maker note of a TIFF-structured block: its
// string (found by its header-relative offset) and its number; "absent" without one.
std::string readMakerNote(const Bytes& b) {
    const bool big = b.size() > 1 && b[0] == 'M';
    const auto first = entriesAt(b, get32(b, 4, big), big);
    if (!first.count(0x8769))
        return "absent";
    const auto exif = entriesAt(b, get32(b, first.at(0x8769) + 8, big), big);
    if (!exif.count(0x927C))
        return "absent";
    const auto note = entriesAt(b, get32(b, exif.at(0x927C) + 8, big), big);
    if (!note.count(1) || !note.count(2))
        return "no vendor directory";
    const std::size_t at = get32(b, note.at(1) + 8, big);
    if (at + kLens.size() > b.size())
        return "string beyond the block";
    return std::string(reinterpret_cast<const char*>(b.data() + at), kLens.size()) + " " +
           std::to_string(get16(b, note.at(2) + 8, big));
}

// The maker note of a camera JPEG arrives readable in JPEG and PNG, also after a second
// conversion, while the values around it are brought up to date; TIFF, where the block is
// laid out anew, leaves it out rather than garble it.
TEST(Metadata, MakerNoteKeptReadable) {
    TempDir dir;
    const Bytes exif = makerNoteExif();
    ASSERT_EQ(readMakerNote(exif), std::string(kLens) + " 4660");
    JpegExtras extras;
    extras.exif = exif;
    const std::string source = dir.file("camera.jpg");
    ASSERT_TRUE(writeJpegWith(source, extras));
    const auto check = [&](const std::string& path, const std::string& what) {
        const Image out = decodeOk(path);
        const Bytes& kept = out.metadata.exif;
        EXPECT_EQ(readMakerNote(kept), std::string(kLens) + " 4660") << what;
        ExifHandle d(exif_data_new());
        Bytes framed = bytesOf(engine::kExifSignature);
        framed.insert(framed.end(), kept.begin(), kept.end());
        exif_data_load_data(d.get(), framed.data(), unsigned(framed.size()));
        EXPECT_EQ(asciiEntry(d.get(), EXIF_IFD_0, EXIF_TAG_MAKE), kMake) << what;
        EXPECT_EQ(numberEntry(d.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION), 1) << what;
        EXPECT_EQ(numberEntry(d.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), 32) << what;
        EXPECT_EQ(numberEntry(d.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), 64) << what;
        EXPECT_EQ(d->ifd[EXIF_IFD_1]->count, 0u) << what << ": thumbnail still linked";
    };
    for (Target first : {Target::Jpeg, Target::Png}) {
        const std::string once = dir.file("once" + extension(first));
        ASSERT_TRUE(convertTo(first, source, once).ok);
        check(once, targetName(first));
        for (Target second : {Target::Jpeg, Target::Png}) {
            const std::string twice = dir.file(targetName(first) + "-twice" + extension(second));
            ASSERT_TRUE(convertTo(second, once, twice).ok);
            check(twice, targetName(first) + " -> " + targetName(second));
        }
    }
    // In TIFF: the EXIF directory of the file itself holds no maker note.
    const std::string tiff = dir.file("out.tif");
    ASSERT_TRUE(convertTo(Target::Tiff, source, tiff).ok);
    const Bytes file = readFile(tiff);
    EXPECT_EQ(readMakerNote(file), "absent");
    const Image back = decodeOk(tiff);
    EXPECT_EQ(back.width, 32u);
    EXPECT_NE(back.metadata.exif.size(), 0u);
}

Bytes pngChunk(const char* type, const Bytes& data) {
    Bytes c;
    c.reserve(data.size() + 12);
    for (int i = 3; i >= 0; --i)
        c.push_back(std::uint8_t(data.size() >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        c.push_back(std::uint8_t(type[i]));
    c.insert(c.end(), data.begin(), data.end());
    const std::uint32_t crc = libdeflate_crc32(0, c.data() + 4, c.size() - 4);
    for (int i = 3; i >= 0; --i)
        c.push_back(std::uint8_t(crc >> (8 * i)));
    return c;
}

Bytes zlib(const Bytes& data) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(9), libdeflate_free_compressor);
    Bytes out(libdeflate_zlib_compress_bound(c.get(), data.size()));
    out.resize(libdeflate_zlib_compress(c.get(), data.data(), data.size(), out.data(), out.size()));
    return out;
}

// A text chunk: tEXt, zTXt or iTXt (compressed).
Bytes textChunk(const char* type, std::string_view keyword, const Bytes& text) {
    Bytes data = bytesOf(keyword);
    data.push_back(0);
    if (type[0] == 't') {
        data.insert(data.end(), text.begin(), text.end());
        return pngChunk(type, data);
    }
    if (type[0] == 'i')
        data.insert(data.end(), {1, 0, 0, 0}); // compressed, method 0, no language or translation
    else
        data.push_back(0); // method 0
    const Bytes z = zlib(text);
    data.insert(data.end(), z.begin(), z.end());
    return pngChunk(type, data);
}

// The PNG of `img` with `chunks` after its header.
Bytes pngWith(const TempDir& dir, const Image& img, const std::vector<Bytes>& chunks) {
    const std::string plain = dir.file("plain.png");
    EXPECT_TRUE(writeImage(img, Target::Png, plain));
    Bytes png = readFile(plain);
    std::size_t at = 33; // signature and IHDR
    for (const Bytes& c : chunks) {
        png.insert(png.begin() + std::ptrdiff_t(at), c.begin(), c.end());
        at += c.size();
    }
    return png;
}

Bytes xmpPacket(std::string_view description) {
    return bytesOf("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                   "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                   "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
                   std::string(description) + "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>");
}

Bytes utf16le(const Bytes& ascii) {
    Bytes out = {0xFF, 0xFE};
    for (std::uint8_t c : ascii)
        out.insert(out.end(), {c, 0});
    return out;
}

// Every orientation a file states, wherever it states it, turns the pixels exactly once; each
// statement in the outputs then says 1 (or is gone), so that no reader turns them again.
TEST(Orientation, StatedAnywhereAppliedOnce) {
    TempDir dir;
    const Image img = pattern(64, 32, 3, 8);
    // The JPEG fixtures' pixels as decoded: the same data without any block.
    const std::string plainJpeg = dir.file("plain.jpg");
    ASSERT_TRUE(writeJpegWith(plainJpeg, {}));
    const Image jpegPixels = decodeOk(plainJpeg);
    const auto exifSaying = [](int o) {
        Bytes b = bytesOf(engine::kExifSignature);
        const Bytes block = cameraExif(EXIF_BYTE_ORDER_MOTOROLA, std::uint16_t(o));
        b.insert(b.end(), block.begin(), block.end());
        return b;
    };
    const auto rawExif = [&](int o) {
        const std::string t = engine::rawProfileText("exif", exifSaying(o));
        return bytesOf(t);
    };
    const std::string ns = "http://ns.adobe.com/tiff/1.0/";
    const Bytes attributeSpaced = xmpPacket("<rdf:Description rdf:about=''\n xmlns:tiff = \"" + ns +
                                            "\"\n tiff:Orientation\n =\n \"6\"/>");
    const Bytes elementSpaced = xmpPacket("<rdf:Description rdf:about='' xmlns:tiff='" + ns +
                                          "'><tiff:Orientation> 6 </tiff:Orientation>"
                                          "</rdf:Description>");
    const Bytes otherPrefix =
        xmpPacket("<rdf:Description rdf:about='' xmlns:t='" + ns + "' t:Orientation='8'/>");
    const Bytes rdfValue =
        xmpPacket("<rdf:Description rdf:about='' xmlns:tiff='" + ns +
                  "'><tiff:Orientation rdf:parseType='Resource'><rdf:value>3</rdf:value>"
                  "</tiff:Orientation></rdf:Description>");
    // A crafted packet that names the property fifty thousand times and closes it once.
    std::string repeated = "<rdf:Description rdf:about='' xmlns:tiff='" + ns + "'>";
    for (int i = 0; i < 50000; ++i)
        repeated += "<tiff:Orientation>";
    repeated += "6</tiff:Orientation></rdf:Description>";
    const Bytes plainAttribute =
        xmpPacket("<rdf:Description rdf:about='' xmlns:tiff='" + ns + "' tiff:Orientation='6'/>");
    const auto tiffWithXmp = [&](const Bytes& xmp) {
        const std::string path = dir.file("xmp.tif");
        TIFF* t = TIFFOpen(path.c_str(), "w");
        EXPECT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_XMLPACKET, std::uint32_t(xmp.size()), xmp.data());
        for (std::uint32_t y = 0; y < img.height; ++y)
            TIFFWriteScanline(t, const_cast<std::uint8_t*>(img.row(y)), y, 0);
        TIFFClose(t);
        return readFile(path);
    };
    const auto jpegWith = [&](const Bytes& exif, const Bytes& xmp) {
        JpegExtras extras;
        extras.exif = exif;
        extras.xmp = xmp;
        const std::string path = dir.file("source.jpg");
        EXPECT_TRUE(writeJpegWith(path, extras));
        return readFile(path);
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* extension;
        int orientation; // what the pixels must be turned by
        bool xmpKept;
    };
    const Bytes exif6 = cameraExif(EXIF_BYTE_ORDER_INTEL, 6);
    const Bytes exif1 = cameraExif(EXIF_BYTE_ORDER_INTEL, 1);
    const Case cases[] = {
        {"PNG eXIf", pngWith(dir, img, {pngChunk("eXIf", exif6)}), ".png", 6, false},
        {"PNG zTXt exif",
         pngWith(dir, img, {textChunk("zTXt", "Raw profile type exif", rawExif(3))}), ".png", 3,
         false},
        {"PNG tEXt APP1",
         pngWith(dir, img, {textChunk("tEXt", "Raw profile type APP1", rawExif(6))}), ".png", 6,
         false},
        {"PNG iTXt exif",
         pngWith(dir, img, {textChunk("iTXt", "Raw profile type exif", rawExif(8))}), ".png", 8,
         false},
        {"PNG XMP only",
         pngWith(dir, img, {textChunk("iTXt", "XML:com.adobe.xmp", plainAttribute)}), ".png", 6,
         true},
        {"TIFF XMP only", tiffWithXmp(plainAttribute), ".tif", 6, true},
        {"XMP spaces around =", jpegWith({}, attributeSpaced), ".jpg", 6, true},
        {"XMP element with spaces", jpegWith({}, elementSpaced), ".jpg", 6, true},
        {"XMP other prefix", jpegWith({}, otherPrefix), ".jpg", 8, true},
        {"XMP rdf:value", jpegWith({}, rdfValue), ".jpg", 3, true},
        {"XMP in UTF-16", jpegWith({}, utf16le(plainAttribute)), ".jpg", 6, true},
        {"EXIF 1 over XMP 6", jpegWith(exif1, plainAttribute), ".jpg", 1, true},
        {"EXIF 6 and XMP 6", jpegWith(exif6, plainAttribute), ".jpg", 6, true},
        // Examined within bounds (no time in proportion to the square of its size); the one
        // value it closes counts, and the packet is too large to be kept.
        {"XMP repeating the name",
         pngWith(dir, img, {textChunk("iTXt", "XML:com.adobe.xmp", xmpPacket(repeated))}), ".png",
         6, false},
    };
    for (const Case& c : cases) {
        const std::string source = dir.file(std::string("source") + c.extension);
        writeFile(source, c.file);
        Image expected = c.extension == std::string(".jpg") ? jpegPixels : img;
        expected.metadata = {};
        engine::applyOrientation(expected, c.orientation);
        for (Target target : kWithBlocks) {
            const std::string out = dir.file("out" + extension(target));
            ASSERT_TRUE(convertTo(target, source, out).ok) << c.name;
            const Image back = decodeOk(out);
            ASSERT_EQ(back.width, expected.width) << c.name << " -> " << targetName(target);
            ASSERT_EQ(back.height, expected.height) << c.name << " -> " << targetName(target);
            // The upright pixels through the same encoder: the same samples (JPEG's too).
            const std::string reference = dir.file("reference" + extension(target));
            ASSERT_TRUE(writeImage(engine::prepareFor(target, expected), target, reference));
            EXPECT_EQ(maxDifference(decodeOk(reference), back), 0u)
                << c.name << " -> " << targetName(target);
            const engine::Metadata& meta = back.metadata;
            EXPECT_LE(engine::exifOrientationStated(meta.exif), 1) << c.name;
            EXPECT_LE(engine::xmpOrientation(meta.xmp), 1) << c.name;
            if (c.xmpKept) {
                EXPECT_EQ(engine::xmpOrientation(meta.xmp), 1)
                    << c.name << " -> " << targetName(target) << ": XMP lost";
                // In UTF-8, whatever the source's encoding.
                EXPECT_TRUE(meta.xmp.size() > 1 && meta.xmp[0] == '<' && meta.xmp[1] != 0)
                    << c.name << " -> " << targetName(target);
            }
            std::remove(out.c_str());
        }
    }
}

// The segments of a JPEG file before its picture data: marker and payload.
std::vector<std::pair<int, Bytes>> jpegSegments(const Bytes& f) {
    std::vector<std::pair<int, Bytes>> out;
    std::size_t at = 2;
    while (at + 4 <= f.size() && f[at] == 0xFF && f[at + 1] != 0xDA) {
        const std::size_t length = std::size_t(f[at + 2]) << 8 | f[at + 3];
        if (length < 2 || at + 2 + length > f.size())
            break;
        out.emplace_back(f[at + 1], Bytes(f.begin() + std::ptrdiff_t(at + 4),
                                          f.begin() + std::ptrdiff_t(at + 2 + length)));
        at += 2 + length;
    }
    return out;
}

// Photoshop's resources of a JPEG file's APP13 segment: id -> data.
std::vector<std::pair<unsigned, Bytes>> photoshopResourcesOf(const Bytes& file) {
    std::vector<std::pair<unsigned, Bytes>> out;
    for (const auto& [marker, payload] : jpegSegments(file)) {
        if (marker != 0xED || !contains(payload, "Photoshop 3.0"))
            continue;
        std::size_t at = engine::kPhotoshopSignature.size();
        while (at + 12 <= payload.size()) {
            const unsigned id = unsigned(payload[at + 4]) << 8 | payload[at + 5];
            std::size_t p = at + 6 + 1 + payload[at + 6];
            p += (p - at - 6) % 2;
            const std::size_t size = get32(payload, p, true);
            out.emplace_back(id, Bytes(payload.begin() + std::ptrdiff_t(p + 4),
                                       payload.begin() + std::ptrdiff_t(p + 4 + size)));
            at = p + 4 + size + size % 2;
        }
    }
    return out;
}

Bytes resource(unsigned id, const Bytes& data) {
    Bytes b = {'8', 'B', 'I', 'M', std::uint8_t(id >> 8), std::uint8_t(id), 0, 0};
    for (int i = 3; i >= 0; --i)
        b.push_back(std::uint8_t(data.size() >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2)
        b.push_back(0);
    return b;
}

// Photoshop's resolution resource: `dpi` across and down (16.16 fixed, pixels per inch).
Bytes resolutionResource(std::int32_t dpiX, std::int32_t dpiY) {
    Bytes d;
    for (std::int32_t v : {dpiX, dpiY}) {
        const auto fixed = std::uint32_t(v) << 16;
        for (int i = 3; i >= 0; --i)
            d.push_back(std::uint8_t(fixed >> (8 * i)));
        d.insert(d.end(), {0, 1, 0, 1}); // shown in pixels per inch, sizes in inches
    }
    return resource(0x03ED, d);
}

Bytes exifWithResolution(std::uint16_t orientation, ExifLong x, ExifLong y) {
    ExifHandle d(exif_data_new());
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    const ExifByteOrder o = exif_data_get_byte_order(d.get());
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1,
             shortValue(o, orientation));
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, EXIF_FORMAT_RATIONAL, 1,
             rationals(o, {{x, 1}}));
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, EXIF_FORMAT_RATIONAL, 1,
             rationals(o, {{y, 1}}));
    unsigned char* buffer = nullptr;
    unsigned size = 0;
    exif_data_save_data(d.get(), &buffer, &size);
    Bytes out(buffer + 6, buffer + size);
    std::free(buffer);
    return out;
}

// One resolution per picture by one rule (EXIF over JFIF; Photoshop's where nothing else
// states one; zero or negative is none), and every statement of an output agrees with it,
// turned with the picture.
TEST(Resolution, OneRuleEveryStatementAgrees) {
    TempDir dir;
    struct Case {
        const char* name;
        JpegExtras extras;
        double x, y; // 0: none
    };
    const auto jfif = [](std::uint16_t dpi) {
        JpegExtras e;
        e.densityUnit = 1;
        e.xDensity = e.yDensity = dpi;
        return e;
    };
    std::vector<Case> cases;
    cases.push_back({"JFIF 72, EXIF 300", jfif(72), 300, 300});
    cases.back().extras.exif = exifWithResolution(1, 300, 300);
    cases.push_back({"EXIF zero, JFIF 96", jfif(96), 96, 96});
    cases.back().extras.exif = exifWithResolution(1, 0, 0);
    cases.push_back({"Photoshop only", {}, 200, 200});
    cases.back().extras.photoshop = resolutionResource(200, 200);
    cases.push_back({"Photoshop negative", {}, 0, 0});
    cases.back().extras.photoshop = resolutionResource(-200, -200);
    cases.push_back({"EXIF 300 x 150, turned", jfif(72), 150, 300});
    cases.back().extras.exif = exifWithResolution(6, 300, 150);
    for (const Case& c : cases) {
        const std::string source = dir.file("source.jpg");
        ASSERT_TRUE(writeJpegWith(source, c.extras));
        for (Target target : kWithBlocks) {
            const std::string what = std::string(c.name) + " -> " + targetName(target);
            const std::string out = dir.file("out" + extension(target));
            ASSERT_TRUE(convertTo(target, source, out).ok) << what;
            const Image back = decodeOk(out);
            const Bytes file = readFile(out);
            std::remove(out.c_str());
            EXPECT_NEAR(back.resolution.x, c.x, 0.05) << what;
            EXPECT_NEAR(back.resolution.y, c.y, 0.05) << what;
            // The EXIF block says the same where it carries a resolution (TIFF's is the file's
            // own field).
            const engine::Resolution exif = engine::exifResolution(back.metadata.exif);
            if (target != Target::Tiff && !back.metadata.exif.empty()) {
                EXPECT_NEAR(exif.x, c.x, 0.05) << what << " (EXIF)";
                EXPECT_NEAR(exif.y, c.y, 0.05) << what << " (EXIF)";
            }
            if (target != Target::Jpeg)
                continue;
            // JFIF's density and Photoshop's resource too, or they state none.
            ASSERT_GT(file.size(), 20u);
            const bool jfifUnit = file[13] != 0;
            EXPECT_EQ(jfifUnit, c.x > 0) << what;
            if (jfifUnit) {
                EXPECT_EQ(get16(file, 14, true), std::uint16_t(c.x)) << what << " (JFIF)";
                EXPECT_EQ(get16(file, 16, true), std::uint16_t(c.y)) << what << " (JFIF)";
            }
            for (const auto& [id, data] : photoshopResourcesOf(file)) {
                if (id != 0x03ED)
                    continue;
                ASSERT_EQ(data.size(), 16u);
                EXPECT_EQ(get32(data, 0, true), std::uint32_t(c.x * 65536)) << what;
                EXPECT_EQ(get32(data, 8, true), std::uint32_t(c.y * 65536)) << what;
            }
        }
    }
    // A PICT's resolution is signed: a negative one is none, not 65535 dpi.
    Image img = pattern(8, 8, 3, 8);
    img.resolution = {300, 300};
    const std::string pict = dir.file("negative.pic");
    ASSERT_TRUE(writeImage(img, Target::Pict, pict));
    Bytes bytes = readFile(pict);
    const Bytes fixed300 = {0x01, 0x2C, 0x00, 0x00};
    int patched = 0;
    for (auto it = std::search(bytes.begin(), bytes.end(), fixed300.begin(), fixed300.end());
         it != bytes.end();
         it = std::search(it + 4, bytes.end(), fixed300.begin(), fixed300.end())) {
        it[0] = 0xFE;
        it[1] = 0xD4;
        ++patched;
    }
    ASSERT_GE(patched, 2);
    writeFile(pict, bytes);
    EXPECT_FALSE(decodeOk(pict).resolution.known());
}

// Photoshop's resources other than IPTC are kept in JPEG, less its thumbnail and the IPTC
// digest, which the conversion makes stale; TIFF keeps its document and page names.
TEST(Metadata, PhotoshopResourcesAndTiffNamesKept) {
    TempDir dir;
    const Bytes url = bytesOf("https://example.com/rights");
    JpegExtras extras;
    extras.photoshop = resource(0x040A, {1});
    for (const Bytes& r : {resource(0x040B, url), resource(0x0409, Bytes(300, 0x77)),
                           resource(0x0425, Bytes(16, 0x11)), resource(0x0404, iptcDatasets())})
        extras.photoshop.insert(extras.photoshop.end(), r.begin(), r.end());
    const std::string source = dir.file("photoshop.jpg");
    ASSERT_TRUE(writeJpegWith(source, extras));
    const std::string out = dir.file("out.jpg");
    ASSERT_TRUE(convertTo(Target::Jpeg, source, out).ok);
    std::vector<unsigned> ids;
    for (const auto& [id, data] : photoshopResourcesOf(readFile(out))) {
        ids.push_back(id);
        if (id == 0x040A) {
            EXPECT_EQ(data, Bytes{1});
        } else if (id == 0x040B) {
            EXPECT_EQ(data, url);
        } else if (id == 0x0404) {
            EXPECT_EQ(data, iptcDatasets());
        }
    }
    EXPECT_EQ(ids, (std::vector<unsigned>{0x040A, 0x040B, 0x0404}));

    const std::string tiff = dir.file("named.tif");
    {
        TIFF* t = TIFFOpen(tiff.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_DOCUMENTNAME, "Vellotan document");
        TIFFSetField(t, TIFFTAG_PAGENAME, "Cover page");
        std::vector<std::uint8_t> row(8, 100);
        for (std::uint32_t y = 0; y < 8; ++y)
            TIFFWriteScanline(t, row.data(), y, 0);
        TIFFClose(t);
    }
    const std::string copy = dir.file("copy.tif");
    ASSERT_TRUE(convertTo(Target::Tiff, tiff, copy).ok);
    TIFF* t = TIFFOpen(copy.c_str(), "r");
    ASSERT_NE(t, nullptr);
    char* document = nullptr;
    char* page = nullptr;
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_DOCUMENTNAME, &document));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_PAGENAME, &page));
    EXPECT_STREQ(document ? document : "", "Vellotan document");
    EXPECT_STREQ(page ? page : "", "Cover page");
    TIFFClose(t);
}

// A profile larger than 255 APP2 segments hold: a JPEG output gets sRGB pixels and no profile
// (written anyway, its segment numbers would wrap and no reader would take it back).
TEST(Metadata, ProfileBeyondJpegIsConvertedInstead) {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    ASSERT_NE(p, nullptr);
    const Bytes filler(std::size_t(17) << 20, 0);
    ASSERT_TRUE(cmsWriteRawTag(p, cmsTagSignature(0x766C746E) /* a private tag */, filler.data(),
                               cmsUInt32Number(filler.size())));
    cmsUInt32Number size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(p, nullptr, &size));
    Bytes icc(size);
    ASSERT_TRUE(cmsSaveProfileToMem(p, icc.data(), &size));
    cmsCloseProfile(p);
    ASSERT_GT(icc.size(), std::size_t(255) * 65519);

    TempDir dir;
    Image img = pattern(16, 16, 3, 8);
    img.icc = icc;
    const std::string source = dir.file("big-profile.png");
    ASSERT_TRUE(writeImage(img, Target::Png, source));
    const std::string out = dir.file("out.jpg");
    const engine::Result r = convertTo(Target::Jpeg, source, out);
    ASSERT_TRUE(r.ok) << r.reason;
    const Image back = decodeOk(out);
    EXPECT_TRUE(back.icc.empty());
    for (const auto& [marker, payload] : jpegSegments(readFile(out)))
        EXPECT_FALSE(marker == 0xE2 && contains(payload, "ICC_PROFILE"));
}

// Text chunks that inflate beyond any block (a 40 MB XMP packet from a few kilobytes, seventy
// 1 MB comments) are left out; the picture converts, with the blocks that are within reason.
TEST(Metadata, HugePngTextsAreLeftOut) {
    TempDir dir;
    const Image img = pattern(32, 16, 3, 8);
    std::string padded =
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>";
    padded.append(std::size_t(40) << 20, ' ');
    padded += "</rdf:Description>";
    const Bytes bigXmp = textChunk("iTXt", "XML:com.adobe.xmp", xmpPacket(padded));
    const Bytes comment = textChunk("zTXt", "Comment", Bytes(std::size_t(1) << 20, 'c'));
    std::vector<Bytes> comments(70, comment);
    comments.push_back(textChunk("iTXt", "XML:com.adobe.xmp", kXmp));
    struct Case {
        const char* name;
        Bytes file;
        bool xmp; // a packet within reason is kept
    };
    const Case cases[] = {
        {"40 MB XMP", pngWith(dir, img, {bigXmp}), false},
        {"seventy 1 MB comments", pngWith(dir, img, comments), true},
    };
    for (const Case& c : cases) {
        EXPECT_LT(c.file.size(), std::size_t(300) << 10) << c.name;
        const std::string source = dir.file("texts.png");
        writeFile(source, c.file);
        for (Target target : {Target::Png, Target::Jpeg}) {
            const std::string out = dir.file("out" + extension(target));
            const engine::Result r = convertTo(target, source, out);
            ASSERT_TRUE(r.ok) << c.name << ": " << r.reason;
            const Image back = decodeOk(out);
            EXPECT_EQ(back.width * back.height, 32u * 16u);
            EXPECT_EQ(contains(back.metadata.xmp, kXmpMarker), c.xmp) << c.name;
            std::remove(out.c_str());
        }
    }
}

} // namespace
} // namespace enginetest
