// The engine's own encoders for BMP, PPM/PGM/PBM, PCX, SGI and PICT, checked by reading their
// files back with independent decoders installed on the machine (ImageMagick, GraphicsMagick,
// netpbm and Pillow) and comparing every sample; and the pixel conversions that prepare images for
// them.
#include "engine_test_support.h"
#include "pixelops.h"
#include "writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace engine {
namespace {

using enginetest::haveProgram;
using enginetest::runCommand;
using enginetest::sample;
using enginetest::shellQuote;
using enginetest::TempDir;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Test images

Image blank(std::uint32_t width, std::uint32_t height, int channels, int bitDepth) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.bitDepth = bitDepth;
    img.pixels.assign(img.rowBytes() * height, 0);
    return img;
}

void setSample(Image& img, std::size_t index, std::uint32_t v) {
    if (img.bitDepth == 16) {
        const auto s = static_cast<std::uint16_t>(v);
        std::memcpy(img.pixels.data() + index * 2, &s, 2);
    } else {
        img.pixels[index] = static_cast<std::uint8_t>(v);
    }
}

Image pixels(std::uint32_t width, std::uint32_t height, int channels, int bitDepth,
             std::initializer_list<std::uint32_t> samples) {
    Image img = blank(width, height, channels, bitDepth);
    std::size_t i = 0;
    for (std::uint32_t v : samples)
        setSample(img, i++, v);
    return img;
}

// Rows made of runs of one pixel (up to 300 long, past every run-length limit) and stretches
// of noise, with extreme values and, for 8 bits, values of 0xC0 and above that PCX must
// escape. 16-bit samples have different high and low bytes so byte order shows.
Image patterned(std::uint32_t width, std::uint32_t height, int channels, int bitDepth,
                unsigned seed) {
    Image img = blank(width, height, channels, bitDepth);
    std::mt19937 rng(seed);
    const std::uint32_t max = bitDepth == 16 ? 65535 : 255;
    const auto pick = [&]() -> std::uint32_t {
        switch (rng() % 5) {
        case 0:
            return 0;
        case 1:
            return max;
        case 2:
            return max - rng() % (max / 4 + 1);
        default:
            return rng() % (max + 1);
        }
    };
    std::vector<std::uint32_t> pixel(channels);
    std::size_t index = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t x = 0;
        while (x < width) {
            const bool run = rng() % 2 == 0;
            const std::uint32_t length =
                std::min<std::uint32_t>(width - x, run ? 1 + rng() % 300 : 1 + rng() % 20);
            for (auto& v : pixel)
                v = pick();
            for (std::uint32_t k = 0; k < length; ++k, ++x) {
                if (!run)
                    for (auto& v : pixel)
                        v = pick();
                for (int c = 0; c < channels; ++c)
                    setSample(img, index++, pixel[c]);
            }
        }
    }
    return img;
}

Image bilevel(std::uint32_t width, std::uint32_t height, unsigned seed) {
    Image img = patterned(width, height, 1, 8, seed);
    for (auto& v : img.pixels)
        v = v >= 128 ? 255 : 0;
    img.bilevel = true;
    return img;
}

// ---------------------------------------------------------------------------------------------
// Running the external decoders

// Standard output of a shell command, empty when it failed; standard error is discarded.
std::string capture(const std::string& command) {
    return runCommand(command + " 2>/dev/null").value_or(std::string());
}

struct Decoded {
    std::uint32_t width = 0, height = 0;
    int channels = 0;
    std::uint32_t maxval = 0;
    std::vector<std::uint32_t> samples;
};

// Parses one binary Netpbm image (P4, P5, P6 or P7) from the front of `data` and removes it.
std::optional<Decoded> parseNetpbm(std::string_view& data) {
    std::size_t pos = 0;
    const auto skipSpace = [&] {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
    };
    const auto token = [&] {
        skipSpace();
        const std::size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos])))
            ++pos;
        return std::string(data.substr(start, pos - start));
    };
    const auto number = [&]() -> std::uint32_t {
        const std::string t = token();
        return t.empty() ? 0 : std::uint32_t(std::stoul(t));
    };
    Decoded d;
    const std::string magic = token();
    if (magic == "P7") {
        for (std::string key = token(); key != "ENDHDR"; key = token()) {
            if (key.empty())
                return std::nullopt;
            if (key == "WIDTH")
                d.width = number();
            else if (key == "HEIGHT")
                d.height = number();
            else if (key == "DEPTH")
                d.channels = int(number());
            else if (key == "MAXVAL")
                d.maxval = number();
            else
                token(); // TUPLTYPE
        }
    } else if (magic == "P4" || magic == "P5" || magic == "P6") {
        d.width = number();
        d.height = number();
        d.channels = magic == "P6" ? 3 : 1;
        d.maxval = magic == "P4" ? 1 : number();
    } else {
        return std::nullopt;
    }
    ++pos; // the single white-space character before the raster
    if (d.width == 0 || d.height == 0 || d.channels == 0 || d.maxval == 0)
        return std::nullopt;
    const std::size_t count = std::size_t(d.width) * d.height * d.channels;
    d.samples.resize(count);
    if (magic == "P4") {
        const std::size_t stride = (d.width + 7) / 8;
        if (pos + stride * d.height > data.size())
            return std::nullopt;
        for (std::uint32_t y = 0; y < d.height; ++y)
            for (std::uint32_t x = 0; x < d.width; ++x) {
                const auto byte = static_cast<unsigned char>(data[pos + y * stride + x / 8]);
                d.samples[std::size_t(y) * d.width + x] = (byte >> (7 - x % 8)) & 1 ? 0 : 1;
            }
        pos += stride * d.height;
    } else {
        const std::size_t bytes = d.maxval > 255 ? 2 : 1;
        if (pos + count * bytes > data.size())
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            const auto hi = static_cast<unsigned char>(data[pos + i * bytes]);
            d.samples[i] =
                bytes == 2 ? (hi << 8) | static_cast<unsigned char>(data[pos + i * 2 + 1]) : hi;
        }
        pos += count * bytes;
    }
    data.remove_prefix(pos);
    return d;
}

std::vector<Decoded> parseAll(const std::string& output) {
    std::vector<Decoded> images;
    std::string_view rest(output);
    while (!rest.empty()) {
        auto d = parseNetpbm(rest);
        if (!d)
            break;
        images.push_back(std::move(*d));
    }
    return images;
}

// How a decoder is run: ImageMagick and GraphicsMagick take all files in one call and are
// told the format; netpbm's converter for the format runs once per file; one Pillow process
// reads all files, finding the format itself, and hands out their pixels as PAM.
enum class Decoder { ImageMagick, GraphicsMagick, Netpbm, Pillow };

// Debian's own Python, whose Pillow comes from the python3-pil package.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPillowToPam = R"(import sys
from PIL import Image
out = sys.stdout.buffer
for name in sys.argv[1:]:
    im = Image.open(name)
    im.load()
    if im.mode == "1":
        im = im.convert("L")
    if im.mode == "P":
        im = im.convert("RGBA" if "transparency" in im.info else "RGB")
    depth = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}[im.mode]
    out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nENDHDR\n"
              % (im.width, im.height, depth))
    out.write(im.tobytes())
)";

bool havePillow() {
    static const bool have =
        runCommand(std::string(kPython) + " -c 'import PIL' 2>/dev/null").has_value();
    return have;
}

struct Format {
    const char* name;
    bool (*write)(const Image&, Sink&);
    const char* magickName; // format prefix for ImageMagick and GraphicsMagick
    const char* netpbmTool; // netpbm's reader of the format
    bool netpbmDropsAlpha;  // that reader gives the colour channels only
    std::vector<Image> (*images)();
};

std::string toolOf(const Format& f, Decoder d) {
    switch (d) {
    case Decoder::ImageMagick:
        return "convert";
    case Decoder::GraphicsMagick:
        return "gm";
    case Decoder::Netpbm:
        return f.netpbmTool;
    case Decoder::Pillow:
        return kPython;
    }
    return {};
}

// Asks for the kind of Netpbm output that matches the image written.
std::string outputFor(const Image& img) {
    const char* kind = img.channels == 1 ? "pgm" : img.channels == 3 ? "ppm" : "pam";
    return std::string(" -depth ") + (img.bitDepth == 16 ? "16 " : "8 ") + kind + ":-";
}

std::string commandFor(const Format& f, Decoder d, const std::vector<fs::path>& files,
                       const Image& like) {
    std::string list;
    for (const auto& file : files) {
        list += ' ';
        list += shellQuote(std::string(f.magickName) + ":" + file.string());
    }
    switch (d) {
    case Decoder::ImageMagick:
        return "convert" + list + outputFor(like);
    case Decoder::GraphicsMagick:
        return "gm convert" + list + " +adjoin" + outputFor(like);
    case Decoder::Netpbm: {
        std::string plain;
        for (const auto& file : files) {
            plain += ' ';
            plain += shellQuote(file.string());
        }
        return "for f in" + plain + "; do " + f.netpbmTool + " \"$f\" || exit 1; done";
    }
    case Decoder::Pillow: {
        std::string plain;
        for (const auto& file : files) {
            plain += ' ';
            plain += shellQuote(file.string());
        }
        return std::string(kPython) + " -c " + shellQuote(kPillowToPam) + plain;
    }
    }
    return {};
}

// Empty when `got` holds exactly the samples of `want`; otherwise what differs. Gray read
// back as RGB must have equal channels; a 1-bit result is scaled to 8 bits.
std::string difference(const Image& want, const Decoded& got, bool alphaDropped) {
    std::ostringstream why;
    if (got.width != want.width || got.height != want.height) {
        why << "size " << got.width << "x" << got.height << ", wanted " << want.width << "x"
            << want.height;
        return why.str();
    }
    const std::uint32_t max = want.bitDepth == 16 ? 65535 : 255;
    if (got.maxval != max && !(got.maxval == 1 && max == 255)) {
        why << "maxval " << got.maxval << ", wanted " << max;
        return why.str();
    }
    const int compared = alphaDropped && want.hasAlpha() ? want.channels - 1 : want.channels;
    if (got.channels != compared && !(compared == 1 && got.channels == 3) &&
        !(compared == 3 && got.channels == 1)) {
        why << got.channels << " channels, wanted " << compared;
        return why.str();
    }
    const std::size_t pixelCount = std::size_t(want.width) * want.height;
    for (std::size_t p = 0; p < pixelCount; ++p) {
        for (int c = 0; c < compared; ++c) {
            const int gc = got.channels == 1 ? 0 : c;
            std::uint32_t v = got.samples[p * got.channels + gc];
            if (got.maxval == 1)
                v *= 255;
            if (compared == 1 && got.channels == 3) {
                const std::uint32_t g = got.samples[p * 3 + 1], b = got.samples[p * 3 + 2];
                if (g != got.samples[p * 3] || b != got.samples[p * 3])
                    v = ~0u; // a gray picture came back coloured
            }
            const std::uint32_t w = sample(want, p * want.channels + c);
            if (v != w) {
                why << "pixel (" << p % want.width << "," << p / want.width << ") channel " << c
                    << ": " << v << ", wanted " << w;
                return why.str();
            }
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Writing

bool writeWith(bool (*write)(const Image&, Sink&), const Image& img, const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok;
    {
        Sink sink(fd);
        ok = write(img, sink);
        ok = sink.flush() && ok;
    }
    return ::close(fd) == 0 && ok;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------------------------
// The image tables per format

std::vector<Image> colourAndGray8() {
    return {pixels(1, 1, 3, 8, {200, 10, 30}), pixels(1, 1, 1, 8, {77}),
            patterned(2, 2, 3, 8, 1),          patterned(3, 5, 3, 8, 2), // odd width: row padding
            patterned(5, 3, 1, 8, 3),          patterned(64, 4, 3, 8, 4),
            patterned(301, 7, 3, 8, 5), // runs longer than any run-length limit
            patterned(301, 7, 1, 8, 6)};
}

std::vector<Image> ppmImages() {
    return {pixels(1, 1, 3, 8, {1, 2, 3}), patterned(7, 3, 3, 8, 10),
            pixels(1, 1, 3, 16, {0x0102, 0xFF00, 0x00FF}), patterned(9, 4, 3, 16, 11)};
}

std::vector<Image> pgmImages() {
    return {pixels(1, 1, 1, 8, {5}), patterned(7, 3, 1, 8, 12), pixels(1, 1, 1, 16, {0x1234}),
            patterned(9, 4, 1, 16, 13)};
}

std::vector<Image> pbmImages() {
    return {bilevel(1, 1, 20), bilevel(7, 3, 21), bilevel(8, 2, 22), bilevel(9, 5, 23),
            bilevel(301, 4, 24)};
}

std::vector<Image> sgiImages() {
    std::vector<Image> images;
    unsigned seed = 30;
    for (int channels : {1, 3, 4})
        for (int depth : {8, 16})
            for (std::uint32_t width : {1u, 5u, 300u})
                images.push_back(patterned(width, width == 1 ? 1 : 6, channels, depth, seed++));
    return images;
}

// Every width from 1 to 130 (where readers and Apple's rules disagree unless the writer
// avoids it), some with other heights, and one wide enough to be written in strips.
std::vector<Image> pictImages() {
    std::vector<Image> images;
    for (std::uint32_t width = 1; width <= 130; ++width)
        images.push_back(patterned(width, 3, 3, 8, 100 + width));
    for (std::uint32_t width : {1u, 2u, 3u, 48u, 49u, 62u, 63u, 66u, 67u, 130u})
        for (std::uint32_t height : {1u, 2u, 17u})
            images.push_back(patterned(width, height, 3, 8, 300 + width * 7 + height));
    images.push_back(patterned(4001, 3, 3, 8, 999));
    return images;
}

const Format kFormats[] = {
    {"BMP", writeBmp, "BMP", "bmptopnm", false, colourAndGray8},
    {"PPM", writePpm, "PPM", "pamtopnm", false, ppmImages},
    {"PGM", writePgm, "PGM", "pamtopnm", false, pgmImages},
    {"PBM", writePbm, "PBM", "pamtopnm", false, pbmImages},
    {"PCX", writePcx, "PCX", "pcxtoppm", false, colourAndGray8},
    {"SGI", writeSgi, "SGI", "sgitopnm", true, sgiImages},
    {"PICT", writePict, "PICT", "picttoppm", false, pictImages},
};

struct ReadBackCase {
    const Format* format;
    Decoder decoder;
};

std::string describe(const ReadBackCase& c) {
    const char* decoder = c.decoder == Decoder::ImageMagick      ? "ImageMagick"
                          : c.decoder == Decoder::GraphicsMagick ? "GraphicsMagick"
                          : c.decoder == Decoder::Netpbm         ? "netpbm"
                                                                 : "Pillow";
    return std::string(c.format->name) + "_" + decoder;
}

void PrintTo(const ReadBackCase& c, std::ostream* os) {
    *os << describe(c);
}

std::string caseName(const testing::TestParamInfo<ReadBackCase>& info) {
    return describe(info.param);
}

std::vector<ReadBackCase> allCases() {
    std::vector<ReadBackCase> cases;
    for (const Format& f : kFormats) {
        for (Decoder d : {Decoder::ImageMagick, Decoder::GraphicsMagick, Decoder::Netpbm})
            cases.push_back({&f, d});
        if (std::string_view(f.name) != "PICT") // Pillow has no PICT reader
            cases.push_back({&f, Decoder::Pillow});
    }
    return cases;
}

class ReadBack : public testing::TestWithParam<ReadBackCase> {};

// Each image of the format's table is written and read back; every sample must match.
TEST_P(ReadBack, DecoderSeesExactPixels) {
    const Format& format = *GetParam().format;
    const Decoder decoder = GetParam().decoder;
    const std::string tool = toolOf(format, decoder);
    if (!haveProgram(tool))
        GTEST_SKIP() << tool << " is not installed";
    if (decoder == Decoder::Pillow && !havePillow())
        GTEST_SKIP() << "Pillow (python3-pil) is not installed";

    TempDir dir;
    const std::vector<Image> images = format.images();
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < images.size(); ++i) {
        files.push_back(dir.path() / ("image" + std::to_string(i)));
        ASSERT_TRUE(writeWith(format.write, images[i], files.back()))
            << "image " << i << " " << images[i].width << "x" << images[i].height;
    }

    // Images of one kind go to the decoder together; if the batch does not come back whole,
    // each file is read alone so that the failing ones are named.
    const bool dropsAlpha = decoder == Decoder::Netpbm && format.netpbmDropsAlpha;
    // Pillow has no 16-bit colour modes: it is asked about the 8-bit pictures only. Pillow 9.4
    // also takes the planes of a colour PCX row to be exactly as wide as the picture, while
    // the format pads each to an even byte count (as every other reader expects): odd widths
    // of colour PCX are left out for it.
    const auto pillowReads = [&](const Image& img) {
        return img.bitDepth == 8 &&
               !(std::string_view(format.name) == "PCX" && img.channels == 3 && img.width % 2);
    };
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (decoder != Decoder::Pillow || pillowReads(images[i]))
            pending.push_back(i);
    while (!pending.empty()) {
        const Image& like = images[pending.front()];
        std::vector<std::size_t> batch;
        std::vector<std::size_t> rest;
        for (std::size_t i : pending) {
            const Image& img = images[i];
            (img.channels == like.channels && img.bitDepth == like.bitDepth ? batch : rest)
                .push_back(i);
        }
        std::vector<fs::path> batchFiles;
        batchFiles.reserve(batch.size());
        for (std::size_t i : batch)
            batchFiles.push_back(files[i]);
        const std::vector<Decoded> together =
            parseAll(capture(commandFor(format, decoder, batchFiles, like)));
        for (std::size_t k = 0; k < batch.size(); ++k) {
            const std::size_t i = batch[k];
            const Image& img = images[i];
            std::optional<Decoded> got;
            if (together.size() == batch.size()) {
                got = together[k];
            } else {
                auto alone = parseAll(capture(commandFor(format, decoder, {files[i]}, img)));
                if (alone.size() == 1)
                    got = std::move(alone.front());
            }
            const auto what = [&] {
                std::ostringstream s;
                s << "image " << i << " (" << img.width << "x" << img.height << ", " << img.channels
                  << " channels, " << img.bitDepth << " bit)";
                return s.str();
            };
            if (!got)
                ADD_FAILURE() << what() << " was not decoded";
            else
                EXPECT_EQ(difference(img, *got, dropsAlpha), "") << what();
        }
        pending = rest;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, ReadBack, testing::ValuesIn(allCases()), caseName);

// ---------------------------------------------------------------------------------------------
// What the external decoders do not check

// Inputs outside what a writer accepts are refused rather than written wrongly.
TEST(Writers, RefuseLayoutsTheyDoNotTake) {
    const struct {
        const char* name;
        bool (*write)(const Image&, Sink&);
        Image img;
    } cases[] = {
        {"BMP 16-bit", writeBmp, patterned(2, 2, 3, 16, 1)},
        {"BMP with alpha", writeBmp, patterned(2, 2, 4, 8, 1)},
        {"PPM gray", writePpm, patterned(2, 2, 1, 8, 1)},
        {"PGM colour", writePgm, patterned(2, 2, 3, 8, 1)},
        {"PBM 16-bit", writePbm, patterned(2, 2, 1, 16, 1)},
        {"PCX with alpha", writePcx, patterned(2, 2, 2, 8, 1)},
        {"SGI gray+alpha", writeSgi, patterned(2, 2, 2, 8, 1)},
        {"PICT gray", writePict, patterned(2, 2, 1, 8, 1)},
        {"PICT wider than 32767", writePict, blank(32768, 1, 3, 8)},
        {"PICT 16-bit", writePict, patterned(2, 2, 3, 16, 1)},
        {"empty", writeBmp, blank(0, 0, 3, 8)},
    };
    TempDir dir;
    for (const auto& c : cases)
        EXPECT_FALSE(writeWith(c.write, c.img, dir.path() / "out")) << c.name;
}

// A full disk is reported as failure by every writer.
TEST(Writers, ReportWriteErrors) {
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    const Image colour = patterned(40, 30, 3, 8, 7);
    const Image gray = patterned(40, 30, 1, 8, 8);
    const struct {
        const char* name;
        bool (*write)(const Image&, Sink&);
        const Image& img;
    } cases[] = {{"BMP", writeBmp, colour},  {"PPM", writePpm, colour}, {"PGM", writePgm, gray},
                 {"PBM", writePbm, gray},    {"PCX", writePcx, colour}, {"SGI", writeSgi, colour},
                 {"PICT", writePict, colour}};
    for (const auto& c : cases)
        EXPECT_FALSE(writeWith(c.write, c.img, "/dev/full")) << c.name;
}

// The reason a full disk gives reaches the conversion through the sink, for every target
// type's encoder as the conversion calls it.
TEST(Writers, WriteErrorReachesTheSinkForEveryTarget) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "/dev/full is not available";
    // Noise, so that every type's output is larger than the sink's buffer.
    Image noise = patterned(400, 300, 3, 8, 3);
    std::mt19937 random(5);
    for (auto& v : noise.pixels)
        v = std::uint8_t(random());
    for (Target target : enginetest::kAllTargets) {
        const Image img = prepareFor(target, noise);
        Sink sink(fd);
        const bool written = targetType(target).write(img, sink, {}) && sink.flush();
        EXPECT_FALSE(written) << enginetest::targetName(target);
        EXPECT_EQ(sink.error(), ENOSPC) << enginetest::targetName(target);
        EXPECT_EQ(sink.room(16), nullptr) << enginetest::targetName(target);
    }
    ::close(fd);
}

// Bytes written at a position land there whether they are still in the sink's buffer, already
// in the file, or beyond the end; room larger than the buffer is given whole.
TEST(Sink, WritesAtPositionsAndGivesRoomForLongRows) {
    TempDir dir;
    const std::string path = (dir.path() / "out").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> expected;
    {
        Sink sink(fd);
        const auto putBytes = [&](std::size_t n, std::uint8_t value) {
            const std::vector<std::uint8_t> bytes(n, value);
            sink.put(bytes);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        };
        const auto writeAt = [&](std::uint64_t at, std::vector<std::uint8_t> bytes) {
            EXPECT_TRUE(sink.writeAt(at, bytes));
            if (expected.size() < at + bytes.size())
                expected.resize(at + bytes.size(), 0);
            std::copy(bytes.begin(), bytes.end(), expected.begin() + std::ptrdiff_t(at));
        };
        putBytes(100, 1);
        writeAt(10, {7, 7}); // still buffered
        ASSERT_TRUE(sink.flush());
        writeAt(20, {8, 8, 8}); // already in the file
        putBytes(1000, 2);
        writeAt(1095, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}); // across the end
        EXPECT_EQ(sink.size(), 1105u);
        writeAt(1200, {5}); // past the end: the gap reads as zeros
        putBytes(3, 4);     // follows the furthest byte written
        const std::size_t longRow = std::size_t(3) << 20;
        std::uint8_t* room = sink.room(longRow);
        ASSERT_NE(room, nullptr);
        for (std::size_t i = 0; i < longRow; ++i)
            room[i] = std::uint8_t(i * 7);
        sink.advance(longRow);
        for (std::size_t i = 0; i < longRow; ++i)
            expected.push_back(std::uint8_t(i * 7));
        std::uint8_t back[3] = {};
        EXPECT_EQ(sink.readAt(1095, back, 3), 3);
        EXPECT_EQ(back[0], 9);
        EXPECT_TRUE(sink.flush());
        EXPECT_EQ(sink.error(), 0);
    }
    ::close(fd);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == expected) << got.size() << " bytes, expected " << expected.size();
}

std::uint32_t be16(const std::string& s, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(s[at])) << 8) |
           static_cast<unsigned char>(s[at + 1]);
}
std::uint32_t be32(const std::string& s, std::size_t at) {
    return (be16(s, at) << 16) | be16(s, at + 2);
}

// Every SGI row ends with a zero count, which readers that decode without the length table
// rely on, and the tables point inside the file.
TEST(Writers, SgiRowsEndWithZeroCount) {
    TempDir dir;
    for (int depth : {8, 16}) {
        const Image img = patterned(200, 9, 4, depth, 40 + depth);
        const fs::path file = dir.path() / "rows.sgi";
        ASSERT_TRUE(writeWith(writeSgi, img, file));
        const std::string data = readAll(file);
        ASSERT_GE(data.size(), 512u);
        const std::size_t unit = depth / 8;
        const std::size_t entries = std::size_t(img.height) * img.channels;
        for (std::size_t e = 0; e < entries; ++e) {
            const std::uint32_t offset = be32(data, 512 + e * 4);
            const std::uint32_t length = be32(data, 512 + (entries + e) * 4);
            ASSERT_GE(length, unit) << "entry " << e;
            ASSERT_LE(std::size_t(offset) + length, data.size()) << "entry " << e;
            const std::size_t last = offset + length - unit;
            EXPECT_EQ(unit == 2 ? be16(data, last) : std::uint8_t(data[last]), 0u)
                << depth << "-bit entry " << e;
        }
    }
}

// Content sniffers know PICT by the version opcodes at offset 522; the picture size field
// holds the low 16 bits of the size after the 512-byte header; opcodes stay word-aligned.
TEST(Writers, PictHeaderIsRecognisable) {
    TempDir dir;
    const fs::path file = dir.path() / "frame.pic";
    ASSERT_TRUE(writeWith(writePict, patterned(301, 250, 3, 8, 50), file));
    const std::string data = readAll(file);
    ASSERT_GT(data.size(), 528u);
    EXPECT_EQ(data.substr(522, 6), std::string("\x00\x11\x02\xFF\x0C\x00", 6));
    EXPECT_EQ(data.substr(0, 512), std::string(512, '\0'));
    EXPECT_EQ(be16(data, 512), (data.size() - 512) & 0xFFFF);
    EXPECT_EQ(be16(data, 514 + 4), 250u); // frame bottom
    EXPECT_EQ(be16(data, 514 + 6), 301u); // frame right
    EXPECT_EQ(data.size() % 2, 0u);
    EXPECT_EQ(be16(data, data.size() - 2), 0x00FFu);
}

// A PICT without the 512-byte file header in front (as pictures are kept inside other files)
// is recognised and read as the same picture.
TEST(Writers, PictWithoutFileHeaderReadsTheSame) {
    TempDir dir;
    const fs::path file = dir.path() / "frame.pic";
    const Image img = patterned(61, 23, 3, 8, 9);
    ASSERT_TRUE(writeWith(writePict, img, file));
    const std::string data = readAll(file);
    for (const std::size_t skip : {std::size_t(0), std::size_t(512)}) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()) + skip,
                                     data.size() - skip);
        ASSERT_EQ(sniffFormat(bytes), engine::Format::Pict) << skip;
        Image back;
        ASSERT_EQ(decodeImage(bytes, back), DecodeStatus::Ok) << skip;
        EXPECT_EQ(back.width, img.width);
        EXPECT_EQ(back.height, img.height);
        EXPECT_TRUE(back.pixels == img.pixels) << "header skipped: " << skip;
    }
}

// ---------------------------------------------------------------------------------------------
// Pixel conversions

TEST(PixelOps, FlattenOverWhite) {
    const struct {
        const char* name;
        Image in;
        Image want;
    } cases[] = {
        {"transparent red becomes white", pixels(1, 1, 4, 8, {255, 0, 0, 0}),
         pixels(1, 1, 3, 8, {255, 255, 255})},
        {"half-transparent black becomes mid gray", pixels(1, 1, 4, 8, {0, 0, 0, 128}),
         pixels(1, 1, 3, 8, {127, 127, 127})},
        {"opaque colour is kept", pixels(1, 1, 4, 8, {12, 34, 56, 255}),
         pixels(1, 1, 3, 8, {12, 34, 56})},
        {"rounding", pixels(1, 1, 4, 8, {100, 0, 255, 200}),
         // (100*200 + 255*55) / 255 = 133.4; (255*55) / 255 = 55; 255
         pixels(1, 1, 3, 8, {133, 55, 255})},
        {"gray and alpha", pixels(2, 1, 2, 8, {0, 0, 0, 64}), pixels(2, 1, 1, 8, {255, 191})},
        {"16-bit transparent red", pixels(1, 1, 4, 16, {65535, 0, 0, 0}),
         pixels(1, 1, 3, 16, {65535, 65535, 65535})},
        {"16-bit half-transparent black", pixels(1, 1, 4, 16, {0, 0, 0, 32768}),
         pixels(1, 1, 3, 16, {32767, 32767, 32767})},
        {"16-bit gray and alpha", pixels(1, 1, 2, 16, {1000, 65535}), pixels(1, 1, 1, 16, {1000})},
    };
    for (const auto& c : cases) {
        const Image out = flattenOverWhite(c.in);
        EXPECT_EQ(out.channels, c.want.channels) << c.name;
        EXPECT_EQ(out.bitDepth, c.want.bitDepth) << c.name;
        EXPECT_EQ(out.pixels, c.want.pixels) << c.name;
    }
}

TEST(PixelOps, FlattenKeepsBilevelOnlyForHardAlpha) {
    Image hard = pixels(2, 1, 2, 8, {0, 255, 255, 0});
    hard.bilevel = true;
    EXPECT_TRUE(flattenOverWhite(hard).bilevel);
    Image soft = pixels(2, 1, 2, 8, {0, 128, 255, 0});
    soft.bilevel = true;
    EXPECT_FALSE(flattenOverWhite(soft).bilevel);
}

TEST(PixelOps, To8BitRounds) {
    Image in = blank(256 + 4, 1, 1, 16);
    for (std::uint32_t k = 0; k < 256; ++k)
        setSample(in, k, k * 257); // exact 8-bit values widened
    setSample(in, 256, 32767);     // just under 127.5
    setSample(in, 257, 32768);     // just over
    setSample(in, 258, 128);       // 0.498 -> 0
    setSample(in, 259, 129);       // 0.502 -> 1
    in.icc = {1, 2, 3};
    const Image out = to8Bit(in);
    ASSERT_EQ(out.bitDepth, 8);
    ASSERT_EQ(out.pixels.size(), 260u);
    for (std::uint32_t k = 0; k < 256; ++k)
        EXPECT_EQ(out.pixels[k], k);
    EXPECT_EQ(out.pixels[256], 127);
    EXPECT_EQ(out.pixels[257], 128);
    EXPECT_EQ(out.pixels[258], 0);
    EXPECT_EQ(out.pixels[259], 1);
    EXPECT_EQ(out.icc, in.icc);
}

TEST(PixelOps, ToGrayUsesRec601Luma) {
    const Image out =
        toGray(pixels(5, 1, 3, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 90, 90, 90}));
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(out.pixels.begin(), out.pixels.end()),
              (std::vector<std::uint8_t>{76, 150, 29, 255, 90}));

    const Image withAlpha = toGray(pixels(1, 1, 4, 16, {65535, 65535, 65535, 1234}));
    EXPECT_EQ(withAlpha.channels, 2);
    EXPECT_EQ(sample(withAlpha, 0), 65535u);
    EXPECT_EQ(sample(withAlpha, 1), 1234u);
    EXPECT_EQ(sample(toGray(pixels(1, 1, 3, 16, {65535, 0, 0})), 0), 19595u);
}

TEST(PixelOps, ToColourRepeatsGray) {
    const Image out = toColour(pixels(2, 1, 2, 16, {100, 200, 65535, 0}));
    EXPECT_EQ(out.channels, 4);
    const std::uint32_t want[] = {100, 100, 100, 200, 65535, 65535, 65535, 0};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(sample(out, i), want[i]) << i;
}

bool blackAt(const std::vector<std::uint8_t>& bits, std::uint32_t width, std::uint32_t x,
             std::uint32_t y) {
    return (bits[y * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
}

TEST(PixelOps, DitherKeepsBilevelSourcesExact) {
    for (std::uint32_t width : {1u, 7u, 8u, 9u, 301u}) {
        const Image src = bilevel(width, 6, width);
        const auto bits = ditherToBits(src);
        ASSERT_EQ(bits.size(), ((width + 7) / 8) * 6u);
        for (std::uint32_t y = 0; y < src.height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                ASSERT_EQ(blackAt(bits, width, x, y), src.row(y)[x] == 0)
                    << width << " wide, at " << x << "," << y;
    }
}

TEST(PixelOps, DitherOfMidGrayIsHalfBlackEverywhere) {
    Image field = blank(64, 64, 1, 8);
    std::fill(field.pixels.begin(), field.pixels.end(), 128);
    const auto bits = ditherToBits(field);
    std::size_t total = 0;
    for (std::uint32_t y = 0; y < 64; ++y) {
        std::size_t row = 0;
        for (std::uint32_t x = 0; x < 64; ++x)
            row += blackAt(bits, 64, x, y);
        EXPECT_GE(row, 24u) << "row " << y;
        EXPECT_LE(row, 40u) << "row " << y;
        total += row;
    }
    EXPECT_NEAR(double(total) / (64 * 64), 0.5, 0.03);

    // Dark and light fields come out mostly black and mostly white.
    std::fill(field.pixels.begin(), field.pixels.end(), 32);
    std::size_t dark = 0;
    for (std::uint8_t b : ditherToBits(field))
        dark += std::popcount(b);
    EXPECT_NEAR(double(dark) / (64 * 64), 1 - 32 / 255.0, 0.03);
}

} // namespace
} // namespace engine
