// What a photo carries besides its pixels: the EXIF, XMP and IPTC blocks kept in JPEG, PNG and
// TIFF outputs (brought up to date for the converted picture), damaged blocks left out, and
// the resolution carried into every type with a field for it.
#include "engine_test_support.h"
#include "hostile_fixtures.h"
#include "jpegwriter.h"
#include "metadata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include <jpeglib.h>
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
// 72 dpi and a thumbnail; TIFF-structured, without "Exif\0\0".
Bytes cameraExif(ExifByteOrder o, std::uint16_t orientation = 6) {
    ExifHandle d(exif_data_new());
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(d.get(), o);
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_MAKE, EXIF_FORMAT_ASCII, kMake.size() + 1, text(kMake));
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1,
             shortValue(o, orientation));
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, EXIF_FORMAT_RATIONAL, 1,
             rationals(o, {{72, 1}}));
    addEntry(d.get(), EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, EXIF_FORMAT_RATIONAL, 1,
             rationals(o, {{72, 1}}));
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
    Bytes b = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00,
               0x04, 0x1C, 0x02, 0x78, 0x00, std::uint8_t(kCaption.size())};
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

} // namespace
} // namespace enginetest
