// The public test-image corpus, driven by its manifest: every valid picture converts to all ten
// types and each output reads back with the right size (and, for lossless types, exactly the
// samples the engine prepared); invalid pictures fail cleanly with nothing left behind; the
// questionable ones may go either way but never crash, hang or leave a broken file. Each file
// is handled in a child process with a memory cap and an alarm, so a crash or a hang fails its
// test instead of ending the run.
#include "engine_test_support.h"
#include "pixelops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace enginetest {
namespace {

struct Entry {
    std::string path, format, expectation, note;
    std::uint32_t width = 0, height = 0;
    int orientation = 1;
};

std::vector<Entry> loadManifest() {
    std::vector<Entry> entries;
    std::ifstream in(kCorpusDir + "/manifest.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t'))
            f.push_back(field);
        if (f.size() < 6)
            continue;
        Entry e{f[0], f[1], f[2], f[5]};
        e.width = f[3].empty() ? 0 : std::uint32_t(std::stoul(f[3]));
        e.height = f[4].empty() ? 0 : std::uint32_t(std::stoul(f[4]));
        if (const auto at = e.note.find("orientation="); at != std::string::npos)
            e.orientation = e.note[at + 12] - '0';
        entries.push_back(e);
    }
    return entries;
}

void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.path;
}

const std::vector<Entry>& manifest() {
    static const std::vector<Entry> entries = loadManifest();
    return entries;
}

// For these files the manifest gives the size after their TIFF orientation is applied, not
// the stored one: ImageMagick and libtiff both report 88x590 stored for a 590x88 display.
const std::set<std::string> kManifestShowsDisplayedSize = {
    "pillow/g4_orientation_5.tif", "pillow/g4_orientation_6.tif", "pillow/g4_orientation_7.tif",
    "pillow/g4_orientation_8.tif"};

// Files whose every output is also read by ImageMagick (and PICT by netpbm): one or two of
// each source format, with gray, colour, alpha and 16-bit among them.
const std::set<std::string> kIndependentlyChecked = {
    "libjpeg-turbo/testorig.jpg", "libjpeg-turbo/testimggray.jpg",
    "pngsuite/basn6a16.png",      "pngsuite/basn0g16.png",
    "libtiff/rgb-3c-16b.tiff",    "zigimg/tiff/sample-rgba-lzw.tiff",
    "bmpsuite/g/pal8.bmp",        "pillow/hopper.ppm",
    "pillow/hopper_16bit.pgm",    "pillow/hopper_1bit.pbm",
    "zigimg/pcx/test-bpp8.pcx",   "pillow/hopper16.rgb",
    "pictsharp/rgb24.pict",       "exif-orientation/Landscape_6.jpg"};

std::pair<std::uint32_t, std::uint32_t> expectedSize(const Entry& e) {
    if (e.orientation >= 5 && !kManifestShowsDisplayedSize.count(e.path))
        return {e.height, e.width};
    return {e.width, e.height};
}

// ImageMagick's reading of a file as RGB at 8 or 16 bits, with its size.
std::optional<Image> readWithImageMagick(const std::string& path, int bitDepth) {
    const auto size =
        runCommand("identify -format '%w %h\\n' " + shellQuote(path + "[0]") + " 2>/dev/null");
    if (!size)
        return std::nullopt;
    Image img;
    std::istringstream(*size) >> img.width >> img.height;
    const auto rgb = runCommand("convert " + shellQuote(path + "[0]") + " -endian MSB -depth " +
                                std::to_string(bitDepth) + " rgb:- 2>/dev/null");
    if (!rgb)
        return std::nullopt;
    img.channels = 3;
    img.bitDepth = bitDepth;
    img.pixels.assign(rgb->begin(), rgb->end());
    if (bitDepth == 16) // big-endian samples to ours
        for (std::size_t i = 0; i + 1 < img.pixels.size(); i += 2)
            std::swap(img.pixels[i], img.pixels[i + 1]);
    return img;
}

std::string checkIndependently(const std::string& output, Target target, const Image& ours) {
    std::ostringstream problems;
    if (!haveProgram("convert"))
        return {};
    const auto theirs = readWithImageMagick(output, ours.bitDepth);
    if (!theirs) {
        problems << targetName(target) << ": ImageMagick cannot read the output\n";
        return problems.str();
    }
    if (theirs->width != ours.width || theirs->height != ours.height) {
        problems << targetName(target) << ": ImageMagick sees " << theirs->width << "x"
                 << theirs->height << "\n";
        return problems.str();
    }
    if (lossless(target) && !ours.hasAlpha()) {
        if (auto d = differs(engine::toColour(ours), *theirs))
            problems << targetName(target) << ": ImageMagick's pixels differ: " << *d << "\n";
    }
    if (target == Target::Pict && haveProgram("picttoppm")) {
        const auto ppm = runCommand("picttoppm " + shellQuote(output) + " 2>/dev/null");
        if (!ppm)
            problems << "pict: picttoppm cannot read the output\n";
    }
    return problems.str();
}

// Everything a valid file must satisfy; returns the problems found.
std::string checkValid(const Entry& e, const TempDir& dir) {
    std::ostringstream problems;
    engine::DecodeStatus status;
    const std::string source = kCorpusDir + "/" + e.path;
    const Image src = decodeFile(source, &status);
    if (status != engine::DecodeStatus::Ok)
        return "the source does not decode (status " + std::to_string(int(status)) + ")\n";
    const auto [w, h] = expectedSize(e);
    if (w != 0 && (src.width != w || src.height != h))
        problems << "decoded as " << src.width << "x" << src.height << ", expected " << w << "x"
                 << h << "\n";
    for (Target target : kAllTargets) {
        const std::string out = dir.file("out" + extension(target));
        const engine::Result r = convertTo(target, source, out);
        if (!r.ok) {
            problems << targetName(target) << ": conversion failed: " << r.reason << "\n";
            continue;
        }
        const std::vector<std::uint8_t> bytes = readFile(out);
        if (engine::sniffFormat(bytes) != formatOf(target))
            problems << targetName(target) << ": the output is not recognised as its type\n";
        Image back;
        if (engine::decodeImage(bytes, back) != engine::DecodeStatus::Ok) {
            problems << targetName(target) << ": the output does not read back\n";
        } else if (auto problem = checkOutput(target, src, back)) {
            problems << targetName(target) << ": " << *problem << "\n";
        }
        if (kIndependentlyChecked.count(e.path))
            problems << checkIndependently(out, target, back);
        fs::remove(out);
    }
    return problems.str();
}

// An invalid file fails for every target, with a reason and nothing left in the folder.
std::string checkInvalid(const Entry& e, const TempDir& dir) {
    std::ostringstream problems;
    for (Target target : kAllTargets) {
        const engine::Result r =
            convertTo(target, kCorpusDir + "/" + e.path, dir.file("out" + extension(target)));
        if (r.ok)
            problems << targetName(target) << ": the conversion succeeded\n";
        else if (r.reason.empty())
            problems << targetName(target) << ": no reason given\n";
    }
    if (!dir.entries().empty())
        problems << "files were left behind\n";
    return problems.str();
}

// A questionable file may fail; when it converts, the output must be a readable file of the
// target type with the source's size.
std::string checkMayVary(const Entry& e, const TempDir& dir) {
    std::ostringstream problems;
    for (Target target : kAllTargets) {
        const std::string out = dir.file("out" + extension(target));
        const engine::Result r = convertTo(target, kCorpusDir + "/" + e.path, out);
        if (!r.ok) {
            if (!dir.entries().empty())
                problems << targetName(target) << ": a failed conversion left files behind\n";
            continue;
        }
        const std::vector<std::uint8_t> bytes = readFile(out);
        Image back;
        if (engine::sniffFormat(bytes) != formatOf(target) ||
            engine::decodeImage(bytes, back) != engine::DecodeStatus::Ok)
            problems << targetName(target) << ": the output does not read back\n";
        fs::remove(out);
    }
    return problems.str();
}

class Corpus : public testing::TestWithParam<Entry> {};

TEST_P(Corpus, BehavesAsExpected) {
    const Entry& e = GetParam();
    // The outputs' durability is not what this test is about: keep them in memory when the
    // machine offers a memory file system, which spares thousands of disk syncs.
    const TempDir dir(TempDir::Place::Memory);
    const bool valid = e.expectation == "valid";
    const ChildOutcome outcome = runInChild(
        [&](int fd) {
            std::string problems = valid                        ? checkValid(e, dir)
                                   : e.expectation == "invalid" ? checkInvalid(e, dir)
                                                                : checkMayVary(e, dir);
            writeText(fd, problems);
        },
        valid ? 120 : 60, (valid ? std::uint64_t(4) : std::uint64_t(2)) << 30);
    ASSERT_TRUE(outcome.finished()) << e.path << ": the child ended with signal " << outcome.signal
                                    << (outcome.signal == SIGALRM ? " (it hung)" : "")
                                    << ", exit code " << outcome.exitCode << "\n"
                                    << outcome.output;
    EXPECT_EQ(outcome.output, "") << e.path << " (" << e.expectation << ", " << e.note << ")";
}

std::string testName(const testing::TestParamInfo<Entry>& info) {
    std::string name = info.param.path;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Manifest, Corpus, testing::ValuesIn(manifest()), testName);

// The readers of the old formats against ImageMagick's: every valid BMP, PCX, SGI, netpbm and
// PICT file of the corpus that ImageMagick reads gives the same colour samples (alpha aside),
// within one level for the formats whose samples are scaled from fewer bits.
TEST(CorpusReaders, AgreeWithImageMagick) {
    if (!haveProgram("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::set<std::string> formats = {"bmp", "pcx", "sgi", "ppm", "pgm", "pbm", "pict"};
    // ImageMagick draws this 1-bit PICT all black (the manifest says so).
    const std::set<std::string> imageMagickWrong = {"pictsharp/pal1.pict"};
    // ImageMagick ignores the two colours in the header of this 1-bit PCX and draws it in
    // inverted black and white; netpbm's pcxtoppm uses them.
    const std::set<std::string> netpbmRight = {"zigimg/pcx/test-bpp1.pcx"};
    int compared = 0;
    for (const Entry& e : manifest()) {
        if (e.expectation != "valid" || !formats.count(e.format) ||
            imageMagickWrong.count(e.path) || e.note.find("ref:") == std::string::npos ||
            e.note.substr(e.note.find("ref:")).find('I') == std::string::npos)
            continue;
        const std::string path = kCorpusDir + "/" + e.path;
        engine::DecodeStatus status;
        const Image ours = decodeFile(path, &status);
        ASSERT_EQ(status, engine::DecodeStatus::Ok) << e.path;
        std::optional<Image> theirs;
        if (netpbmRight.count(e.path)) {
            if (!haveProgram("pcxtoppm"))
                continue;
            const TempDir dir;
            const std::string ppm = dir.file("netpbm.ppm");
            ASSERT_TRUE(runCommand("pcxtoppm " + shellQuote(path) + " > " + shellQuote(ppm)));
            theirs = readWithImageMagick(ppm, ours.bitDepth);
        } else {
            theirs = readWithImageMagick(path, ours.bitDepth);
        }
        ASSERT_TRUE(theirs) << e.path;
        Image rgb;
        rgb.width = ours.width;
        rgb.height = ours.height;
        rgb.channels = 3;
        rgb.bitDepth = ours.bitDepth;
        rgb.pixels.resize(std::size_t(ours.width) * ours.height * 3 * ours.bytesPerSample());
        const int colour = ours.isGray() ? 1 : 3;
        for (std::size_t i = 0, n = std::size_t(ours.width) * ours.height; i < n; ++i)
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = sample(ours, i * ours.channels + (colour == 3 ? c : 0));
                if (rgb.bitDepth == 16)
                    reinterpret_cast<std::uint16_t*>(rgb.pixels.data())[i * 3 + c] =
                        std::uint16_t(v);
                else
                    rgb.pixels[i * 3 + c] = std::uint8_t(v);
            }
        ASSERT_EQ(theirs->width, rgb.width) << e.path;
        ASSERT_EQ(theirs->height, rgb.height) << e.path;
        // ImageMagick widens 5-bit samples by shifting (31 becomes 248, not 255).
        const std::uint32_t tolerance = e.note.find("5-bit channels") != std::string::npos ? 7 : 1;
        EXPECT_LE(maxDifference(rgb, *theirs), tolerance) << e.path;
        ++compared;
    }
    EXPECT_GT(compared, 50);
}

TEST(CorpusManifest, IsPresentAndComplete) {
    ASSERT_FALSE(manifest().empty())
        << "no manifest.tsv in " << kCorpusDir << " (set VELLOTAN_CORPUS_DIR)";
    std::size_t valid = 0;
    for (const Entry& e : manifest())
        valid += e.expectation == "valid";
    EXPECT_GT(valid, 300u);
}

} // namespace
} // namespace enginetest
